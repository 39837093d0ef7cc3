#!/usr/bin/env bash
# Orvelta idle, side by side with a minimal Qt window that has a one-second
# timer, both running at the same time on one X server:
#   - CPU time and wake-ups per second over SECONDS (default 60), after both
#     have settled; wake-ups are the context switches of all their threads
#     (/proc/PID/task/*/status), CPU time is from /proc/PID/task/*/schedstat;
#   - the time from start to the first tick (Orvelta's first start shows the
#     first-start dialog "Start" from its first tick) next to the time the
#     minimal window needs to show its first tick's text, both seen through the
#     X server's events (wait-window), with the CPU time each had used by then;
#     STARTS runs (default 9) of each, taken in turns, and their medians. On a
#     loaded machine the CPU time is the steadier figure.
#   - REPEAT_START=1 measures an everyday start instead of the first one: each
#     measured start finds the settings, the log and the tariff file that two
#     earlier starts in its folder left (the first start, then the one that
#     writes the program's path), so it shows no dialog and saves no settings.
#     It waits for the strip's window "Orvelta 0.1"; the strip's first tick runs
#     in the event loop's first pass after it is shown (before its first paint),
#     as the minimal window's first text is set before it is shown.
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
wait_window=$build/bench/window/wait-window
starts=${STARTS:-9}
repeat=${REPEAT_START:-}
for f in "$orvelta" "$minimal" "$wait_window"; do
    [ -x "$f" ] || { echo "missing $f (build targets orvelta minimal-window wait-window)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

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
# Each line: wall ms, CPU ms, ms ready but waiting for a CPU.
for ((run = 1; run <= starts; run++)); do
    mkdir -p "$work/o$run/config"
    cp "$orvelta" "$work/o$run/"
    window=Start
    if [ -n "$repeat" ]; then
        for earlier in Start "Orvelta 0.1"; do
            XDG_CONFIG_HOME=$work/o$run/config "$wait_window" "$earlier" "$work/o$run/orvelta" >/dev/null 2>&1 ||
                { echo "an earlier start did not show \"$earlier\"" >&2; exit 1; }
        done
        window="Orvelta 0.1"
    fi
    XDG_CONFIG_HOME=$work/o$run/config "$wait_window" "$window" "$work/o$run/orvelta" 2>/dev/null >>"$work/starts-o" ||
        echo "timeout 0 0" >>"$work/starts-o"
    "$wait_window" Minimal "$minimal" 2>/dev/null >>"$work/starts-m" || echo "timeout 0 0" >>"$work/starts-m"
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
    -v mc=$((m_cpu1 - m_cpu0)) -v ms=$((m_sw1 - m_sw0)) 'BEGIN {
    printf "idle over %d s            %14s %14s %8s\n", s, "orvelta", "minimal Qt", "ratio"
    printf "CPU time (ms)              %14.1f %14.1f %8.2f\n", oc / 1e6, mc / 1e6, (mc ? oc / mc : 0)
    printf "CPU (%% of one core)        %14.4f %14.4f\n", oc / 1e7 / s, mc / 1e7 / s
    printf "wake-ups per second        %14.2f %14.2f %8.2f\n", os / s, ms / s, (ms ? os / ms : 0)
}'
paste -d' ' "$work/starts-o" "$work/starts-m" | awk -v n="$starts" -v mode="${repeat:+everyday}" '{
    ow[NR] = $1; oc[NR] = $2; mw[NR] = $4; mc[NR] = $5
    so = so " " $1; sm = sm " " $4
} END {
    printf "%s start to first tick (wall ms, %d runs): orvelta%s; minimal Qt%s\n", (mode ? mode : "first"), n, so, sm
    a = median(ow, NR); b = median(mw, NR)
    printf "start, wall, median (ms)   %14.1f %14.1f %8.2f\n", a, b, (b ? a / b : 0)
    a = median(oc, NR); b = median(mc, NR)
    printf "start, CPU, median (ms)    %14.1f %14.1f %8.2f\n", a, b, (b ? a / b : 0)
}
function median(a, n,    i, j, t) {
    for (i = 1; i <= n; i++)
        for (j = i + 1; j <= n; j++)
            if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}'
