#!/usr/bin/env bash
# Times the codecs side by side with peer tools and prints one table of ratios.
#
#   bench/codecs/compare.sh [BUILD_DIR]      (default build/bench)
#
# Needs codecs_tool and codecs_bench built in BUILD_DIR
# (cmake --build BUILD_DIR --target codecs_tool codecs_bench) and the peers
# from scripts/setup: lhasa, bsdtar, 7zz, xdelta3, bsdiff, jlha-utils.
# Environment: RUNS (timed runs per command, default 5; the median counts),
# WORK (inputs and outputs, default /dev/shm/orvelta-codecs-bench: tmpfs, so
# the disk does not set the pace). Inputs are made once and kept in WORK.
#
# Decoding: 20 MB each of text, binary, incompressible and repetitive data,
# compressed once by jlha's -lh5- encoder. DecodeLzh5 (codecs_tool lzh5) reads
# the raw stream; lhasa, bsdtar and 7zz read the same stream in an LHA archive
# (level-0 header); zlib inflate reads the same data deflated at level 6.
# Every tool runs as a whole process with its output sent to /dev/null; the
# speed is output size over the process's CPU time (user + system).
# CRC-32: codecs_bench on a 100 MB buffer, beside zlib's crc32.
# Differences: a 50 MB file with a few changed bytes every 30-100 KB;
# ApplyDifference (codecs_tool apply) against xdelta3 -d and bspatch on
# patches of the same pair, output on tmpfs; peak memory from GNU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
tool=$build/bench/codecs/codecs_tool
bench=$build/bench/codecs/codecs_bench
for f in "$tool" "$bench"; do
    [ -x "$f" ] || { echo "missing $f: cmake --build $build --target codecs_tool codecs_bench" >&2; exit 1; }
done
work=${WORK:-/dev/shm/orvelta-codecs-bench}
mkdir -p "$work"
exec /usr/bin/python3 - "$root" "$tool" "$bench" "$work" "${RUNS:-5}" <<'PY'
import glob, hashlib, json, os, random, re, statistics, struct, subprocess, sys, time, zlib

root, tool, bench, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
SIZE = 20 * 1000 * 1000
path = lambda name: os.path.join(work, name)
devnull = subprocess.DEVNULL

def log(*a):
    print(*a, file=sys.stderr, flush=True)

# --- inputs

def make_text():
    # Word sequence of an order-1 Markov chain over the system's license texts.
    words = []
    for f in sorted(glob.glob('/usr/share/common-licenses/*')):
        if os.path.isfile(f):
            words += open(f, 'rb').read().split()
    follow = {}
    for a, b in zip(words, words[1:]):
        follow.setdefault(a, []).append(b)
    r = random.Random(1)
    out, w, n = [], words[0], 0
    while n < SIZE:
        out.append(w)
        n += len(w) + 1
        w = r.choice(follow.get(w) or words)
        if r.random() < 0.08:
            out.append(b'\n')
    return b' '.join(out)[:SIZE]

def make_binary():
    out = bytearray()
    for f in sorted(glob.glob('/usr/lib/x86_64-linux-gnu/*.so.*')):
        if os.path.isfile(f) and not os.path.islink(f):
            out += open(f, 'rb').read()
            if len(out) >= SIZE:
                break
    return bytes(out[:SIZE])

def make_incompressible():
    return random.Random(2).randbytes(SIZE)

def make_repetitive():
    r, out = random.Random(3), bytearray()
    while len(out) < SIZE:
        out += bytes([r.randrange(4)]) * r.randrange(1, 3000)
    return bytes(out[:SIZE])

def crc16(data):
    # CRC-16 of LHA archives (reflected 0xA001, start 0).
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    c = 0
    for b in data:
        c = (c >> 8) ^ table[(c ^ b) & 0xFF]
    return c

def lha_archive(name, raw, original):
    # Level-0 header: size, checksum, method, packed, original, DOS time,
    # attribute, level 0, name, CRC-16 of the original.
    body = b'-lh5-' + struct.pack('<IIIBB', len(raw), len(original), 0x5A2B6000, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack('<H', crc16(original))
    return bytes([len(body), sum(body) & 0xFF]) + body + raw + b'\x00'

inputs = [('text', make_text), ('binary', make_binary), ('incompressible', make_incompressible),
          ('repetitive', make_repetitive)]
missing = [n for n, _ in inputs if not os.path.exists(path(n + '.lzh'))]
if missing:
    for n, make in inputs:
        if n in missing:
            log('making', n)
            open(path(n + '.bin'), 'wb').write(make())
    log('encoding with jlha')
    args = []
    for n in missing:
        args += [path(n + '.bin'), path(n + '.raw')]
    subprocess.run(['sh', os.path.join(root, 'tests/updater/patch/lh5/lh5-encode.sh')] + args, check=True)
    for n in missing:
        data, raw = open(path(n + '.bin'), 'rb').read(), open(path(n + '.raw'), 'rb').read()
        open(path(n + '.lzs'), 'wb').write(struct.pack('<i', len(data)) + raw)
        open(path(n + '.z'), 'wb').write(zlib.compress(data, 6))
        open(path(n + '.lzh'), 'wb').write(lha_archive(n.encode() + b'.bin', raw, data))
        os.remove(path(n + '.raw'))

# --- timing

def run(cmd):
    # CPU time (user + system) of the child: on a shared, busy machine the
    # wall clock mostly measures the other processes.
    p = subprocess.Popen(cmd, stdout=devnull, stderr=devnull)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise SystemExit('failed: %s' % ' '.join(cmd))
    return usage.ru_utime + usage.ru_stime

def median_run(cmd):
    return statistics.median(run(cmd) for _ in range(runs))

def peak_mb(cmd):
    # GNU time reports the command's own peak (a child forked from this big
    # Python process would count the parent's pages as well).
    err = subprocess.run(['/usr/bin/time', '-f', '%M'] + cmd, check=True, stdout=devnull,
                         stderr=subprocess.PIPE).stderr
    return int(err.split()[-1]) / 1024

def digest_of(cmd, outfile=None):
    if outfile:
        subprocess.run(cmd, check=True, stdout=devnull, stderr=devnull)
        return hashlib.sha256(open(outfile, 'rb').read()).hexdigest()
    return hashlib.sha256(subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=devnull).stdout).hexdigest()

rows = []
check = path('check.out')
for n, _ in inputs:
    data = open(path(n + '.bin'), 'rb').read()
    want = hashlib.sha256(data).hexdigest()
    mb = len(data) / 1e6
    tools = {
        'DecodeLzh5': ([tool, 'lzh5', path(n + '.lzs'), '/dev/null'], [tool, 'lzh5', path(n + '.lzs'), check]),
        'lhasa': (['lhasa', 'pq', path(n + '.lzh')], None),
        'bsdtar': (['bsdtar', '-xOf', path(n + '.lzh')], None),
        '7zz': (['7zz', 'e', '-so', path(n + '.lzh')], None),
        'zlib': ([tool, 'inflate', path(n + '.z'), '/dev/null'], [tool, 'inflate', path(n + '.z'), check]),
    }
    speed = {}
    for name, (cmd, checked) in tools.items():
        got = digest_of(checked, check) if checked else digest_of(cmd)
        if got != want:
            raise SystemExit('%s decoded %s wrongly' % (name, n))
        speed[name] = mb / median_run(cmd)
        log('%-14s %-10s %8.1f MB/s' % (n, name, speed[name]))
    rows.append((n, speed))

# CRC-32 in process.
out = subprocess.run([bench, '--benchmark_filter=Crc32', '--benchmark_format=json'], check=True,
                     stdout=subprocess.PIPE, stderr=devnull).stdout
crc = {b['name'].replace('BM_Crc32_', ''): b['bytes_per_second'] / 1e9 for b in json.loads(out)['benchmarks']
       if 'error_occurred' not in b}

# Differences.
old, new = path('old50.bin'), path('new50.bin')
if not os.path.exists(path('patch.bsd')):
    log('making the 50 MB pair and its patches (bsdiff takes a while)')
    base = (open(path('binary.bin'), 'rb').read() + open(path('text.bin'), 'rb').read() +
            open(path('incompressible.bin'), 'rb').read()[:10 * 1000 * 1000])
    changed, r, i = bytearray(base), random.Random(4), 0
    while True:
        i += r.randrange(30000, 100000)
        if i + 16 >= len(changed):
            break
        for k in range(r.randrange(1, 16)):
            changed[i + k] ^= 0xFF & (1 + r.randrange(255))
    open(old, 'wb').write(base)
    open(new, 'wb').write(bytes(changed))
    subprocess.run([tool, 'diff', old, new, path('patch.dif')], check=True)
    subprocess.run(['xdelta3', '-e', '-f', '-s', old, new, path('patch.xd3')], check=True)
    subprocess.run(['bsdiff', old, new, path('patch.bsd')], check=True)
want = hashlib.sha256(open(new, 'rb').read()).hexdigest()
mb = os.path.getsize(new) / 1e6
delta = {}
out50 = path('out50.bin')
for name, patch_file, cmd in (
        ('ApplyDifference', path('patch.dif'), [tool, 'apply', path('patch.dif'), old, out50]),
        ('xdelta3 -d', path('patch.xd3'), ['xdelta3', '-d', '-f', '-s', old, path('patch.xd3'), out50]),
        ('bspatch', path('patch.bsd'), ['bspatch', old, out50, path('patch.bsd')])):
    if digest_of(cmd, out50) != want:
        raise SystemExit('%s rebuilt the file wrongly' % name)
    delta[name] = (mb / median_run(cmd), peak_mb(cmd), os.path.getsize(patch_file))
    log('%-16s %8.1f MB/s' % (name, delta[name][0]))
for f in (check, out50):
    if os.path.exists(f):
        os.remove(f)

# --- the table
print()
print('Decoding, MB/s of output (whole process, CPU time, median of %d runs)' % runs)
print('%-15s %10s %8s %8s %8s %8s   %s  %s' % ('input', 'DecodeLzh5', 'lhasa', 'bsdtar', '7zz', 'zlib',
                                              'vs best peer', 'vs zlib'))
for n, s in rows:
    best = max(s['lhasa'], s['bsdtar'], s['7zz'])
    print('%-15s %10.0f %8.0f %8.0f %8.0f %8.0f   %10.2fx  %7.2fx' % (n, s['DecodeLzh5'], s['lhasa'], s['bsdtar'],
                                                                     s['7zz'], s['zlib'], s['DecodeLzh5'] / best,
                                                                     s['DecodeLzh5'] / s['zlib']))
print()
print('CRC-32 on 100 MB, GB/s (in process, CPU time)')
for k in ('UpdateCrc32', 'Clmul', 'SlicingBy8', 'Zlib'):
    if k in crc:
        print('%-15s %6.2f   %5.2fx zlib' % (k, crc[k], crc[k] / crc['Zlib']))
print()
print('Difference data, 50 MB with scattered changes, MB/s of output (whole process, CPU time, output on tmpfs)')
for name, (speed, rss, size) in delta.items():
    print('%-16s %8.0f MB/s  %5.2fx xdelta3  peak %6.1f MB  patch %8d bytes' % (
        name, speed, speed / delta['xdelta3 -d'][0], rss, size))
PY
