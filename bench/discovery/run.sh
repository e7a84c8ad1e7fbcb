#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Discovery's cost per sysfs entry: the whole-process time of FindDevices
# (through the driver find_devices.cpp) over generated trees of 10, 100, 1000
# and 5000 entries, less that over a tree of none, divided by the entries;
# medians of hyperfine runs. Two kinds of tree: "devices", every entry a
# device of another maker (each needs its idVendor read), and "mixed", every
# device followed by its interface entry, as in a real sysfs. Every tree also
# holds one matching controller, so that all of them find the same one. The
# trees live in /dev/shm, in memory like sysfs.
#   bench/discovery/run.sh [FIND_DEVICES_BINARY] [--runs N]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  bin=$1
  shift
fi
runs=200
if [ "${1:-}" = --runs ]; then runs=$2; fi
bash scripts/install-deps.sh hyperfine >/dev/null
if [ -z "$bin" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target padlume_find_devices >/dev/null
  bin=build/release/padlume_find_devices
fi
work=$(mktemp -d /dev/shm/padlume-discovery-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def attrs(d, files):
    os.makedirs(d)
    for name, text in files.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text + "\n")
for kind in ("devices", "mixed"):
    for n in (0, 10, 100, 1000, 5000):
        top = os.path.join(work, kind, str(n), "bus", "usb", "devices")
        attrs(os.path.join(top, "9-1"), {"idVendor": "1532", "idProduct": "0a2e", "busnum": "9",
                                         "devnum": "2", "manufacturer": "Maker", "product": "Pad"})
        devices = n if kind == "devices" else n // 2
        for i in range(devices):
            name = "%d-%d.%d" % (i // 1000 + 1, i // 10 % 100 + 1, i % 10 + 1)
            attrs(os.path.join(top, name), {"idVendor": "046d", "idProduct": "c52b",
                                            "busnum": "1", "devnum": str(i % 127 + 1)})
            if kind == "mixed":
                attrs(os.path.join(top, name + ":1.0"), {"bInterfaceNumber": "00"})
PY

# The runs of all trees in rounds, so that a machine's drift hits them alike;
# each median is over all its rounds' runs.
trees=()
for kind in devices mixed; do
  for n in 0 10 100 1000 5000; do trees+=("$kind/$n"); done
done
for _ in 1 2 3 4 5; do
  for t in "${trees[@]}"; do
    hyperfine -N --warmup 5 --runs $((runs / 5)) --export-json "$work/run.json" "$bin $work/$t" \
      >/dev/null 2>&1
    python3 -c 'import json,sys; print("\n".join(str(x) for x in json.load(open(sys.argv[1]))["results"][0]["times"]))' \
      "$work/run.json" >>"$work/${t/\//-}.times"
  done
done
# Each size's cost per entry is its median less the empty tree's, divided by
# its entries, given with its noise: a median's 95% interval is about
# 1.58 IQR / sqrt(runs) either way. A difference inside the two intervals is
# a measurement below noise and is said to be one, not printed as a cost
# (small trees on a loaded machine gave negative costs). The kind's cost per
# entry is the median of the slopes between every two sizes (Theil-Sen),
# which no single size's noise moves far.
python3 - "$work" <<'PY'
import itertools, math, os, statistics, sys
work = sys.argv[1]
def times(tree):
    with open(os.path.join(work, tree.replace("/", "-") + ".times")) as f:
        return sorted(float(line) * 1e6 for line in f if line.strip())
def summary(values):
    q = statistics.quantiles(values, n=4)
    return statistics.median(values), 1.58 * (q[2] - q[0]) / math.sqrt(len(values))
print("%-8s %8s %12s %10s  %s" % ("tree", "entries", "median (us)", "+/- (us)", "us/entry"))
verdicts = []
for kind in ("devices", "mixed"):
    base, base_noise = summary(times(kind + "/0"))
    print("%-8s %8d %12.1f %10.1f  %s" % (kind, 0, base, base_noise, "-"))
    points = [(0, base)]
    for n in (10, 100, 1000, 5000):
        m, noise = summary(times("%s/%d" % (kind, n)))
        points.append((n, m))
        diff = m - base
        if abs(diff) <= noise + base_noise:
            cost = "below noise (difference %+.1f us within +/- %.1f us)" % (diff, noise + base_noise)
        else:
            cost = "%.2f +/- %.2f" % (diff / n, (noise + base_noise) / n)
        print("%-8s %8d %12.1f %10.1f  %s" % (kind, n, m, noise, cost))
    slopes = [(b[1] - a[1]) / (b[0] - a[0]) for a, b in itertools.combinations(points, 2)]
    verdicts.append("%s %.2f us per entry" % (kind, statistics.median(slopes)))
print("discovery: cost per entry over all sizes (median of the pairwise slopes): " +
      "; ".join(verdicts))
PY
