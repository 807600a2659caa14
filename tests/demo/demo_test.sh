#!/usr/bin/env bash
# make demo as a newcomer reads it: it must go through, and its sentences
# (all but the --verbose details) must speak of tablets, keys and windows,
# never of the service's handles, text keys or raw numbers.
#
#   tests/demo/demo_test.sh SOURCE-ROOT BIN   (inside tools/with-wine-session)
set -uo pipefail
root="$(realpath "${1:?usage: demo_test.sh SOURCE-ROOT BIN}")"
bin="$(realpath "${2:?usage: demo_test.sh SOURCE-ROOT BIN}")"
out="$("$root/tools/wine-run" "$bin/DoskaryDemo.exe" 2>&1)"
rc=$?
echo "$out"
failures=0
check() {  # description, command...
  local what="$1"
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
check "the demo ends with 0" test "$rc" -eq 0
# What the service calls things inside: its handles, the language files'
# keys of the on-screen texts, window messages, hexadecimal numbers.
for word in 'handle' 'erasemode' 'penmode' 'WM_' '0x'; do
  check "no \"$word\" in what the demo says" bash -c '! grep -n -F -- "$1" <<<"$2"' _ "$word" "$out"
done
check "every firmware version is given as four numbers" \
  bash -c '! grep -n -i "firmware" <<<"$1" | grep -v -E "firmware [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+|not read"' _ "$out"
[ "$failures" -eq 0 ]
