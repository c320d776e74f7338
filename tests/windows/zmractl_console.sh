#!/bin/sh
# zmractl_console.sh ZMRACTL WINE_RUN
# What zmractl.exe's "→" looks like where it goes. In Wine's console (a
# terminal, which `script` gives it, showing UTF-8) it must show as "→",
# not as the bytes of "→" read in another code page ("â†’"); the code page
# the console had before is back when zmractl has ended. A pipe and a file
# get the UTF-8 bytes unchanged.
set -eu
cd "$(dirname "$1")"
zmractl="$(basename "$1")"
wine_run="$2"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
arrow="$(printf '\342\206\222')"
garbled="$(printf '\303\242')"  # the first byte of "→" read as Windows-1252 or 437, in UTF-8

# The console may draw blanks as cursor moves: without its escape
# sequences, and without blanks, the words run together.
shown="$(LANG=C.UTF-8 script -qec "sh '$wine_run' cmd /c '$zmractl --sim gain 2 & chcp'" /dev/null |
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r')"
echo "console: $shown"
compact="$(printf '%s' "$shown" | tr -d ' ')"
case "$compact" in *"$garbled"*) fail "the console shows the arrow garbled" ;; esac
case "$compact" in *"set2${arrow}cameraholds1.9375"*) ;; *) fail "the console does not show the arrow" ;; esac
case "$compact" in *"page:65001"*) fail "the console is left in UTF-8" ;; esac

piped="$(sh "$wine_run" "$zmractl" --sim gain 2 | od -An -tx1 | tr -d ' \n')"
echo "pipe: $piped"
case "$piped" in *"3220e2869220"*) ;; *) fail "a pipe did not get the UTF-8 arrow" ;; esac
file="$(mktemp "${TMPDIR:-/tmp}/zmra-console.XXXXXX")"
trap 'rm -f "$file"' EXIT
sh "$wine_run" "$zmractl" --sim gain 2 >"$file"
grep -q "set 2 $arrow camera holds" "$file" || fail "a file did not get the UTF-8 arrow"
echo "the console shows the arrow; pipes and files get UTF-8"
