#!/bin/sh
# Runs one cross-built Windows program under Wine: the emulator through
# which ctest starts the Windows suites.
#
# Wine starts its server and background services (services.exe,
# explorer.exe, ...) with the first program of a prefix, and they inherit
# that program's output. Started from here, apart from the program and with
# their output going nowhere, they neither hold the test runner's pipes
# open nor start again for every test: the server stays up for 30 seconds
# after the last program ends.
export WINEDEBUG="${WINEDEBUG:--all}"
wineserver -p30 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
