#!/bin/sh
# The launcher program starts without libcurl and libzip (and the libraries
# they bring along): they are loaded by the first request and the first
# update, which keeps them out of every start.
#
# Usage: check_start_libraries.sh LAUNCHER
set -eu
launcher="$1"
loaded=$(ldd "$launcher")
echo "$loaded" | grep -q "libQt6Widgets" || { echo "ldd gave no list for $launcher:" >&2; echo "$loaded" >&2; exit 1; }
for library in libcurl libzip libcrypto; do
  if echo "$loaded" | grep -q "$library"; then
    echo "$launcher loads $library when it starts:" >&2
    echo "$loaded" | grep "$library" >&2
    exit 1
  fi
done
