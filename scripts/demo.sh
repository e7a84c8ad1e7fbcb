#!/usr/bin/env bash
# Builds padlume and shows its main job: the frames of a lighting change,
# printed as a dry run without touching USB.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default >/dev/null
./build/default/padlume rgb segments FF0000 0000FF --dry-run
