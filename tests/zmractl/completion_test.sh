#!/usr/bin/env bash
# completion_test.sh ZMRACTL
# The bash completion that zmractl prints, driven as bash drives it: for
# each case COMP_WORDS and COMP_CWORD are set, _zmractl runs, and COMPREPLY
# must hold the expected words (and not the unwanted ones). Then the zsh
# script loads in zsh and registers the same completion.
set -uo pipefail
zmractl="$1"
failures=0

# shellcheck disable=SC1090
source <("$zmractl" completion bash) || { echo "FAIL: the bash script does not load"; exit 1; }

# check "WORDS..." "WANTED..." ["UNWANTED..."]: the last word of WORDS is
# the one being completed ("" for a new word).
check() {
  local line="$1" wanted="$2" unwanted="${3:-}"
  read -ra COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zmractl
  local reply=" ${COMPREPLY[*]} " word
  for word in $wanted; do
    if [[ "$reply" != *" $word "* ]]; then
      echo "FAIL: '$line': no '$word' in:$reply"
      failures=$((failures + 1))
    fi
  done
  for word in $unwanted; do
    if [[ "$reply" == *" $word "* ]]; then
      echo "FAIL: '$line': '$word' should not be in:$reply"
      failures=$((failures + 1))
    fi
  done
}

check "zmractl " "list controls --sim --json -j --version"
check "zmractl --sim " "1 10 list controls --device"
check "zmractl --sim 2 " "list controls" "10"
check "zmractl --ver" "--version"
check "zmractl -s " "0 1 2"
check "zmractl --sensor-type " "0 1" "2"
check "zmractl --library " "" "list"
check "zmractl watch gain " "exposure accel" "+"
check "zmractl watch accel --" "--rate --count --device" "--watch"
check "zmractl accel --" "--watch --rate"
check "zmractl get gain,exp" "gain,exposure gain,exposure_absolute" "exposure"
check "zmractl get zoom_" "zoom_absolute"
check "zmractl set gain=2,pu.bri" "gain=2,pu.brightness="
check "zmractl serve --" "--port --bind --open --timeout"
check "zmractl controls --" "--all --device"
check "zmractl flash " "read write dump"
check "zmractl flash wr" "write" "read"
check "zmractl flash write --" "--verify"
check "zmractl gpio 1 + ae " "on off"
check "zmractl gpio " "1 2"
check "zmractl pu bright" "brightness"
check "zmractl ct " "zoom focus" "brightness"
check "zmractl completion " "bash zsh powershell"
check "zmractl exposure 20 + gain " "+" "exposure"

if ! command -v zsh >/dev/null; then
  echo "FAIL: zsh is not installed (scripts/lib.sh lists it)"
  failures=$((failures + 1))
else
  zsh_answer="$(zsh -f -c 'autoload -U compinit && compinit -u -D && source <("$1" completion zsh) &&
                  print -r -- "${_comps[zmractl]}"' zsh "$zmractl" 2>&1)"
  if [[ "$zsh_answer" != *_zmractl* ]]; then
    echo "FAIL: the zsh script did not register _zmractl: $zsh_answer"
    failures=$((failures + 1))
  fi
fi

powershell="$("$zmractl" completion powershell)"
for text in "Register-ArgumentCompleter -Native -CommandName zmractl" "'controls'" "'--json'" "'zoom_absolute'"; do
  if [[ "$powershell" != *"$text"* ]]; then
    echo "FAIL: the PowerShell script lacks $text"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: every case answered"
