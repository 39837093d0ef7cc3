#!/usr/bin/env bash
# Downloading an update file over FTP on loopback, side by side with the curl
# tool fetching the same file from the same vsftpd. Prints the median wall
# times and their ratio. Ours is the test helper ftp-download: the updater's
# download as the window runs it (worker thread, progress queued to the event
# loop, status text built, the part file renamed into place at the end).
#
#   bench/download/compare.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#
# BUILD_DIR defaults to build/release (configured with tests, which build
# ftp-download), MEGABYTES to 100, RUNS to 5. The vsftpd runs on ports of its
# own (12141, passive 12260-12269, and its TLS twin on 12993), started and
# stopped here; its state lives in a temporary SVC_RUN_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
megabytes=${2:-100}
runs=${3:-5}
download=$build/tests/updater/net/ftp-download
[ -x "$download" ] || { echo "missing $download: build the target ftp-download" >&2; exit 1; }
command -v curl >/dev/null || { echo "missing curl" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/download-bench-XXXXXX")
chmod 755 "$work"
export SVC_RUN_DIR=$work/svc FTP_PORT=12141 FTP_PASV_MIN=12260 FTP_PASV_MAX=12269 \
    FTPS_PORT=12993 FTPS_PASV_MIN=12270 FTPS_PASV_MAX=12279
mkdir -p "$SVC_RUN_DIR/ftp-root/bench" "$work/ours" "$work/curl"
chmod 755 "$SVC_RUN_DIR" "$SVC_RUN_DIR/ftp-root" "$SVC_RUN_DIR/ftp-root/bench"
cleanup() {
    bash scripts/services/ftp-stop.sh >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
head -c "$((megabytes * 1000 * 1000))" /dev/urandom >"$SVC_RUN_DIR/ftp-root/bench/update.upd"
chmod 644 "$SVC_RUN_DIR/ftp-root/bench/update.upd"
bash scripts/services/ftp-start.sh >/dev/null

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
# One run: appends its wall seconds to $1.
measure() {
    local out=$1 t0 t1
    shift
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }' >>"$out"
}

url=ftp://127.0.0.1:$FTP_PORT/bench/update.upd
for ((i = 0; i <= runs; i++)); do
    rm -f "$work"/ours/* "$work"/curl/*
    # Run 0 warms the page cache and the server; it is not counted.
    target=$work/ours.wall
    [ "$i" -eq 0 ] && target=/dev/null
    measure "$target" "$download" 127.0.0.1 "$FTP_PORT" /bench update.upd "$work/ours/update.upd"
    target=$work/curl.wall
    [ "$i" -eq 0 ] && target=/dev/null
    measure "$target" curl -s -o "$work/curl/update.upd" "$url"
    if [ "$i" -eq 0 ]; then
        cmp -s "$work/ours/update.upd" "$SVC_RUN_DIR/ftp-root/bench/update.upd" ||
            { echo "ftp-download delivered another file" >&2; exit 1; }
    fi
done
ours=$(median <"$work/ours.wall")
theirs=$(median <"$work/curl.wall")
printf '%-28s %10s\n' "download of $megabytes MB" "median s"
printf '%-28s %10s\n' "ftp-download (updater)" "$ours"
printf '%-28s %10s\n' "curl -o" "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%-28s %10.2f\n", "ratio", a / b }'
