#!/usr/bin/python3
# Writes the engine's fixtures next to this script, every field packed at its
# documented offset with struct (independent of the C++ code):
#   fee-30s.otl         the log record of a 30-second call on "Provider"
#   two-tariffs-v2.tfd  a version-2 tariff file with two tariffs
import datetime
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tdt(y, mo, d, h=0, mi=0, s=0):
    """TDateTime: days since 30 December 1899, the time as the fraction."""
    return (datetime.date(y, mo, d) - datetime.date(1899, 12, 30)).days + (h * 3600 + mi * 60 + s) / 86400.0


def shortstring(text, n):
    raw = text.encode('cp1252')
    return bytes([len(raw)]) + raw + bytes(n - len(raw))


def connection(account, start, end, seconds, cost, rx, tx):
    # Account[21], 3 padding, StartTime, EndTime, Seconds, reserved, Cost, BytesReceived, BytesSent
    rec = shortstring(account, 20) + bytes(3) + struct.pack('<ddiidii', start, end, seconds, 0, cost, rx, tx)
    assert len(rec) == 64
    return rec


def tariff_v2(name, start, price, cost_limit, time_limit, entry, user, password):
    b = bytearray(248)
    b[0:21] = shortstring(name, 20)
    struct.pack_into('<d', b, 24, start)
    struct.pack_into('<i', b, 44, 777)  # ConnTraffic: not taken over from version 2
    struct.pack_into('<ddd', b, 48, price, cost_limit, time_limit)
    b[136] = 1  # CountsToTotal
    b[152:173] = shortstring(entry, 20)
    b[173:224] = shortstring(user, 50)
    b[224:245] = shortstring(password, 20)
    return bytes(b)


# Dial-in fee 5, 2 per minute, 15 March 2026 10:00:00 to 10:00:30; the
# counters 1000/50 at 10:00:05 are the baseline, 3000/450 at 10:00:20 count.
with open(os.path.join(HERE, 'fee-30s.otl'), 'wb') as f:
    f.write(connection('Provider', tdt(2026, 3, 15, 10), tdt(2026, 3, 15, 10, 0, 30), 30, 7.0, 2000, 400))

header = bytearray(52)
header[0:21] = shortstring('Anna (Anna.tfd)', 20)
struct.pack_into('<ii', header, 44, 1, 2)  # LastIndex 1, Version 2
totals = bytearray(48)
struct.pack_into('<d', totals, 32, tdt(2026, 3, 1))  # LastOnlineDate
with open(os.path.join(HERE, 'two-tariffs-v2.tfd'), 'wb') as f:
    f.write(bytes(header) + bytes(totals) +
            tariff_v2('Tarif A', tdt(2026, 3, 1), 2.0, 0.0, 600.0, 'Provider', 'anna', '') +
            tariff_v2('Nacht', tdt(2026, 2, 15), 1.0, 1000.0, 0.0, 'Other', 'anna', ''))
