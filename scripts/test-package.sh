#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the newest Debian package in BUILD (default build) into a scratch root with dpkg -x, as
# a clean system would get its files, and checks it: the files in their places, the declared
# dependencies, the desktop entry and the metainfo validated, no library missing, lintian with
# neither error nor warning, and sorvane-find run from there (its version is the package's, a
# search of a small tree).
set -euo pipefail
BUILD=${1:-build}
deb=$(ls -t "$BUILD"/sorvane_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package in $BUILD: run make package" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg -x "$deb" "$root"

app_id=example.sorvane.Sorvane
for f in usr/bin/sorvane usr/bin/sorvane-find usr/share/man/man1/sorvane-find.1.gz \
    usr/share/man/man1/sorvane.1.gz usr/share/doc/sorvane/copyright \
    usr/share/doc/sorvane/changelog.gz \
    usr/bin/sorvane-extract usr/share/man/man1/sorvane-extract.1.gz \
    usr/share/doc/sorvane/help.html usr/share/doc/sorvane/sorvane-window.png \
    usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/sorvane.png \
    usr/share/icons/hicolor/scalable/apps/sorvane.svg; do
    [ -f "$root/$f" ] || fail "$f is not in the package"
done

depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 qt6-translations-l10n fonts-noto-cjk libc6 \
    libpoppler-cpp0v5 libarchive13 libexpat1; do
    grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p"
done

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
    fail "metainfo (appstreamcli validate --no-net)"
for page in sorvane sorvane-find; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1" ||
        fail "manual page of $page"
done
grep -q '^License: GPL-3+$' "$root/usr/share/doc/sorvane/copyright" || fail "copyright: licence"
changelog_version=$(zcat "$root/usr/share/doc/sorvane/changelog.gz" | sed -n '1s/.*(\(.*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb --field "$deb" Version)" ] ||
    fail "the changelog's version $changelog_version is not the package's"
# Debian's checker: no error and no warning (it does not read the build tree's overrides: there
# are none).
if ! lintian --fail-on error,warning --no-override "$deb"; then
    fail "lintian found errors or warnings"
fi
for program in sorvane sorvane-find sorvane-extract; do
    if ldd "$root/usr/bin/$program" | grep 'not found'; then fail "$program lacks libraries"; fi
done

find_cmd=$root/usr/bin/sorvane-find
version=$("$find_cmd" --version) || fail "sorvane-find --version failed"
[ "$version" = "sorvane-find $(dpkg-deb --field "$deb" Version)" ] ||
    fail "sorvane-find --version says '$version'"

tree=$scratch/tree
mkdir -p "$tree/b/c"
printf '合同 2025\n' >"$tree/a.txt"
printf 'year 2025\n' >"$tree/b/c/d.TXT"
printf 'no year\n' >"$tree/b/e.txt"
printf '2025\n' >"$tree/b/f.md"
listed=$("$find_cmd" -p '*.txt' -k 2025 "$tree" | LC_ALL=C sort) || fail "search exit status $?"
expected=$(printf '%s\n' "$tree/a.txt" "$tree/b/c/d.TXT" | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "search listed: $listed"
# A document's text, read by the package's sorvane-extract beside sorvane-find.
python3 - "$tree/report.bin" <<'PYEOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/'
               'wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>合</w:t></w:r><w:r>'
               '<w:t>同 2025</w:t></w:r></w:p></w:body></w:document>')
PYEOF
listed=$("$find_cmd" -p '*.bin' -k '合同' "$tree") || fail "document search exit status $?"
[ "$listed" = "$tree/report.bin" ] || fail "document search listed: $listed"
status=0
"$find_cmd" "$tree/missing" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "a missing folder gave exit status $status"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of the package failed" >&2
    exit 1
fi
echo "The package unpacks, and $version runs from it."
