#!/usr/bin/env bash
# desktop_files.sh PACKAGING_DIR
#
# The desktop files the build wrote for installation (PACKAGING_DIR, the
# build's packaging/ folder), laid out as they are installed below share/:
# the desktop entry passes desktop-file-validate, the AppStream metainfo and
# the tree pass appstreamcli validate-tree without the network, and every
# icon of the theme is square at the size its folder names.
#
# Exit status: 0 on success, 1 on a failure, 77 when a validator is missing
# (a skip for ctest).
set -uo pipefail

dir="$(cd "${1:?PACKAGING_DIR}" && pwd)"
for tool in desktop-file-validate appstreamcli /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
done
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$tree/share/applications" "$tree/share/metainfo"
desktop=("$dir"/*.desktop)
metainfo=("$dir"/*.metainfo.xml)
(( ${#desktop[@]} == 1 )) && [[ -f "${desktop[0]}" ]] || fail "not one desktop entry in $dir"
(( ${#metainfo[@]} == 1 )) && [[ -f "${metainfo[0]}" ]] || fail "not one metainfo file in $dir"
cp "${desktop[0]}" "$tree/share/applications/"
cp "${metainfo[0]}" "$tree/share/metainfo/"
cp -r "$dir/icons" "$tree/share/icons"

desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"

id="$(basename "${desktop[0]}" .desktop)"
grep -qx "Icon=$id" "${desktop[0]}" || fail "the entry's icon is not $id"
grep -qx "Categories=Game;CardGame;" "${desktop[0]}" || fail "the entry's categories"
grep -q '^Comment\[zh_CN\]=' "${desktop[0]}" || fail "no Chinese comment"
grep -qF "<id>$id</id>" "${metainfo[0]}" || fail "the metainfo's id is not $id"
grep -q '<screenshot type="default">' "${metainfo[0]}" || fail "no screenshot in the metainfo"
/usr/bin/python3 - "$tree/share/icons/hicolor" "$id" <<'PY' || fail "icons"
import pathlib, struct, sys
theme, name = pathlib.Path(sys.argv[1]), sys.argv[2]
sizes = []
for folder in sorted(theme.iterdir()):
    n = int(folder.name.split("x")[0])
    data = (folder / "apps" / (name + ".png")).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", folder
    w, h = struct.unpack(">II", data[16:24])
    assert folder.name == f"{n}x{n}" and (w, h) == (n, n), (folder, w, h)
    sizes.append(n)
for needed in (16, 32, 48, 64, 128, 256):
    assert needed in sizes, f"no {needed}x{needed} icon"
print("icons:", " ".join(map(str, sorted(sizes))))
PY
echo "OK"
