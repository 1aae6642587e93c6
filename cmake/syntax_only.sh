#!/bin/sh
# Compiler launcher of the header self-check: runs the compile command with
# -fsyntax-only (the front end and its warnings, no code) and then touches
# the object file the command names, so the build sees the unit as done.
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
if [ -n "$out" ]; then : > "$out"; fi
