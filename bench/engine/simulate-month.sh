#!/usr/bin/env bash
# Times orvelta-simulate over 30 days (2,592,000 ticks) with two calls a day
# and prints the simulated seconds per wall-clock second.
#   bench/engine/simulate-month.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
tool=$build/tools/orvelta-simulate/orvelta-simulate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/month.json" <<'PY'
import datetime, json, sys
day = datetime.datetime(2026, 3, 1)
events = []
for d in range(30):
    for start, minutes in ((9, 45), (20, 90)):
        t = day + datetime.timedelta(days=d, hours=start)
        events.append({"at": t.isoformat(), "online": True, "entry": "Provider"})
        events.append({"at": (t + datetime.timedelta(minutes=10)).isoformat(), "rx": 2000000, "tx": 150000})
        events.append({"at": (t + datetime.timedelta(minutes=minutes)).isoformat(), "online": False})
json.dump({"start": day.isoformat(), "until": (day + datetime.timedelta(days=30) - datetime.timedelta(seconds=1)).isoformat(),
           "events": events}, open(sys.argv[1], "w"))
PY
cp "$(dirname "$0")/../../tests/data/engine/two-tariffs-v2.tfd" "$work/t.tfd"
start=$(date +%s.%N)
TZ=Europe/Berlin "$tool" "$work/month.json" "$work/t.tfd" "$work/dialup.otl" >/dev/null
end=$(date +%s.%N)
python3 -c "s=$end-$start; print(f'30 days, 2592000 ticks, 60 calls: {s:.2f} s, {2592000/s:,.0f} simulated seconds per second, {s/2592000*1e6:.2f} us per tick')"
