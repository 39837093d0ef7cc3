#!/usr/bin/env bash
# update-build beside xdelta3, bsdiff and zstd on Debian point updates.
#
#   bench/update-build/debian-pairs.sh [BUILD_DIR] [PAIRS_DIR]
#       (defaults build and build/debian-pairs, filled by fetch-debian-pairs.sh)
#
# Per pair: the size of update-build's file for the whole tree (names, headers
# and compression included, checked by applying it with update-apply), its
# build time (median of RUNS, default 3), and the peers' patches, one per
# changed or added file (xdelta3 -9 -S djw -D, bsdiff, zstd -19 --patch-from),
# summed without any container; deleted and unchanged files cost them
# nothing. The peers' sizes are kept in PAIR/peers, as they do not change
# between runs. The ratios are ours over theirs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pairs=$(cd "${2:-$root/build/debian-pairs}" && pwd)
for exe in tools/update-build/update-build tools/update-apply/update-apply; do
    [ -x "$build/$exe" ] || { echo "missing $build/$exe: build it first" >&2; exit 1; }
done
for peer in xdelta3 bsdiff zstd; do
    command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs the peers)" >&2; exit 1; }
done
PYTHONPATH="$(dirname "$0")" exec /usr/bin/python3 - "$build" "$pairs" "${RUNS:-3}" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

import peers as peer_patches
from peers import QUIET as quiet, files, run

build, pairs, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
update_build = os.path.join(build, "tools/update-build/update-build")
update_apply = os.path.join(build, "tools/update-apply/update-apply")
work = tempfile.mkdtemp(prefix="orvelta-debian-pairs-")
def peer_sizes(d):
    cache = os.path.join(d, "peers")
    if os.path.exists(cache):
        return dict(zip(("xdelta3", "bsdiff", "zstd"), map(int, open(cache).read().split())))
    sizes = peer_patches.peer_sizes(d, work)
    open(cache, "w").write("%d %d %d\n" % (sizes["xdelta3"], sizes["bsdiff"], sizes["zstd"]))
    return sizes

def timed(args):
    t0 = time.perf_counter()
    run(args)
    return time.perf_counter() - t0

print("%-44s %10s %8s | %10s %10s %10s | %6s %6s %6s" % ("pair", "ours", "build", "xdelta3", "bsdiff", "zstd",
                                                        "/xd3", "/bsd", "/zstd"))
total = {"ours": 0, "xdelta3": 0, "bsdiff": 0, "zstd": 0}
seconds_total = 0.0
for name in sorted(os.listdir(pairs)):
    d = os.path.join(pairs, name)
    if not os.path.exists(os.path.join(d, "label")):
        continue
    label = open(os.path.join(d, "label")).read().strip()
    update = os.path.join(work, "pair.upd")
    seconds = statistics.median(timed([update_build, os.path.join(d, "old"), os.path.join(d, "new"), update])
                                for _ in range(runs))
    peer_patches.check_round_trip(update_apply, d, update, work)
    ours = os.path.getsize(update)
    peers = peer_sizes(d)
    total["ours"] += ours
    for k, v in peers.items():
        total[k] += v
    seconds_total += seconds
    print("%-44s %10d %7.2fs | %10d %10d %10d | %6.3f %6.3f %6.3f" % (
        label[:44], ours, seconds, peers["xdelta3"], peers["bsdiff"], peers["zstd"], ours / peers["xdelta3"],
        ours / peers["bsdiff"], ours / peers["zstd"]))
print("%-44s %10d %7.2fs | %10d %10d %10d | %6.3f %6.3f %6.3f" % (
    "sum", total["ours"], seconds_total, total["xdelta3"], total["bsdiff"], total["zstd"],
    total["ours"] / total["xdelta3"], total["ours"] / total["bsdiff"], total["ours"] / total["zstd"]))
shutil.rmtree(work)
PY
