#!/usr/bin/env bash
# Applying an update to a ~50 MB installation tree with update-apply, side by
# side with copying the new tree with `cp -r`, on tmpfs so that the ratio is
# not the disk's. The apply runs as the updater runs it, with the journal and
# every fsync (--journal); a second column shows the same apply without them,
# which is what the journal and fsync cost. Prints the median wall times, their
# ratios and the peak resident memory of update-apply (for the full tree and a
# tree a fifth its size, to show that memory does not grow with file sizes:
# only with the decoded payload, which lies in memory up to 64 MiB).
#
#   bench/update/compare.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#
# BUILD_DIR defaults to build/release (configured with tests, which the input
# maker needs), MEGABYTES to 50, RUNS to 5. UPDATE_BENCH_DIR=/some/disk/folder
# runs it there instead of tmpfs, where fsync has to reach the disk.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
megabytes=${2:-50}
runs=${3:-5}
apply=$build/tools/update-apply/update-apply
make=$build/bench/update/update-bench-make
for exe in "$apply" "$make"; do
    [ -x "$exe" ] || { echo "missing $exe: build the targets update-apply and update-bench-make" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

base=${UPDATE_BENCH_DIR:-/dev/shm}
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/update-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

# One measured run of a command: appends its wall seconds to $1, its CPU
# seconds to $2 and its peak RSS (KiB) to $3.
measure() {
    local wall=$1 cpu=$2 rss=$3
    shift 3
    local t0 t1
    t0=$(now)
    /usr/bin/time -f "%U %S %M" -o "$work/time.out" "$@" >/dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }' >>"$wall"
    awk '{ printf "%.2f\n", $1 + $2 }' "$work/time.out" >>"$cpu"
    awk '{ print $3 }' "$work/time.out" >>"$rss"
}

run_size() {
    local mb=$1 n=$2 data=$work/data-$1
    "$make" "$data" "$mb" >&2
    local size
    size=$(du -sb "$data/new" | cut -f1)
    rm -f "$work"/*.wall "$work"/*.cpu "$work"/*.rss
    for ((i = 1; i <= n; i++)); do
        rm -rf "$work/tree" "$work/copy"
        cp -r "$data/old" "$work/tree"
        measure "$work/apply.wall" "$work/apply.cpu" "$work/apply.rss" "$apply" --journal "$data/update.upd" "$work/tree"
        if [ "$i" -eq 1 ]; then
            diff -r -x .updater "$work/tree" "$data/new" >/dev/null ||
                { echo "the applied tree differs from the new tree" >&2; exit 1; }
        fi
        rm -rf "$work/tree"
        cp -r "$data/old" "$work/tree"
        measure "$work/plain.wall" "$work/plain.cpu" "$work/plain.rss" "$apply" "$data/update.upd" "$work/tree"
        measure "$work/copy.wall" "$work/copy.cpu" "$work/copy.rss" cp -r "$data/new" "$work/copy"
        # The copy's data reaches the disk too, as the apply's did by its fsyncs.
        sync
    done
    local aw pw cw ac cc peak
    aw=$(median <"$work/apply.wall")
    pw=$(median <"$work/plain.wall")
    cw=$(median <"$work/copy.wall")
    ac=$(median <"$work/apply.cpu")
    cc=$(median <"$work/copy.cpu")
    peak=$(sort -n "$work/apply.rss" | tail -1)
    ratio() { awk -v a="$1" -v c="$2" 'BEGIN { printf (c > 0 ? "%.2fx" : "-"), a / c }'; }
    printf '%-6s %9s | %9s %9s %9s %7s %7s | %9s %9s %7s | %8s\n' "${mb}MB" "$((size / 1048576)) MiB" \
        "$(printf '%.3fs' "$aw")" "$(printf '%.3fs' "$pw")" "$(printf '%.3fs' "$cw")" "$(ratio "$aw" "$cw")" \
        "$(ratio "$pw" "$cw")" "$(printf '%.2fs' "$ac")" "$(printf '%.2fs' "$cc")" "$(ratio "$ac" "$cc")" \
        "$((peak / 1024)) MiB"
    rm -rf "$data" "$work/tree" "$work/copy"
}

echo "on $(df -T "$base" | awk 'NR == 2 { print $2 }') ($base)"
echo "wall: median elapsed time; journal: update-apply --journal (journal and fsync on), plain: without;"
echo "cpu: median user + system time of the journaled apply; peak: its maximum RSS"
printf '%-6s %9s | %9s %9s %9s %7s %7s | %9s %9s %7s | %8s\n' "input" "new tree" "journal" "plain" "cp -r" \
    "ratio" "plain" "journal" "cp -r" "ratio" "peak"
printf '%-6s %9s | %45s | %27s |\n' "" "" "wall" "cpu"
run_size "$megabytes" "$runs"
run_size "$(awk -v m="$megabytes" 'BEGIN { printf "%.0f", m / 5 }')" "$runs"
