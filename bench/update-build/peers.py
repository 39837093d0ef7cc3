"""What the update-build benchmarks share: the files of a release tree, the
peers' patches for a pair of trees, and the round trip of an update file.

A pair is a folder with old/ and new/. The peers (xdelta3 -9 -S djw -D,
bsdiff, zstd -19 --patch-from) make one patch per changed or added file,
summed without any container; deleted and unchanged files cost them nothing.
"""
import os
import shutil
import subprocess
import sys

QUIET = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run(args):
    subprocess.run(args, check=True, **QUIET)


def files(tree):
    """Every file below tree, by its path relative to tree."""
    out = {}
    for top, _dirs, names in os.walk(tree):
        for n in names:
            p = os.path.join(top, n)
            out[os.path.relpath(p, tree)] = p
    return out


def peer_sizes(pair, work):
    """The bytes of the peers' patches for the pair, scratch files in work."""
    old, new = files(os.path.join(pair, "old")), files(os.path.join(pair, "new"))
    empty = os.path.join(work, "empty")
    open(empty, "wb").close()
    # bsdiff refuses an empty old file: an added file is diffed against one zero byte.
    one = os.path.join(work, "one-byte")
    open(one, "wb").write(b"\0")
    sizes = {"xdelta3": 0, "bsdiff": 0, "zstd": 0}
    out = os.path.join(work, "peer.patch")
    for name, n in new.items():
        o = old.get(name, empty)
        if o != empty and open(o, "rb").read() == open(n, "rb").read():
            continue
        # -D: no external decompression of .gz inputs (it would not rebuild the bytes exactly).
        run(["xdelta3", "-9", "-S", "djw", "-D", "-e", "-f", "-s", o, n, out])
        sizes["xdelta3"] += os.path.getsize(out)
        run(["bsdiff", one if o == empty else o, n, out])
        sizes["bsdiff"] += os.path.getsize(out)
        window = max(os.path.getsize(o), os.path.getsize(n), 1 << 20).bit_length()
        run(["zstd", "-q", "-f", "-19", "--long=%d" % max(window, 10), "--patch-from=" + o, n, "-o", out])
        sizes["zstd"] += os.path.getsize(out)
    return sizes


def check_round_trip(update_apply, pair, update, work):
    """Exits unless update-apply turns a copy of old/ into new/ exactly."""
    target = os.path.join(work, "apply")
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(os.path.join(pair, "old"), target)
    run([update_apply, update, target])
    if subprocess.run(["diff", "-r", target, os.path.join(pair, "new")], **QUIET).returncode != 0:
        sys.exit("update of %s does not rebuild the new tree" % pair)
    shutil.rmtree(target)
