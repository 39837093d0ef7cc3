#!/bin/sh
# Raw -lh5- streams from jlha's encoder: lh5-encode.sh IN OUT [IN OUT ...]
# (Debian package jlha-utils brings the library and a Java runtime.)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec java -cp /usr/share/java/jlha.jar "$here/Lh5Encode.java" "$@"
