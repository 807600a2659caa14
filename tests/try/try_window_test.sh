#!/usr/bin/env bash
# The README's first look at the settings window, run as a newcomer would:
# tools/try-service --window with a language, a stroke of the simulated pen,
# a switch to another language. The window must show each language's texts,
# the service must map the stroke, and a picture of each must be saved.
#
#   tests/try/try_window_test.sh SOURCE-ROOT BIN   (inside tools/with-wine-session)
set -uo pipefail
root="$(realpath "${1:?usage: try_window_test.sh SOURCE-ROOT BIN}")"
bin="$(realpath "${2:?usage: try_window_test.sh SOURCE-ROOT BIN}")"
shots="$root/build/screenshots"
mkdir -p "$shots"
marker="$(mktemp "$root/build/try-test.XXXXXX")"
trap 'rm -f "$marker"' EXIT
sleep 1  # the pictures must be newer than the marker

out="$(printf '%s\n' 'stroke studio_m 4000 4000 28000 16000' 'language german' 'quit' |
       DOSKARY_BIN="$bin" "$root/tools/try-service" --window Russian 2>&1)"
rc=$?
echo "$out"

failures=0
check() {  # description, command...
  local what="$1"
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
has() { grep -qF -- "$1" <<<"$out"; }
check "try-service ends with 0" test "$rc" -eq 0
check "the settings window opens in Russian" has 'The settings window "Планшет Corvex" shows its tabs Перо, Проекция, Функции, Сведения.'
check "the stroke is mapped with the pen down" grep -qE 'service: pen handle=[0-9]+ status=0xA1 .* pressure=4000' <<<"$out"
check "the tablet is asked for its mode once, not for every sample" \
  test "$(grep -c 'service: command handle=[0-9]* 09 01' <<<"$out")" -le 1
check "the window opens again in German" has 'The settings window "Corvex Tablett" shows its tabs Stift, Zuordnung, Funktionen, Info.'
for language in Russian German; do
  check "the picture of the $language window is saved" test "$shots/try-$language.png" -nt "$marker"
done
[ "$failures" -eq 0 ]
