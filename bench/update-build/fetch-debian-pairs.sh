#!/usr/bin/env bash
# Fetches Debian point updates as pairs of release trees for the update-build
# benchmark: for each package, the two newest versions in the archive, each
# downloaded with apt-get download and unpacked with dpkg-deb -x.
#
#   bench/update-build/fetch-debian-pairs.sh [DEST]   (default build/debian-pairs)
#
# Each pair lands in DEST/PKG/{old,new} with a file "label" naming the two
# versions. Symbolic links are removed: an update carries no links. A pair that
# is already there is kept. Nothing here belongs in the repository.
#
# Environment: PACKAGES (default: the list below: libraries and executables).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-$root/build/debian-pairs}
packages=${PACKAGES:-"libssl3 openssl libcurl4 libc6 libxml2 libsystemd0 libexpat1 libnss3 libpq5 openssh-client
    libtiff6 libglib2.0-0"}
mkdir -p "$dest"
apt-get update -qq
for pkg in $packages; do
    [ -f "$dest/$pkg/label" ] && continue
    # The two newest distinct versions, newest first.
    mapfile -t versions < <(apt-cache madison "$pkg" | awk '{print $3}' | awk '!seen[$0]++' | head -n 2)
    if [ "${#versions[@]}" -lt 2 ]; then
        echo "skipped $pkg: fewer than two versions in the archive" >&2
        continue
    fi
    work="$dest/$pkg"
    rm -rf "$work"
    mkdir -p "$work/debs"
    for side in old new; do
        version=${versions[1]}
        [ "$side" = new ] && version=${versions[0]}
        rm -f "$work"/debs/*.deb
        # As root, apt warns that it cannot drop to its own user for the download.
        (cd "$work/debs" && apt-get download -qq "$pkg=$version" 2> >(grep -v unsandboxed >&2))
        dpkg-deb -x "$work"/debs/*.deb "$work/$side"
        find "$work/$side" -type l -delete
    done
    rm -rf "$work/debs"
    echo "$pkg ${versions[1]} -> ${versions[0]}" >"$work/label"
    echo "fetched $(cat "$work/label")"
done
