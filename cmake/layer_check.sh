#!/bin/sh
# The include order between the sub-folders of a module.
#   layer_check.sh ROOT STAMP LAYER...
# ROOT is the module's folder (its name is the include prefix, as in
# "ROOT_NAME/LAYER/header.h"), the LAYERs its sub-folders from the bottom up.
# A file of a sub-folder may include headers of its own sub-folder and of the
# ones below it. Every offending include is reported as FILE:LINE; with none,
# STAMP is written.
root=${1%/}
stamp=$2
shift 2
[ -d "$root" ] && [ $# -gt 0 ] || { echo "usage: layer_check.sh ROOT STAMP LAYER..." >&2; exit 2; }
rm -f "$stamp"
files=$(find "$root" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)
[ -n "$files" ] || { : > "$stamp"; exit 0; }
# shellcheck disable=SC2086  # the file names have no blanks
awk -v root="$root" -v order="$*" '
BEGIN {
    module = root; sub(/.*\//, "", module)
    n = split(order, layers, " ")
    for (i = 1; i <= n; ++i) rank[layers[i]] = i
    bad = 0
}
FNR == 1 {
    from = substr(FILENAME, length(root) + 2); sub(/\/.*/, "", from)
    if (!(from in rank) && !(from in unlisted)) {
        unlisted[from] = 1
        printf "%s/%s: error: the folder %s/ is not in the layer order of %s\n", root, from, from, module > "/dev/stderr"
        bad = 1
    }
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
    line = $0
    if (!match(line, "\"" module "/[^/\"]+/[^\"]+\"")) next
    header = substr(line, RSTART + 1, RLENGTH - 2)
    to = substr(header, length(module) + 2); sub(/\/.*/, "", to)
    if (to == from || !(from in rank)) next
    if (!(to in rank)) {
        printf "%s:%d: error: %s/ includes \"%s\" of %s/, which is not in the layer order of %s\n", FILENAME, FNR, from, header, to, module > "/dev/stderr"
        bad = 1
    } else if (rank[to] > rank[from]) {
        printf "%s:%d: error: %s/ includes \"%s\" of %s/, which is above %s/ in the layer order of %s\n", FILENAME, FNR, from, header, to, from, module > "/dev/stderr"
        bad = 1
    }
}
END {
    if (!bad) exit 0
    printf "%s: the layer order, bottom to top: %s\n", module, order > "/dev/stderr"
    exit 1
}' $files || exit 1
: > "$stamp"
