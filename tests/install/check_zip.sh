#!/usr/bin/env bash
# check_zip.sh CPACK_CONFIG SYSTEM_NAME VERSION TOOLCHAIN_FILE GENERATOR
# The SDK archive of one Windows DLL, packed with CPack from the build as
# scripts/package packs it: the files a host needs, in the layout of the
# build's sdk/ folder, nothing of the build or its tests. Unpacked anywhere:
# the archived zmractl.exe, run under Wine, loads the archived DLL and reads
# its version resource; and a host built with find_package against the
# unpacked SDK (its CMake package and import library) runs under Wine.
set -euo pipefail
config="$1"
system="$2"
version="$3"
toolchain="$4"
generator="$5"
here="$(cd "$(dirname "$0")" && pwd)"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/zmra-zip.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cpack --config "$config" -G ZIP -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
zip=("$work/packages/zMRAEAWBCtrl-$version-$system.zip")
[ -f "${zip[0]}" ] || fail "no zMRAEAWBCtrl-$version-$system.zip: $(ls "$work/packages")"
top="$(basename "${zip[0]}" .zip)"

entries="$(cd "$work" && cmake -E tar tf "${zip[0]}")"
for file in \
    bin/zMRAEAWBCtrl.dll bin/zmractl.exe bin/zmra_sim_server.dll \
    lib/libzMRAEAWBCtrl.dll.a lib/zMRAEAWBCtrl.lib lib/zMRAEAWBCtrl.def \
    include/zMRAEAWBCtrl.h include/zMRAEAWBCtrl_config.h \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfig.cmake \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfigVersion.cmake \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets.cmake \
    README.md CHANGELOG.md; do
  grep -qxF "$top/$file" <<<"$entries" || fail "${zip[0]##*/} lacks $top/$file"
done
if grep -Eiq '_test\.exe$|gtest|gmock|win_.*\.exe$|\.pc$' <<<"$entries"; then
  fail "holds build or test files: $(grep -Ei '_test\.exe$|gtest|gmock|win_.*\.exe$|\.pc$' <<<"$entries" | tr '\n' ' ')"
fi

(cd "$work" && cmake -E tar xf "${zip[0]}")
# 32-bit: the decorated names; 64-bit: the plain ones.
if [ "$system" = win32 ]; then
  grep -q '_zMRAEAWB_EnumDevice@4' "$work/$top/lib/zMRAEAWBCtrl.def" || fail "the .def is not the 32-bit one"
else
  grep -qx '    zMRAEAWB_EnumDevice' "$work/$top/lib/zMRAEAWBCtrl.def" || fail "the .def is not the 64-bit one"
fi
versions="$(sh "$here/../../cmake/wine-run.sh" "$work/$top/bin/zmractl.exe" --version | tr -d '\r')" ||
  fail "the archived zmractl.exe --version failed: $versions"
echo "$versions"
grep -qx "zMRAEAWBCtrl $version (.*zMRAEAWBCtrl.dll)" <<<"$versions" ||
  fail "the archived zmractl.exe did not read the archived DLL's version resource"

# The README's find_package host, cross-built against the unpacked SDK. It
# sees whatever cameras the prefix lists at the time. (A cross toolchain
# searches packages in its sysroot only, so the package folder is named.)
sdk="$work/$top"
cmake -S "$here/host" -B "$work/host" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DzMRAEAWBCtrl_DIR="$sdk/lib/cmake/zMRAEAWBCtrl" >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "configuring the host"; }
cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "building the host"; }
cp "$sdk/bin/zMRAEAWBCtrl.dll" "$work/host/"
output="$(cd "$work/host" && sh "$here/../../cmake/wine-run.sh" ./host.exe | tr -d '\r')" ||
  fail "the host built against the SDK failed: $output"
echo "$output"
grep -Eq '^EnumDevice: 0, [0-9]+ camera\(s\)$' <<<"$output" || fail "the host did not enumerate"
echo "${zip[0]##*/}: the expected files, and a host builds and runs against them"
