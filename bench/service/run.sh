#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The system service's benchmark on the systemd guest: `rgb static` through
# the service against the command line, the first call that starts the
# service, and the service's memory. Builds the Debian packages unless
# given; the figures and whether each goal holds come from the suite's
# optional bench_service.
#   bench/service/run.sh [PACKAGE.deb...]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -eq 0 ]; then
  built=$(bash scripts/build-deb.sh build/deb)
  mapfile -t debs < <(grep '\.deb$' <<<"$built")
  set -- "${debs[@]}"
fi
export PADLUME_E2E_SYSTEMD_RESULTS=${PADLUME_E2E_SYSTEMD_RESULTS:-build/bench-service-results}
exec tests/e2e/systemd/run.sh "$@" -k bench_service
