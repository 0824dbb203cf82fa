#!/usr/bin/env bash
# Every GoogleTest program in the build lists readable names: no value shown
# as raw bytes ("N-byte object <..>", which holds pointers and so changes from
# build to build), one line per test, and no full test name twice across the
# programs (ctest names them by suite and test alone).
#   check_test_names.sh BUILD_DIR
set -euo pipefail
build=$1
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT

programs=0
while IFS= read -r program; do
  # Suite lines end with '.', test lines are indented; the comment after '#'
  # shows the parameter's printed value.
  "$program" --gtest_list_tests | awk -v prog="$(basename "$program")" '
    /^[^ ]/ { suite = $1; next }
    { sub(/^ +/, ""); print prog "\t" suite $0 }' >> "$listing"
  programs=$((programs + 1))
done < <(find "$build" -type f -name '*_tests' -perm -u+x | sort)

[ "$programs" -gt 0 ] || { echo "no test programs found below $build" >&2; exit 1; }
status=0
if grep -F 'byte object' "$listing"; then
  echo "FAIL: the parameters above print as raw bytes: give their case type a PrintTo" >&2
  status=1
fi
# A parameter printed over several lines shows up as lines that are no name.
odd=$(cut -f2 "$listing" | sed 's/  # .*//' | grep -v '^[A-Za-z0-9_]*/*[A-Za-z0-9_]*\.[A-Za-z0-9_]*/*[A-Za-z0-9_]*$' || true)
if [ -n "$odd" ]; then
  printf '%s\n' "$odd"
  echo "FAIL: the listing lines above are no test names (a value printed over several lines?)" >&2
  status=1
fi
duplicates=$(cut -f2 "$listing" | sed 's/  # .*//' | sort | uniq -d)
if [ -n "$duplicates" ]; then
  printf '%s\n' "$duplicates"
  echo "FAIL: the test names above occur more than once" >&2
  status=1
fi
echo "$programs programs, $(wc -l < "$listing") tests listed"
exit $status
