#!/usr/bin/env bash
# Makes sure Debian packages are installed: those named on the command line,
# or without arguments those the build and the tests need. As root it
# installs what is missing; otherwise it prints the one command to run.
#   tools/install-deps.sh                  the build and the tests
#   tools/install-deps.sh strace valgrind  anything else
set -euo pipefail

if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libvterm-dev ncurses-term dosbox)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
