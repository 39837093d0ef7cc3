#!/bin/bash
# The German CSV export (the statistics window's "Exportieren..." and
# `orvelta-export log --csv-de` write the same bytes) opened in LibreOffice
# Calc, headless, with German settings: every figure must arrive as the number
# it stands for (dates as date serials, which count days since 30 December
# 1899 like TDateTime, durations as fractions of a day, euros with a decimal
# comma), compared with the log's JSON export.
#
# LibreOffice is too heavy for the test command, so this check lives here.
# Needs: libreoffice-calc-nogui (apt-get install --no-install-recommends
# libreoffice-calc-nogui) and python3.
#
# Usage: bench/statistics/calc-check.sh BUILD_DIR [DIALUP_OTL]
set -euo pipefail
build=${1:?usage: calc-check.sh BUILD_DIR [DIALUP_OTL]}
here=$(cd "$(dirname "$0")" && pwd)
log=${2:-}
tool=$build/tools/orvelta-export/orvelta-export
command -v soffice >/dev/null || { echo "soffice missing: apt-get install libreoffice-calc-nogui" >&2; exit 77; }

work=$(mktemp -d /tmp/orvelta-calc-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-Europe/Berlin}
if [ -z "$log" ]; then
    # 500 calls of every kind the CSV must carry: an account with ";" and
    # quotes, umlauts, fractions of a cent, calls of 0 s and of more than a
    # day, byte counters that wrapped past 2^31.
    log=$work/dialup.otl
    python3 - "$log" <<'PY'
import struct, sys
accounts = ["T-Online", "Müller;Net", 'Say "hi"', "Arcor", "xxxxxxxxxxxxxxxxxxxx"]
with open(sys.argv[1], "wb") as f:
    for i in range(500):
        name = accounts[i % len(accounts)].encode("cp1252")
        start = 46000 + i * 0.37 + (i % 7) / 86400  # days since 1899-12-30, whole seconds
        start = round(start * 86400) / 86400
        seconds = [0, 59, 3723, 90061, 12][i % 5] + i
        cost = [0, 9.5, 150, 1.25, 12345.75][i % 5]
        rx = [0, 1000, 2**31 + 5, 123456789][i % 4]
        f.write(struct.pack("<B20s3xddii d II", len(name), name, start, start + seconds / 86400, seconds, 0, cost,
                            rx % 2**32, (i * 7919) % 2**32))
PY
fi
"$tool" log --csv-de "$log" >"$work/calls.csv"
"$tool" log --json "$log" >"$work/calls.json"

# Import: ";" (59), '"' (34), UTF-8 (76), from line 1, German (1031), quoted
# fields not forced to text, special numbers (dates, times) detected.
# Export: "," (44), '"', UTF-8, en-US (1033) forms, values as stored rather
# than as shown, so that numbers come out in full.
start=$(date +%s.%N)
soffice -env:UserInstallation="file://$work/profile" --headless \
    --infilter="CSV:59,34,76,1,,1031,false,true" \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false' \
    --outdir "$work/out" "$work/calls.csv" >"$work/soffice.log" 2>&1
end=$(date +%s.%N)

python3 - "$work/out/calls.csv" "$work/calls.json" <<'PY'
import csv, datetime, json, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8")))
calls = json.load(open(sys.argv[2], encoding="utf-8"))
# Calc writes what it recognised in en-US forms: a date as 12/31/2026 14:05:00,
# a duration as the time of day 01:02:03 AM, numbers with a decimal point. A
# field it took for text would come back unchanged (31.03.2026, 1,50, 1:02:03).
def when(text):
    return datetime.datetime.strptime(text, "%m/%d/%Y %H:%M:%S")
def clock(text):
    # Under a day: a time of day; from a day on: a duration [HH]:MM:SS.
    if text.endswith(("AM", "PM")):
        t = datetime.datetime.strptime(text, "%I:%M:%S %p")
        return t.hour * 3600 + t.minute * 60 + t.second
    h, m, sec = (int(part) for part in text.split(":"))
    return h * 3600 + m * 60 + sec
header = ["Account", "Start", "Ende", "Dauer", "Sekunden", "Kosten (€)", "Bytes empfangen", "Bytes gesendet"]
assert rows[0] == header, rows[0]  # the byte order mark is not part of the first heading
assert len(rows) - 1 == len(calls), (len(rows) - 1, len(calls))
bad = 0
for row, c in zip(rows[1:], calls):
    want = [c["account"], datetime.datetime.fromisoformat(c["start"]), datetime.datetime.fromisoformat(c["end"]),
            c["seconds"], c["seconds"], c["cost_cents"] / 100, c["bytes_received"] % 2**32,
            c["bytes_sent"] % 2**32]
    for i, (text, w) in enumerate(zip(row, want)):
        try:
            got = [str, when, when, clock, int, float, int, int][i](text)
            ok = abs(got - w) < 1e-9 if i == 5 else got == w
        except ValueError:
            got, ok = text, False
        if not ok:
            bad += 1
            print(f"{c['account']!r}, {header[i]}: Calc has {got!r}, the log {w!r}")
print(f"{len(calls)} calls, {len(calls) * len(header)} cells compared, {bad} differ")
sys.exit(1 if bad else 0)
PY
echo "soffice import and export: $(echo "$end - $start" | bc) s"
