#!/usr/bin/env bash
# Save what the Wayland compositor of with-wayland.sh shows, as a PNG file:
#   wayland-screenshot.sh FILE.png
# Inside with-wayland.sh only (it names the compositor in ORVELTA_SESSION).
# An X client cannot take this picture itself: XWayland's root window holds
# none of the windows' contents. Exit 77 where the compositor offers no way.
set -euo pipefail
. "$(dirname "$0")/_lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 FILE.png" >&2; exit 2; }
OUT=$(realpath -m "$1")
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

case ${ORVELTA_SESSION:-} in
weston)
    # The screenshooter interface is there because with-wayland.sh starts weston with --debug.
    (cd "$TMP" && weston-screenshooter >/dev/null 2>&1)
    mv "$TMP"/wayland-screenshot-*.png "$OUT"
    ;;
kwin)
    # KWin's ScreenShot2 interface writes the raw image into a pipe; with-wayland.sh
    # starts kwin with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
    /usr/bin/python3 - "$TMP/raw" "$TMP/size" <<'PY'
import os, sys, dbus
bus = dbus.SessionBus()
shot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
read_end, write_end = os.pipe()
reply = shot.CaptureWorkspace({"include-cursor": False}, dbus.types.UnixFd(write_end))
os.close(write_end)
with open(sys.argv[1], "wb") as raw:
    while chunk := os.read(read_end, 1 << 16):
        raw.write(chunk)
with open(sys.argv[2], "w") as size:
    size.write("%dx%d %d\n" % (reply["width"], reply["height"], reply["stride"]))
PY
    need convert imagemagick
    read -r size _ <"$TMP/size"
    # QImage::Format_ARGB32(_Premultiplied) lies in memory as B, G, R, A.
    convert -size "$size" -depth 8 "bgra:$TMP/raw" "$OUT"
    ;;
sway)
    need grim grim
    grim "$OUT"
    ;;
*)
    echo "[wayland] no screenshot under ${ORVELTA_SESSION:-this session}" >&2
    exit 77
    ;;
esac
