#!/usr/bin/env bash
# Writes the package's changelog in the Debian format, made from CHANGELOG.md:
#   packaging/changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT
# Each "## VERSION (YYYY-MM-DD)" heading starts an entry, its "- " items become
# "  * " items and their lines indented by two blanks follow them. Fails, and
# writes nothing, when the newest entry is not VERSION, when a line inside an
# entry is none of these, or when a line comes out longer than 80 columns.
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT" >&2; exit 2; }
source_file=$1 package=$2 version=$3 maintainer=$4 output=$5

fail() {
  echo "$source_file:$line_number: $*" >&2
  exit 1
}

entries=0
line_number=0
in_entry=0
trailer=
text=
emit() {
  [ ${#1} -le 80 ] || fail "longer than 80 columns in the Debian changelog"
  text+="$1"$'\n'
}
end_entry() {
  [ "$in_entry" -eq 1 ] || return 0
  emit ""
  emit "$trailer"
}

while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  if [[ "$line" =~ ^##\ ([^ ]+)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)$ ]]; then
    release=${BASH_REMATCH[1]}
    date=$(date -u -R -d "${BASH_REMATCH[2]}") || fail "not a date: ${BASH_REMATCH[2]}"
    if [ "$entries" -eq 0 ] && [ "$release" != "$version" ]; then
      fail "the newest entry is $release, the package is $version"
    fi
    end_entry
    [ "$entries" -eq 0 ] || emit ""
    emit "$package ($release) unstable; urgency=medium"
    emit ""
    trailer=" -- $maintainer  $date"
    entries=$((entries + 1))
    in_entry=1
  elif [ "$in_entry" -eq 0 ] || [ -z "$line" ]; then
    continue
  elif [[ "$line" =~ ^-\ (.+)$ ]]; then
    emit "  * ${BASH_REMATCH[1]}"
  elif [[ "$line" =~ ^\ \ ([^ ].*)$ ]]; then
    emit "    ${BASH_REMATCH[1]}"
  else
    fail "neither a \"- \" item nor its continuation: $line"
  fi
done <"$source_file"
end_entry

[ "$entries" -gt 0 ] || { line_number=0; fail "no \"## VERSION (YYYY-MM-DD)\" entry"; }
printf '%s' "$text" >"$output"
