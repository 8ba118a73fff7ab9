#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, checks what it installed,
# removes it and checks that nothing of it is left. Needs root, and a machine
# where mirvak is not installed otherwise.
#   tools/package-test.sh            (BUILD=build-package by default)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-package}

fail() {
  echo "package-test: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes the package"
tools/install-deps.sh
# dpkg-shlibdeps for the dependencies, man-db (and its groff) for the page.
tools/install-deps.sh dpkg-dev man-db
if dpkg-query -W -f='${Status}' mirvak 2>/dev/null | grep -q 'ok installed'; then
  fail "mirvak is installed already; remove it first (dpkg -r mirvak)"
fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVAK_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null
rm -f "$BUILD"/mirvak_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log" >&2; fail "cpack failed"; }
debs=("$BUILD"/mirvak_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single mirvak_*.deb"
deb=${debs[0]}

# The program reads terminfo entries itself and links the C++ run-time in:
# libc is all it needs.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" =~ ^libc6\ \(\>=\ [^\)]+\)$ ]] || fail "$deb depends on \"$depends\", not on libc6 alone"

# The regular files the package holds, as absolute paths.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t -v | awk '$1 ~ /^-/ {print $NF}' |
  sed 's|^\./|/|')
[ ${#files[@]} -gt 0 ] || fail "$deb holds no file"

removed=0
cleanup() {
  [ "$removed" -eq 1 ] || dpkg -r mirvak >/dev/null 2>&1 || true
}
trap cleanup EXIT

dpkg -i "$deb" >/dev/null
[ "$(command -v mirvak)" = /usr/bin/mirvak ] || fail "mirvak is not /usr/bin/mirvak on PATH"
page=$(man -w mirvak) || fail "man -w finds no page for mirvak"
[ "$page" = /usr/share/man/man1/mirvak.1 ] || fail "man -w gives $page"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
for file in "${files[@]}"; do
  [ -e "$file" ] || fail "$file was not installed"
done

dpkg -r mirvak >/dev/null
removed=1
if dpkg-query -W -f='${Status}' mirvak 2>/dev/null | grep -q 'ok installed'; then
  fail "dpkg still lists mirvak as installed"
fi
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is left after dpkg -r"
done
[ ! -e /usr/share/doc/mirvak ] || fail "/usr/share/doc/mirvak is left after dpkg -r"
! command -v mirvak >/dev/null || fail "mirvak is still on PATH after dpkg -r"

echo "package-test: $(basename "$deb") depends on libc6 alone, installs, shows its page without warnings and removes cleanly"
