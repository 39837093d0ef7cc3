#!/usr/bin/env bash
# Orvelta idle, side by side with a minimal Qt window that has a one-second
# timer, both running at the same time on one X server:
#   - CPU time and wake-ups per second over SECONDS (default 60), after both
#     have settled; wake-ups are the context switches of all their threads
#     (/proc/PID/task/*/status), CPU time is from /proc/PID/task/*/schedstat;
#   - the time from start to the first tick (Orvelta's first start shows the
#     first-start dialog "Start" from its first tick) next to the time the
#     minimal window needs to show, both seen by polling the X server.
#
#   bench/window/idle.sh BUILD_DIR [SECONDS]
# Without DISPLAY it runs itself inside scripts/services/with-xvfb.sh (with a tray).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
if [ -z "${DISPLAY:-}" ]; then
    exec env WITH_TRAY=1 bash "$here/../../scripts/services/with-xvfb.sh" bash "$0" "$build" "$seconds"
fi
orvelta=$build/orvelta/orvelta
minimal=$build/bench/window/minimal-window
for f in "$orvelta" "$minimal"; do [ -x "$f" ] || { echo "missing $f (build targets orvelta minimal-window)" >&2; exit 1; }; done

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

now_ms() { date +%s%3N; }
# Milliseconds until a top-level window with this exact name exists.
wait_window() {
    local name=$1 start=$2
    for ((i = 0; i < 2000; i++)); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"$name\""; then
            echo $(($(now_ms) - start))
            return
        fi
        sleep 0.005
    done
    echo "timeout"
}
# CPU nanoseconds and context switches of all threads of a process.
sample() {
    local pid=$1 cpu=0 switches=0
    for t in /proc/"$pid"/task/*; do
        read -r ns _ <"$t/schedstat" || continue
        cpu=$((cpu + ns))
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")
        n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status")
        switches=$((switches + v + n))
    done
    echo "$cpu $switches"
}

export ORVELTA_DIALUP=fake QT_QPA_PLATFORM=xcb
startups_o=()
startups_m=()
for run in 1 2 3 4 5; do
    mkdir -p "$work/o$run/config"
    cp "$orvelta" "$work/o$run/"
    t=$(now_ms)
    XDG_CONFIG_HOME=$work/o$run/config "$work/o$run/orvelta" >/dev/null 2>&1 &
    p=$!
    startups_o+=("$(wait_window Start "$t")")
    kill "$p"; wait "$p" 2>/dev/null || true
    t=$(now_ms)
    "$minimal" >/dev/null 2>&1 &
    p=$!
    startups_m+=("$(wait_window Minimal "$t")")
    kill "$p"; wait "$p" 2>/dev/null || true
done

mkdir -p "$work/idle/config"
cp "$orvelta" "$work/idle/"
XDG_CONFIG_HOME=$work/idle/config "$work/idle/orvelta" >/dev/null 2>&1 &
po=$!
pids+=("$po")
"$minimal" >/dev/null 2>&1 &
pm=$!
pids+=("$pm")
sleep 5
read -r o_cpu0 o_sw0 < <(sample "$po")
read -r m_cpu0 m_sw0 < <(sample "$pm")
sleep "$seconds"
read -r o_cpu1 o_sw1 < <(sample "$po")
read -r m_cpu1 m_sw1 < <(sample "$pm")

awk -v s="$seconds" -v oc=$((o_cpu1 - o_cpu0)) -v os=$((o_sw1 - o_sw0)) \
    -v mc=$((m_cpu1 - m_cpu0)) -v ms=$((m_sw1 - m_sw0)) \
    -v so="${startups_o[*]}" -v sm="${startups_m[*]}" 'BEGIN {
    printf "idle over %d s            %14s %14s %8s\n", s, "orvelta", "minimal Qt", "ratio"
    printf "CPU time (ms)              %14.1f %14.1f %8.2f\n", oc / 1e6, mc / 1e6, (mc ? oc / mc : 0)
    printf "CPU (%% of one core)        %14.4f %14.4f\n", oc / 1e7 / s, mc / 1e7 / s
    printf "wake-ups per second        %14.2f %14.2f %8.2f\n", os / s, ms / s, (ms ? os / ms : 0)
    printf "start to first tick / show (ms, 5 runs): orvelta %s, minimal Qt %s\n", so, sm
    no = split(so, o, " "); nm = split(sm, m, " ")
    mo = median(o, no); mm = median(m, nm)
    printf "start, median (ms)         %14d %14d %8.2f\n", mo, mm, (mm ? mo / mm : 0)
}
function median(a, n,    i, j, t) {
    for (i = 1; i <= n; i++)
        for (j = i + 1; j <= n; j++)
            if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
}'
