#!/bin/sh
# Each layer includes only its own headers and those below it: the platform
# nothing of the run or the front end, the stamp layer nothing of the front
# end, the shared headers nothing of any layer. A test belongs to the layer
# it sits in, and includes nothing above it either: the tests that run the
# program itself as a process may sit in any layer, those that run it
# in-process (through RunHorvane) sit with the front end.
cd "$1" || exit 2
bad=0
check() {
  dir=$1; shift
  for f in $(ls "$dir"/*.cc "$dir"/*.h 2>/dev/null); do
    for pattern in "$@"; do
      if grep -n "#include \"$pattern" "$f"; then echo "$f: includes $pattern"; bad=1; fi
    done
  done
}
check src/platform stamp/ cli/ horvane.h
check src/stamp cli/
check include platform/ stamp/ cli/
exit $bad
