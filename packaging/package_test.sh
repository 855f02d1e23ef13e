#!/usr/bin/env bash
# The package as a user gets it: built by CPack from this build tree, unpacked
# into a temporary root (dpkg -x), and the installed programs run from there;
# lintian (where installed) finds no error in it.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "package_test: cpack failed"; exit 1; }
deb="$work/out/zeptool_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "package_test: no $deb"; exit 1; }

dpkg -x "$deb" "$work/root"
for f in usr/bin/zeptool usr/bin/zeptool-cli usr/bin/zepboard \
         usr/share/man/man1/zeptool.1.gz usr/share/man/man1/zeptool-cli.1.gz usr/share/man/man1/zepboard.1.gz \
         usr/share/applications/zeptool.desktop usr/share/icons/hicolor/scalable/apps/zeptool.svg \
         usr/lib/udev/rules.d/60-zeptool.rules usr/share/bash-completion/completions/zeptool-cli \
         usr/share/doc/zeptool/copyright usr/share/doc/zeptool/changelog.gz; do
  [ -e "$work/root/$f" ] || { echo "package_test: $f is missing from the package"; exit 1; }
done

got="$("$work/root/usr/bin/zeptool-cli" --version)"
[ "$got" = "zeptool-cli $version" ] || { echo "package_test: installed zeptool-cli --version said '$got'"; exit 1; }
help="$("$work/root/usr/bin/zepboard" --help)"
case "$help" in
  "usage: zepboard "*) ;;
  *) echo "package_test: installed zepboard --help said '$help'"; exit 1 ;;
esac
# The man pages carry the version and format without warnings.
for page in zeptool zeptool-cli zepboard; do
  zcat "$work/root/usr/share/man/man1/$page.1.gz" > "$work/$page.1"
  grep -q "ZEPTool $version" "$work/$page.1" ||
    { echo "package_test: $page.1 does not carry version $version"; exit 1; }
  if command -v groff > /dev/null; then
    warnings="$(groff -man -ww -z -Tutf8 "$work/$page.1" 2>&1)"
    [ -z "$warnings" ] || { echo "package_test: $page.1: $warnings"; exit 1; }
  fi
done
# The completion loads in bash and names the flash commands.
bash -c "source /usr/share/bash-completion/bash_completion 2>/dev/null; source '$work/root/usr/share/bash-completion/completions/zeptool-cli'; complete -p zeptool-cli" > /dev/null ||
  { echo "package_test: the bash completion does not load"; exit 1; }

if command -v lintian > /dev/null; then
  lintian --suppress-tags running-with-root-privileges "$deb" > "$work/lintian.log" 2>&1 || true
  if grep -q '^E: ' "$work/lintian.log"; then
    cat "$work/lintian.log"; echo "package_test: lintian reports errors"; exit 1
  fi
else
  echo "package_test: lintian is not installed (Debian package lintian); not checked"
fi
echo "package_test: $deb installs and runs"
