#!/bin/sh
# Each layer includes only its own headers and those below it: the platform
# nothing of the run or the front end, the stamp layer nothing of the front
# end, the shared headers nothing of any layer. Within the platform, each
# backend's room includes nothing of the other's, and the seam and the pure
# rules beside them nothing of either. Above it, the program's own files of
# the stamp layer and the front end name the platform by the seam and its
# pure rules alone, never a backend. A test belongs to the layer it sits
# in, and includes nothing above it either: the tests that run the program
# itself as a process may sit in any layer, those that run it in-process
# (through RunHorvane) sit with the front end, and those of a backend's
# helpers in its room.
cd "$1" || exit 2
bad=0
# check FILES... -- PATTERNS...: no file includes a header that begins so.
check() {
  files=
  while [ "$1" != -- ]; do files="$files $1"; shift; done
  shift
  for f in $files; do
    [ -f "$f" ] || continue
    for pattern in "$@"; do
      if grep -n "#include \"$pattern" "$f"; then echo "$f: includes $pattern"; bad=1; fi
    done
  done
}
product() {
  for f in "$@"; do case $f in *_test.cc | *_fuzz.cc) ;; *) echo "$f" ;; esac; done
}
check src/platform/*.cc src/platform/*.h -- stamp/ cli/ horvane.h platform/posix/ platform/windows/
check src/platform/posix/* -- stamp/ cli/ horvane.h platform/windows/
check src/platform/windows/* -- stamp/ cli/ horvane.h platform/posix/
check src/stamp/* -- cli/
check $(product src/stamp/* src/cli/*) -- platform/posix/ platform/windows/
check include/* -- platform/ stamp/ cli/
exit $bad
