#!/usr/bin/env python3
"""Writes the byte-exact fixtures of Orvelta's data files into this folder.

Every field is packed at its documented offset with struct, independently of the
C++ code under test. Run from anywhere: /usr/bin/python3 make-fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def short_string(text, max_len, fill=b"\0"):
    raw = text.encode("cp1252")
    assert len(raw) <= max_len
    return bytes([len(raw)]) + raw + fill * (max_len - len(raw))


def header(name, last_index, version):
    b = bytearray(52)
    b[0:21] = short_string(name, 20)
    b[21:44] = b"\xee" * 23  # unused bytes hold junk in files from the field
    struct.pack_into("<ii", b, 44, last_index, version)
    return bytes(b)


def totals(total_online, day_quota_sum, day_account_sum, last_online):
    b = bytearray(48)
    struct.pack_into("<d", b, 0, total_online)
    b[8:16] = bytes(range(0xA0, 0xA8))  # reserved, must survive a save
    struct.pack_into("<ddd", b, 16, day_quota_sum, day_account_sum, last_online)
    b[40:48] = bytes(range(0xB0, 0xB8))
    return bytes(b)


def record_v3(i, name, entry, user, password=""):
    """A 344-byte record whose values are derived from i (see the tests)."""
    b = bytearray(b"\xcc" * 344)  # padding bytes carry no meaning
    b[0:21] = short_string(name, 20, fill=b"\xdd")
    struct.pack_into("<dd", b, 24, 45000.0 + i, 45010.5 + i)           # StartDate, DayDate
    struct.pack_into("<ii", b, 40, 100 + i, 2000 + i)                  # SecondsToday, ConnTraffic
    struct.pack_into("<ddddddd", b, 48, 1.5 + i, 2000.0 + i, 600.0 + i,  # Price, CostLimit, TimeLimit
                     3600.0 + i, 123.25 + i, 20.5 + i, 300.0 + i)       # OnlineTime, PeriodCost, DayQuota, TimeAccount
    b[104:112] = bytes(range(0x10 + i, 0x18 + i))                     # Reserved1
    struct.pack_into("<i", b, 112, 5000000 + i)                        # PeriodTraffic
    struct.pack_into("<dd", b, 120, 0.25, 0.75)                        # WindowFrom 06:00, WindowTo 18:00
    b[136] = 1 if i % 2 == 0 else 0                                    # CountsToTotal
    b[144:152] = bytes(range(0x20 + i, 0x28 + i))                     # Reserved2
    struct.pack_into("<d", b, 152, 9.5 + i)                            # DialInFee
    b[160:181] = short_string(entry, 20)
    b[181:232] = short_string(user, 50)
    b[232:253] = short_string(password, 20)
    b[253:344] = bytes((0x40 + i + k) & 0xFF for k in range(91))       # Reserved3
    return bytes(b)


def record_v2(i, name, entry, user, password):
    b = bytearray(b"\xcc" * 248)
    b[0:21] = short_string(name, 20)
    struct.pack_into("<dd", b, 24, 44000.0 + i, 44005.0 + i)
    struct.pack_into("<ii", b, 40, 50 + i, 777 + i)                    # 44: not taken over
    struct.pack_into("<ddddddd", b, 48, 2.0 + i, 1000.0 + i, 0.0, 1800.0 + i, 60.0 + i, 10.0 + i, 200.0 + i)
    b[104:112] = bytes(range(0x30 + i, 0x38 + i))
    struct.pack_into("<i", b, 112, 4000 + i)
    struct.pack_into("<dd", b, 120, 0.0, 0.0)
    b[136] = 1
    b[144:152] = bytes(range(0x50 + i, 0x58 + i))
    b[152:173] = short_string(entry, 20)
    b[173:224] = short_string(user, 50)
    b[224:245] = short_string(password, 20)
    return bytes(b)


def connection(i, account):
    b = bytearray(b"\xcc" * 64)
    b[0:21] = short_string(account, 20)
    struct.pack_into("<ddi", b, 24, 46000.5 + i, 46000.5 + i + 1 / 24, 3600 + i)
    struct.pack_into("<i", b, 44, 0)
    struct.pack_into("<dii", b, 48, 150.0 + i, 1000000 + i, 20000 + i)
    return bytes(b)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    t = totals(12345.0, 30.0, 25.5, 46001.0)
    write("v3-empty.tfd", header("Anna (Anna.tfd)", -1, 3) + t)
    write("v3-one.tfd", header("Anna (Anna.tfd)", 0, 3) + t + record_v3(0, "Surf24", "T-Online", "anna@t-online.de"))
    three = [record_v3(0, "Müller-Tarif", "Müller", "müller"),
             record_v3(1, "Größe ÄÖÜß€", "Call-by-Call", "user1"),
             record_v3(2, "12345678901234567890", "Freenet", "a" * 50)]
    write("v3-three.tfd", header("Jürgen Größenwahn (Jürgen.tfd)"[:20], 2, 3) + t + b"".join(three))
    write("v2-two.tfd", header("Old (Old.tfd)", 1, 2) + t +
          record_v2(0, "Alt-Tarif", "Arcor", "arcor-user", "geheim1") +
          record_v2(1, "Zweiter", "Freenet", "fn-user", "geheim2"))
    write("v3-clear-password.tfd", header("Bob (Bob.tfd)", 0, 3) + t +
          record_v3(0, "Alt", "Provider", "bob", password="klartext"))
    write("v3-lastindex-large.tfd", header("Anna (Anna.tfd)", 5, 3) + t +
          record_v3(0, "Erster", "E1", "u1") + record_v3(1, "Zweiter", "E2", "u2") +
          record_v3(2, "Dritter", "E3", "u3")[:100])
    write("v1-one.tfd", header("Anna (Anna.tfd)", 0, 1) + t + record_v3(0, "Version1", "V1", "v1"))
    write("short-header.tfd", header("Anna (Anna.tfd)", 0, 3)[:40])
    write("short-totals.tfd", header("Anna (Anna.tfd)", 0, 3) + t[:20])
    write("log-5-torn.otl", b"".join(connection(i, "Provider%d" % i) for i in range(5)) +
          connection(5, "Torn")[:10])
    write("log-3.otl", connection(0, "T-Online") + connection(1, "Müller-Net") + connection(2, "x" * 20))
    write("userlist-handedited.ini",
          b"; Benutzerliste\r\nstray=before any section\r\n\r\n"
          b"[Anna (Anna.tfd)]\r\nfile=/opt/orvelta/Anna.tfd\r\n\r\n\r\n"
          b"; comment inside\r\n[ Bernd  (Bernd.tfd) ]\r\n  file=/opt/orvelta/Bernd.tfd\r\n"
          b"[J\xfcrgen (J\xfcrgen.tfd)]\nfile=/opt/orvelta/J\xfcrgen.tfd\n"
          b"[Zo\xc3\xab (Zo\xc3\xab.tfd)]\rfile=/opt/orvelta/Zo\xc3\xab.tfd")


if __name__ == "__main__":
    main()
