#!/bin/sh
# Regenerates binary.bin and the .lzs fixtures of this folder: each .lzs is a
# DecodeLzh5 source (4-byte little-endian payload size, then the raw -lh5-
# stream jlha's encoder made of the original). text.txt is written by hand.
set -eu
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
import random, struct
r = random.Random(7)
out = bytearray()
while len(out) < 3000:
    k = r.randrange(4)
    if k == 0: out += b''.join(struct.pack('<I', (i * 2654435761) & 0xffffffff) for i in range(r.randrange(8, 40)))
    elif k == 1: out += bytes(r.randrange(256) for _ in range(r.randrange(1, 60)))
    elif k == 2: out += bytes([r.randrange(256)]) * r.randrange(3, 200)
    elif len(out) > 100:
        back = r.randrange(1, len(out)); n = r.randrange(3, 80); s = len(out) - back
        for i in range(n): out.append(out[s + i])
open('binary.bin', 'wb').write(bytes(out[:3000]))
PY
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
../../updater/patch/lh5/lh5-encode.sh text.txt "$tmp/text" binary.bin "$tmp/binary"
/usr/bin/python3 - "$tmp" <<'PY'
import struct, sys
for name, original in (('text', 'text.txt'), ('binary', 'binary.bin')):
    raw = open(sys.argv[1] + '/' + name, 'rb').read()
    size = len(open(original, 'rb').read())
    open(name + '.lzs', 'wb').write(struct.pack('<i', size) + raw)
PY
