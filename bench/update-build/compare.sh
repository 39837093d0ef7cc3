#!/usr/bin/env bash
# Making updates, side by side with peer tools, in one run; prints three tables.
#
#   bench/update-build/compare.sh [BUILD_DIR]      (default build)
#
# Needs update-build, update-apply, update-build-lh5 and update-bench-make
# built in BUILD_DIR, and the peers from scripts/setup: xdelta3, bsdiff, zstd,
# jlha-utils (lha and its Java library), time.
#
# 1. Update file size on real pairs of release trees:
#    - project: the project's own tools (update-apply, orvelta-export,
#      orvelta-simulate, stripped) built at OLD_COMMIT (default HEAD~40, its
#      sources taken with git archive and built under WORK) and from BUILD_DIR;
#    - debian: the files of Debian package DEB (default libssl3) as installed
#      and from another version's .deb (the one in apt's cache, else fetched
#      with apt-get download);
#    - tree: the 50 MB installation tree of bench/update (update-bench-make).
#    update-build makes one update file for the whole tree (names, headers and
#    compression included). The peers make one patch per changed or added file
#    (xdelta3 -9 -S djw -D, bsdiff, zstd -19 --patch-from), summed without any
#    container; deleted and unchanged files cost them nothing.
# 2. -lh5- compression of 60 MB of real binaries (shared libraries) and 60 MB
#    of text (C headers): update-build-lh5 beside jlha's -lh5- encoder (the
#    library behind Debian's lha, run as one Java program per input; its
#    start-up is measured on a 1-byte input and listed apart).
# 3. Build time of update-build for each pair, median of RUNS (default 3).
#
# Environment: WORK (default /dev/shm/orvelta-update-build-bench; kept between
# runs), OLD_COMMIT, DEB, RUNS.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for exe in tools/update-build/update-build tools/update-apply/update-apply bench/update-build/update-build-lh5 \
    bench/update/update-bench-make; do
    [ -x "$build/$exe" ] || { echo "missing $build/$exe: build it first" >&2; exit 1; }
done
for peer in xdelta3 bsdiff zstd java javac dpkg-deb /usr/bin/time; do
    command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs the peers)" >&2; exit 1; }
done
work=${WORK:-/dev/shm/orvelta-update-build-bench}
mkdir -p "$work"
PYTHONPATH="$(dirname "$0")" exec /usr/bin/python3 - "$root" "$build" "$work" "${OLD_COMMIT:-HEAD~40}" "${DEB:-libssl3}" "${RUNS:-3}" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time

import peers as peer_patches
from peers import files

root, build, work, old_commit, deb, runs = sys.argv[1:6] + [int(sys.argv[6])]
update_build = os.path.join(build, "tools/update-build/update-build")
update_apply = os.path.join(build, "tools/update-apply/update-apply")
lh5 = os.path.join(build, "bench/update-build/update-build-lh5")
bench_make = os.path.join(build, "bench/update/update-bench-make")
path = lambda *p: os.path.join(work, *p)
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def run(args, **kw):
    subprocess.run(args, check=True, **kw)

def timed(args):
    t0 = time.perf_counter()
    run(args, **quiet)
    return time.perf_counter() - t0

def fresh(d):
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)

def tools_of(build_dir, dest):
    fresh(dest)
    for rel in ["tools/update-apply/update-apply", "tools/orvelta-export/orvelta-export",
                "tools/orvelta-simulate/orvelta-simulate"]:
        src = os.path.join(build_dir, rel)
        if os.path.exists(src):
            run(["strip", "-o", os.path.join(dest, os.path.basename(rel)), src])

def project_pair():
    d = path("project")
    if os.path.isdir(os.path.join(d, "new")):
        return d
    src, obj = path("old-src"), path("old-build")
    if not os.path.isdir(src):
        # The sources as they were, without touching the repository's worktrees.
        os.makedirs(src)
        archive = subprocess.Popen(["git", "-C", root, "archive", old_commit], stdout=subprocess.PIPE)
        run(["tar", "-x", "-C", src], stdin=archive.stdout)
        if archive.wait() != 0:
            sys.exit("git archive %s failed" % old_commit)
    env = dict(os.environ, CCACHE_BASEDIR="/", CCACHE_NOHASHDIR="1")
    run(["cmake", "-S", src, "-B", obj, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVELTA_TESTS=OFF",
         "-DORVELTA_BENCH=OFF", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"],
        env=env, **quiet)
    targets = ["update-apply", "orvelta-export", "orvelta-simulate"]
    subprocess.run(["cmake", "--build", obj, "-j2", "--target"] + targets, env=env, **quiet)
    tools_of(obj, os.path.join(d, "old"))
    tools_of(build, os.path.join(d, "new"))
    return d

def debian_pair():
    d = path("debian")
    if os.path.isdir(os.path.join(d, "new")):
        return d
    fresh(d)
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", deb], capture_output=True, text=True).stdout
    debs = [f for f in glob.glob("/var/cache/apt/archives/%s_*.deb" % deb) if ("_%s_" % installed) not in f]
    if not debs:
        subprocess.run(["apt-get", "download", deb], cwd=d, check=True, **quiet)
        debs = [f for f in glob.glob(os.path.join(d, "%s_*.deb" % deb)) if ("_%s_" % installed) not in f]
    if not debs:
        sys.exit("no second version of %s" % deb)
    run(["dpkg-deb", "-x", debs[0], os.path.join(d, "new")])
    files = subprocess.run(["dpkg", "-L", deb], capture_output=True, text=True, check=True).stdout.split()
    for f in files:
        if os.path.isfile(f) and not os.path.islink(f):
            target = os.path.join(d, "old", f.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(f, target)
    # Symbolic links are no files an update carries.
    for top, dirs, names in os.walk(os.path.join(d, "new")):
        for n in names:
            p = os.path.join(top, n)
            if os.path.islink(p):
                os.unlink(p)
    label = "%s %s -> %s" % (deb, installed, os.path.basename(debs[0]).split("_")[1])
    open(os.path.join(d, "label"), "w").write(label)
    return d

def tree_pair():
    d = path("tree")
    if not os.path.isdir(os.path.join(d, "new")):
        fresh(d)
        run([bench_make, d, "50"], **quiet)
    return d

def tree_size(d):
    return sum(os.path.getsize(p) for p in files(d).values())

pairs = [("project (%s)" % old_commit, project_pair()), ("debian", debian_pair()), ("tree 50 MB", tree_pair())]
print("1. Update file size (bytes; ratio to the new tree's size) and 3. build time (median of %d)" % runs)
print("%-34s %11s | %11s %7s %9s | %11s %11s %11s" % ("pair", "new tree", "update-build", "ratio", "build",
                                                     "xdelta3", "bsdiff", "zstd"))
for label, d in pairs:
    if os.path.exists(os.path.join(d, "label")):
        label = open(os.path.join(d, "label")).read()
    update = path("pair.upd")
    seconds = statistics.median(timed([update_build, os.path.join(d, "old"), os.path.join(d, "new"), update])
                                for _ in range(runs))
    peer_patches.check_round_trip(update_apply, d, update, path())
    ours = os.path.getsize(update)
    peers = peer_patches.peer_sizes(d, path())
    size = tree_size(os.path.join(d, "new"))
    print("%-34s %11d | %11d %6.2f%% %8.2fs | %11d %11d %11d" % (label[:34], size, ours, 100.0 * ours / size, seconds,
                                                                   peers["xdelta3"], peers["bsdiff"], peers["zstd"]))

# --- 2. -lh5- compression --------------------------------------------------------
def gather(pattern_list, name, limit):
    target = path(name)
    if os.path.exists(target) and os.path.getsize(target) >= limit:
        return target
    with open(target, "wb") as out:
        total = 0
        for pattern in pattern_list:
            for f in sorted(glob.glob(pattern, recursive=True)):
                if total >= limit or os.path.islink(f) or not os.path.isfile(f):
                    continue
                data = open(f, "rb").read()[: limit - total]
                out.write(data)
                total += len(data)
    return target

limit = 60 * 1000 * 1000
inputs = [("binary (shared libraries)", gather(["/usr/lib/x86_64-linux-gnu/*.so*"], "lh5-binary", limit)),
          ("text (C headers)", gather(["/usr/include/**/*.h"], "lh5-text", limit))]
classes = path("jlha-classes")
if not os.path.exists(os.path.join(classes, "Lh5Encode.class")):
    run(["javac", "-nowarn", "-cp", "/usr/share/java/jlha.jar", "-d", classes,
         os.path.join(root, "tests/updater/patch/lh5/Lh5Encode.java")], **quiet)
jlha = ["java", "-cp", "/usr/share/java/jlha.jar:" + classes, "Lh5Encode"]
tiny = path("tiny")
open(tiny, "wb").write(b"x")
startup = statistics.median(timed(jlha + [tiny, path("tiny.lh5")]) for _ in range(runs))
print()
print("2. -lh5- compression (jlha start-up %.2f s, taken off its times below)" % startup)
print("%-26s %10s | %11s %7s %9s | %11s %7s %9s | %6s %6s" % ("input", "size", "update-build", "ratio", "speed",
                                                            "jlha", "ratio", "speed", "size", "speed"))
print("%-26s %10s | %29s | %29s | %13s" % ("", "", "", "", "ours vs jlha"))
for label, f in inputs:
    size = os.path.getsize(f)
    ours_t = statistics.median(timed([lh5, f, path("ours.lh5")]) for _ in range(runs))
    ours = os.path.getsize(path("ours.lh5"))
    jlha_t = statistics.median(timed(jlha + [f, path("jlha.lh5")]) for _ in range(runs)) - startup
    theirs = os.path.getsize(path("jlha.lh5"))
    mb = size / 1e6
    print("%-26s %10d | %11d %6.2f%% %6.1fMB/s | %11d %6.2f%% %6.1fMB/s | %+5.1f%% %5.2fx" % (
        label, size, ours, 100.0 * ours / size, mb / ours_t, theirs, 100.0 * theirs / size, mb / jlha_t,
        100.0 * (ours - theirs) / theirs, jlha_t / ours_t))
PY
