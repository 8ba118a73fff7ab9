#!/usr/bin/env bash
# Builds the Debian packages (mirvak and mirvak-dbgsym), checks them with
# lintian, installs them with dpkg, checks what they installed and that the
# place of a failure report of the installed, stripped program resolves to a
# source line with the debug package, removes them and checks that nothing of
# them is left. Needs root, and a machine where mirvak is not installed
# otherwise.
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
# dpkg-shlibdeps for the dependencies, file for cpack, man-db (and its groff)
# for the page, lintian for the packages.
tools/install-deps.sh dpkg-dev file man-db lintian
for package in mirvak mirvak-dbgsym; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    fail "$package is installed already; remove it first (dpkg -r $package)"
  fi
done

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVAK_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null
rm -f "$BUILD"/mirvak_*.deb "$BUILD"/mirvak-dbgsym_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log" >&2; fail "cpack failed"; }
single_deb() {
  local found=("$BUILD"/"$1"_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "cpack made no single $1_*.deb"
  echo "${found[0]}"
}
deb=$(single_deb mirvak)
dbgsym_deb=$(single_deb mirvak-dbgsym)
version=$(dpkg-deb -f "$deb" Version)

# lintian prints nothing for either package: no error, warning or other tag
# at its default level. As root it adds a notice of its own, which is dropped.
lintian_output=$(lintian --fail-on error,warning "$deb" "$dbgsym_deb" 2>&1) ||
  fail "lintian fails the packages: $lintian_output"
lintian_output=$(grep -v -x 'running with root privileges is not recommended!' <<<"$lintian_output" || true)
[ -z "$lintian_output" ] || fail "lintian on the packages: $lintian_output"

# The program needs only the shared libraries it links, as dpkg-shlibdeps
# reports them: libc, the C++ run-time and libtinfo.
depends=$(dpkg-deb -f "$deb" Depends)
libc6=0
IFS=',' read -r -a dependencies <<<"$depends"
for dependency in "${dependencies[@]}"; do
  dependency=${dependency# }
  [[ "$dependency" =~ ^(libc6|libstdc\+\+6|libgcc-s1|libtinfo6)\ \(\>=\ [^\)]+\)$ ]] ||
    fail "$deb depends on \"$dependency\", not one of the libraries it links (Depends: $depends)"
  [ "${BASH_REMATCH[1]}" != libc6 ] || libc6=1
done
[ "$libc6" -eq 1 ] || fail "$deb does not depend on libc6 (Depends: $depends)"
dbgsym_depends=$(dpkg-deb -f "$dbgsym_deb" Depends)
[ "$dbgsym_depends" = "mirvak (= $version)" ] ||
  fail "$dbgsym_deb depends on \"$dbgsym_depends\", not on mirvak (= $version)"

# The changelog is in the Debian format and its newest entry is this version.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/share/doc/mirvak/changelog.gz |
  gzip -d | dpkg-parsechangelog -l - -S Version) || fail "changelog.gz is not a Debian changelog"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is $changelog_version, the package is $version"

# The files and symbolic links the packages hold, as absolute paths.
package_files() {
  dpkg-deb --fsys-tarfile "$1" | tar -t -v | awk '$1 ~ /^[-l]/ {print $6}' | sed 's|^\./|/|'
}
mapfile -t files < <(package_files "$deb"; package_files "$dbgsym_deb")
[ ${#files[@]} -gt 0 ] || fail "the packages hold no file"

removed=0
work=$(mktemp -d)
cleanup() {
  [ "$removed" -eq 1 ] || dpkg -r mirvak-dbgsym mirvak >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

dpkg -i "$deb" "$dbgsym_deb" >/dev/null
[ "$(command -v mirvak)" = /usr/bin/mirvak ] || fail "mirvak is not /usr/bin/mirvak on PATH"
page=$(man -w mirvak) || fail "man -w finds no page for mirvak"
[ "$page" = /usr/share/man/man1/mirvak.1.gz ] || fail "man -w gives $page"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
for file in "${files[@]}"; do
  [ -e "$file" ] || fail "$file was not installed"
done

# The installed program is stripped, and its build id names the debug file.
build_id=$(readelf --notes /usr/bin/mirvak | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "/usr/bin/mirvak has no build id"
debug_file=/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
[ -f "$debug_file" ] || fail "no debug file $debug_file for /usr/bin/mirvak"
[ -z "$(readelf --sections /usr/bin/mirvak | grep -E ' \.(symtab|debug_[a-z]+) ')" ] ||
  fail "/usr/bin/mirvak keeps symbols or debug information"

# A RENEGADE.DAT one byte shorter than its record: failure 100 with a place,
# which the debug file turns into the same source line as the unstripped
# program of the build does, then the line that names the file.
printf 'Sysop\r\n[SysOp]\r\n' >"$work/mirvak.cfg"
head -c 9470 /dev/zero >"$work/RENEGADE.DAT"
status=0
(cd "$work" && /usr/bin/mirvak </dev/null >/dev/null 2>report) || status=$?
report=$(head -n 1 "$work/report")
explained=$(tail -n +2 "$work/report")
[ "$status" -eq 100 ] || fail "the installed mirvak exits with $status on a short RENEGADE.DAT, not 100: $report"
[ "$explained" = "mirvak: reading RENEGADE.DAT ($work/RENEGADE.DAT): a partial record at its end" ] ||
  fail "no line naming RENEGADE.DAT after the report: $explained"
[[ "$report" =~ ^Runtime\ error\ 100\ at\ ([0-9A-F]{8})\ TID=1\.$'\r'$ ]] ||
  fail "no failure report with a place from the installed mirvak: $report"
place=0x${BASH_REMATCH[1]}
# The check is inlined where it stands: the last line is its source line.
line=$(addr2line -i -e "$debug_file" "$place" | tail -n 1)
[[ "$line" =~ /src/[a-z_/]+\.cpp:[1-9][0-9]*$ ]] ||
  fail "addr2line -i -e $debug_file $place gives \"$line\", no source line"
[ "$line" = "$(addr2line -i -e "$BUILD/mirvak" "$place" | tail -n 1)" ] ||
  fail "addr2line -i -e $debug_file $place gives $line, the build's program another line"
[ "$(addr2line -i -e /usr/bin/mirvak "$place" | tail -n 1)" = "$line" ] ||
  fail "addr2line -i -e /usr/bin/mirvak $place does not find $debug_file by the build id"

dpkg -r mirvak-dbgsym mirvak >/dev/null
removed=1
for package in mirvak mirvak-dbgsym; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    fail "dpkg still lists $package as installed"
  fi
done
for file in "${files[@]}"; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after dpkg -r"
done
[ ! -e /usr/share/doc/mirvak ] || fail "/usr/share/doc/mirvak is left after dpkg -r"
! command -v mirvak >/dev/null || fail "mirvak is still on PATH after dpkg -r"

echo "package-test: $(basename "$deb") (depends on $depends) and $(basename "$dbgsym_deb") pass lintian," \
  "install, show the page without warnings, resolve a failure's place to $line, and remove cleanly"
