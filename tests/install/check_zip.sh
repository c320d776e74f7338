#!/usr/bin/env bash
# check_zip.sh CPACK_CONFIG SYSTEM_NAME VERSION TOOLCHAIN_FILE GENERATOR OBJDUMP
# The SDK archive of one Windows DLL, packed with CPack from the build as
# scripts/package packs it: the files a host needs, in the layout of the
# build's sdk/ folder, nothing of the build or its tests. What it ships is
# the optimised build: its CMake package holds the Release configuration
# alone, its binaries carry no symbols or debug sections, and the DLL's
# export table is exactly that of the .def. The Python wheel carries the
# same DLLs. Unpacked anywhere: the archived zmractl.exe, run under Wine,
# loads the archived DLL and reads its version resource; and a host built
# with find_package against the unpacked SDK (its CMake package and import
# library) runs under Wine.
set -euo pipefail
config="$1"
system="$2"
version="$3"
toolchain="$4"
generator="$5"
objdump="$6"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$here/../.."
if [ "$system" = win32 ]; then wheel_platform=win32; else wheel_platform=win_amd64; fi
wheel="python/zmra-$version-py3-none-$wheel_platform.whl"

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
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets-release.cmake \
    "$wheel" README.md CHANGELOG.md; do
  grep -qxF "$top/$file" <<<"$entries" || fail "${zip[0]##*/} lacks $top/$file"
done
if grep -Eiq '_test\.exe$|gtest|gmock|win_.*\.exe$|\.pc$' <<<"$entries"; then
  fail "holds build or test files: $(grep -Ei '_test\.exe$|gtest|gmock|win_.*\.exe$|\.pc$' <<<"$entries" | tr '\n' ' ')"
fi

configurations="$(grep -E "^$top/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets-.*\.cmake$" <<<"$entries")"
[ "$configurations" = "$top/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets-release.cmake" ] ||
  fail "the CMake package holds other configurations than Release: $(tr '\n' ' ' <<<"$configurations")"

(cd "$work" && cmake -E tar xf "${zip[0]}")
sdk="$work/$top"
grep -q 'IMPORTED_CONFIGURATIONS RELEASE)$' "$sdk/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets-release.cmake" ||
  fail "the CMake package's target is not of the Release configuration"

# Stripped: no symbol table (objdump's HAS_SYMS) and no debug sections.
for binary in bin/zMRAEAWBCtrl.dll bin/zmra_sim_server.dll bin/zmractl.exe; do
  header="$("$objdump" -f -h "$sdk/$binary")"
  ! grep -q HAS_SYMS <<<"$header" || fail "$binary has a symbol table"
  ! grep -q '\.debug' <<<"$header" || fail "$binary has debug sections"
done

# The export table: exactly the .def's names, decorated on 32-bit Windows,
# plain on 64-bit; and the shipped .def says the same.
if [ "$system" = win32 ]; then
  expected="$(sed -n 's/^ *[A-Za-z_0-9]*@[0-9]* *== *\([^ ]*\).*/\1/p' "$repo/src/api/zMRAEAWBCtrl.def" | sort)"
  grep -q '_zMRAEAWB_EnumDevice@4' "$sdk/lib/zMRAEAWBCtrl.def" || fail "the .def is not the 32-bit one"
else
  expected="$(sed -n 's/^ *\([A-Za-z_0-9]*\)@[0-9]* *==.*/\1/p' "$repo/src/api/zMRAEAWBCtrl.def" | sort)"
  grep -qx '    zMRAEAWB_EnumDevice' "$sdk/lib/zMRAEAWBCtrl.def" || fail "the .def is not the 64-bit one"
fi
exported="$("$objdump" -p "$sdk/bin/zMRAEAWBCtrl.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)"
[ "$(wc -l <<<"$expected")" -eq 25 ] || fail "the .def does not list 25 exports"
[ "$exported" = "$expected" ] ||
  fail "the archived DLL's export table differs from the .def: $(diff <(echo "$expected") <(echo "$exported") | tr '\n' ' ')"

# The wheel: the package with the archived DLLs in its bundled folder, byte
# for byte, tagged for this platform and not pure.
mkdir "$work/wheel"
(cd "$work/wheel" && cmake -E tar xf "$sdk/$wheel")
for file in zmra/__init__.py zmra/_library.py zmra/_simulated.py zmra/py.typed zmra/result_words.txt; do
  [ -f "$work/wheel/$file" ] || fail "the wheel lacks $file"
done
for dll in zMRAEAWBCtrl.dll zmra_sim_server.dll; do
  cmp -s "$work/wheel/zmra/bundled/$dll" "$sdk/bin/$dll" || fail "the wheel's $dll is not the archived one"
done
! find "$work/wheel" -name '*.so*' | grep -q . || fail "the wheel carries a Linux library"
metadata="$work/wheel/zmra-$version.dist-info/WHEEL"
grep -qx "Tag: py3-none-$wheel_platform" "$metadata" || fail "the wheel is not tagged py3-none-$wheel_platform"
grep -qx "Root-Is-Purelib: false" "$metadata" || fail "the wheel says it is pure"
versions="$(sh "$here/../../cmake/wine-run.sh" "$work/$top/bin/zmractl.exe" --version | tr -d '\r')" ||
  fail "the archived zmractl.exe --version failed: $versions"
echo "$versions"
grep -qx "zMRAEAWBCtrl $version (.*zMRAEAWBCtrl.dll)" <<<"$versions" ||
  fail "the archived zmractl.exe did not read the archived DLL's version resource"

# The README's find_package host, cross-built against the unpacked SDK. It
# sees whatever cameras the prefix lists at the time. (A cross toolchain
# searches packages in its sysroot only, so the package folder is named.)
cmake -S "$here/host" -B "$work/host" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DzMRAEAWBCtrl_DIR="$sdk/lib/cmake/zMRAEAWBCtrl" >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "configuring the host"; }
cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "building the host"; }
cp "$sdk/bin/zMRAEAWBCtrl.dll" "$work/host/"
output="$(cd "$work/host" && sh "$here/../../cmake/wine-run.sh" ./host.exe | tr -d '\r')" ||
  fail "the host built against the SDK failed: $output"
echo "$output"
grep -Eq '^EnumDevice: 0, [0-9]+ camera\(s\)$' <<<"$output" || fail "the host did not enumerate"
echo "${zip[0]##*/}: the expected files, and a host builds and runs against them"
