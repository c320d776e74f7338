#!/usr/bin/env bash
# install_and_consume.sh BUILD_DIR GENERATOR C_COMPILER VERSION [C_FLAGS]
#
# Installs BUILD_DIR into a temporary prefix as a user would, then checks
# what a user meets there:
#   - the installed files, the versioned library and its $ORIGIN RUNPATH;
#   - a CMake host using find_package(zMRAEAWBCtrl), run with ZMRA_SIM=1;
#   - a C host compiled with cc and pkg-config, run with ZMRA_SIM=1;
#   - the README's compile-by-hand lines, run as they stand;
#   - the installed zmractl, after the whole prefix has been moved, so that
#     nothing resolves through a build-tree or install-time path.
# C_FLAGS go to both hosts (the sanitizer build passes its own).
set -euo pipefail

build="$1"
generator="$2"
cc="$3"
version="$4"
cflags="${5:-}"
major="${version%%.*}"
version_pattern="${version//./\\.}"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/zmra-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The README installs into $HOME/.local.
prefix="$work/home/.local"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_lines NAME OUTPUT REGEX...: each REGEX matches a line of OUTPUT.
expect_lines() {
  local name="$1" output="$2"
  shift 2
  echo "$output" | sed "s/^/  $name: /"
  local expected
  for expected in "$@"; do
    grep -Eq "$expected" <<<"$output" || fail "$name: no line matches /$expected/"
  done
}

# expect_output NAME COMMAND... -- REGEX...: runs COMMAND with one simulated
# camera; it succeeds and each REGEX matches a line of its output.
expect_output() {
  local name="$1"
  shift
  local command=()
  while [ "$1" != -- ]; do
    command+=("$1")
    shift
  done
  shift
  local output
  output="$(ZMRA_SIM=1 "${command[@]}" 2>&1)" || fail "$name exited with $?: $output"
  expect_lines "$name" "$output" "$@"
}

# What the host prints when ZMRA_SIM=1 gave it one camera to read.
one_camera=("^EnumDevice: 0, 1 camera\(s\)$" "^SelectDevice\(0\): 0$" "^GetExposureTime: 0$")

echo "== install $build into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== installed files"
for file in \
    include/zMRAEAWBCtrl.h include/zMRAEAWBCtrl_config.h \
    "lib/libzMRAEAWBCtrl.so.$version" lib/zMRAEAWBCtrl/libzmra_platform.so \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfig.cmake \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfigVersion.cmake \
    lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets.cmake \
    lib/pkgconfig/zMRAEAWBCtrl.pc bin/zmractl share/man/man1/zmractl.1.gz \
    share/doc/zMRAEAWBCtrl/README.md share/doc/zMRAEAWBCtrl/CHANGELOG.md share/doc/zMRAEAWBCtrl/LICENSE; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ "$(readlink "$prefix/lib/libzMRAEAWBCtrl.so.$major")" = "libzMRAEAWBCtrl.so.$version" ] ||
  fail "libzMRAEAWBCtrl.so.$major does not name libzMRAEAWBCtrl.so.$version"
[ "$(readlink "$prefix/lib/libzMRAEAWBCtrl.so")" = "libzMRAEAWBCtrl.so.$major" ] ||
  fail "libzMRAEAWBCtrl.so does not name libzMRAEAWBCtrl.so.$major"
dynamic="$(readelf -d "$prefix/lib/libzMRAEAWBCtrl.so.$version")"
grep -qF "Library soname: [libzMRAEAWBCtrl.so.$major]" <<<"$dynamic" ||
  fail "SONAME is not libzMRAEAWBCtrl.so.$major"
grep -q 'Library runpath: \[\$ORIGIN/zMRAEAWBCtrl\]' <<<"$dynamic" ||
  fail "RUNPATH is not \$ORIGIN/zMRAEAWBCtrl: $(grep -i path <<<"$dynamic")"
grep -qF "ZMRA_VERSION_STRING \"$version\"" "$prefix/include/zMRAEAWBCtrl_config.h" ||
  fail "the configuration header has no ZMRA_VERSION_STRING"

echo "== a CMake host: find_package(zMRAEAWBCtrl)"
cmake -S "$here/host" -B "$work/cmake-host" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cmake-host.log" 2>&1 || { cat "$work/cmake-host.log"; fail "configuring the CMake host"; }
cmake --build "$work/cmake-host" >>"$work/cmake-host.log" 2>&1 ||
  { cat "$work/cmake-host.log"; fail "building the CMake host"; }
expect_output cmake-host "$work/cmake-host/host" -- "${one_camera[@]}"

echo "== a C host: cc with pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086  # the flags are words
"$cc" $cflags "$here/host/host.c" -o "$work/pc-host" $(pkg-config --cflags --libs zMRAEAWBCtrl) \
  -Wl,-rpath,"$prefix/lib" || fail "compiling the pkg-config host"
expect_output pkg-config-host "$work/pc-host" -- "${one_camera[@]}"

echo "== the README's compile-by-hand lines"
readme_lines="$(awk '/^Or by hand, against the installed prefix:/ { found = 1; next }
                     found && /^```sh/ { inside = 1; next }
                     inside && /^```/ { exit }
                     inside' "$here/../../README.md")"
[ -n "$readme_lines" ] || fail "README.md has no compile-by-hand block"
mkdir "$work/readme"
cp "$here/host/host.c" "$work/readme/"
# cc as the README says, with this build's host flags.
output="$(cd "$work/readme" && HOME="$work/home" ZMRA_CC="$cc" ZMRA_CFLAGS="$cflags" bash -euc "
  cc() { \"\$ZMRA_CC\" \$ZMRA_CFLAGS \"\$@\"; }
  $readme_lines" 2>&1)" || fail "the README's lines failed: $output"
expect_lines readme "$output" "${one_camera[@]}"

echo "== the README's pkg-config lines and its names.c"
# readme_block START LANGUAGE: the first ```LANGUAGE block after the line
# that starts with START.
readme_block() {
  awk -v start="$1" -v fence="\`\`\`$2" 'index($0, start) == 1 { found = 1; next }
       found && $0 == fence { inside = 1; next }
       inside && /^```/ { exit }
       inside' "$here/../../README.md"
}
pc_lines="$(readme_block "With pkg-config" sh)"
[ -n "$pc_lines" ] || fail "README.md has no pkg-config block"
mkdir "$work/readme-names"
readme_block '`names.c`' c >"$work/readme-names/names.c"
[ -s "$work/readme-names/names.c" ] || fail "README.md has no names.c"
output="$(cd "$work/readme-names" && HOME="$work/home" ZMRA_CC="$cc" ZMRA_CFLAGS="$cflags -Wall -Wextra -Werror" \
  bash -euc "
  cc() { \"\$ZMRA_CC\" \$ZMRA_CFLAGS \"\$@\"; }
  $pc_lines" 2>&1)" || fail "the README's pkg-config lines failed: $output"
[ "$output" = "0  zMRA Simulated Camera #1:vid_1d6b pid_0102
1  zMRA Simulated Camera #2:vid_1d6b pid_0102" ] || fail "names.c printed: $output"

echo "== the installed zmractl, moved"
mv "$work/home" "$work/moved"
expect_output zmractl-version "$work/moved/.local/bin/zmractl" --version -- "^zmractl $version_pattern$" \
  "^zMRAEAWBCtrl $version_pattern \(.*/moved/\.local/bin/\.\./lib/libzMRAEAWBCtrl\.so\.$major\)$"
expect_output zmractl-list "$work/moved/.local/bin/zmractl" list -- "^0 +sim:1 .* zMRA Simulated Camera"
echo "== all checks passed"
