#!/usr/bin/env bash
# check_deb.sh DIR VERSION
# The Linux packages in DIR as a user installs them: lintian finds no
# error in any of them; each holds the files its users need, under the
# multiarch library folder; their control data name the packages and
# libraries they depend on; and, unpacked together anywhere, the packaged
# zmractl loads the packaged library and drives a simulated camera, the
# Python package does the same, and pkg-config names the unpacked library.
set -euo pipefail
dir="$1"
version="$2"
major="${version%%.*}"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
arch="$(dpkg --print-architecture)"
lib="./usr/lib/$multiarch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

runtime="libzmraeawbctrl$major"
declare -A deb=(
  [$runtime]="$dir/${runtime}_${version}_$arch.deb"
  [libzmraeawbctrl-dev]="$dir/libzmraeawbctrl-dev_${version}_$arch.deb"
  [zmractl]="$dir/zmractl_${version}_$arch.deb"
  [python3-zmra]="$dir/python3-zmra_${version}_all.deb"
)
declare -A files=(
  [$runtime]="$lib/libzMRAEAWBCtrl.so.$version $lib/libzMRAEAWBCtrl.so.$major
              $lib/zMRAEAWBCtrl/libzmra_platform.so"
  [libzmraeawbctrl-dev]="./usr/include/zMRAEAWBCtrl.h ./usr/include/zMRAEAWBCtrl_config.h
              $lib/libzMRAEAWBCtrl.so
              $lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfig.cmake
              $lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfigVersion.cmake
              $lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets.cmake
              $lib/pkgconfig/zMRAEAWBCtrl.pc
              ./usr/share/doc/libzmraeawbctrl-dev/README.md"
  [zmractl]="./usr/bin/zmractl ./usr/share/man/man1/zmractl.1.gz
              ./usr/lib/systemd/user/zmractl-keep.service
              ./usr/share/bash-completion/completions/zmractl
              ./usr/share/zsh/vendor-completions/_zmractl"
  [python3-zmra]="./usr/lib/python3/dist-packages/zmra/__init__.py
              ./usr/lib/python3/dist-packages/zmra/py.typed
              ./usr/lib/python3/dist-packages/zmra/result_words.txt"
)
# What each package depends on, at least.
declare -A needs=(
  [$runtime]="libc6|libstdc++6"
  [libzmraeawbctrl-dev]="$runtime (= $version)"
  [zmractl]="$runtime (= $version)|libc6|libstdc++6"
  [python3-zmra]="python3|$runtime (= $version)"
)

for package in "${!deb[@]}"; do
  file="${deb[$package]}"
  [ -f "$file" ] || fail "no package $file"
  # lintian's errors; its warnings and notes are printed, not failed on.
  report="$(lintian --fail-on error "$file" 2>&1)" || fail "lintian on $file:
$report"
  grep -v 'running with root privileges' <<<"$report" || true
  [ "$(dpkg-deb -f "$file" Package)" = "$package" ] || fail "$file: Package is not $package"
  [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "$file: Version is not $version"
  listing="$(dpkg-deb -c "$file")"
  paths="$(awk '{ print $6 }' <<<"$listing")"
  for path in ${files[$package]} "./usr/share/doc/$package/copyright" \
              "./usr/share/doc/$package/changelog.gz"; do
    grep -qxF "$path" <<<"$paths" || fail "$file lacks $path"
  done
  # Nothing of the build: no tests, no static archives, no byte code.
  if grep -Eq '\.a$|_test$|googletest|gtest|__pycache__|\.pyc$' <<<"$paths"; then
    fail "$file holds build or test files: $(grep -E '\.a$|_test$|gtest|__pycache__|\.pyc$' <<<"$paths" | tr '\n' ' ')"
  fi
  depends="$(dpkg-deb -f "$file" Depends)"
  IFS='|' read -ra wanted <<<"${needs[$package]}"
  for want in "${wanted[@]}"; do
    grep -qF "$want" <<<"$depends" || fail "$file: Depends lacks $want: $depends"
  done
  echo "$file: the expected files; Depends: $depends"
done
# The panel's server is header-only: no HTTP, TLS or compression library.
if grep -Eq 'httplib|libssl|zlib|brotli' <<<"$depends"; then
  fail "Depends names an HTTP, TLS or compression library: $depends"
fi

grep -qE "^l.* $lib/libzMRAEAWBCtrl\.so\.$major -> libzMRAEAWBCtrl\.so\.${version//./\\.}$" \
  <<<"$(dpkg-deb -c "${deb[$runtime]}")" ||
  fail "libzMRAEAWBCtrl.so.$major is not a link to libzMRAEAWBCtrl.so.$version"
[ "$(dpkg-deb -f "${deb[python3-zmra]}" Architecture)" = all ] || fail "python3-zmra is not Architecture: all"
dpkg-deb -I "${deb[$runtime]}" shlibs | grep -qxF "libzMRAEAWBCtrl $major $runtime (>= $version)" ||
  fail "the shlibs file does not name $runtime for libzMRAEAWBCtrl $major"
dpkg-deb -I "${deb[$runtime]}" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "$runtime lacks the ldconfig trigger"

root="$(mktemp -d "${TMPDIR:-/tmp}/zmra-deb.XXXXXX")"
trap 'rm -rf "$root"' EXIT
for file in "${deb[@]}"; do dpkg-deb -x "$file" "$root"; done

versions="$("$root/usr/bin/zmractl" --version)" || fail "the packaged zmractl --version failed"
grep -qxF "zMRAEAWBCtrl $version ($root/usr/bin/../lib/$multiarch/libzMRAEAWBCtrl.so.$major)" <<<"$versions" ||
  fail "the packaged zmractl did not read the packaged library's version: $versions"
listed="$("$root/usr/bin/zmractl" --sim list)" || fail "the packaged zmractl --sim list failed"
grep -q "zMRA Simulated Camera" <<<"$listed" || fail "the packaged zmractl lists no simulated camera: $listed"

# The Python package finds the runtime package's library by its SONAME
# (the unpacked folder stands in for the loader's search path).
python="$(PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/usr/lib/$multiarch" \
  PYTHONDONTWRITEBYTECODE=1 python3 -c '
import zmra
with zmra.simulated(1), zmra.open(0) as camera:
    print(zmra.library_path(), camera.name)')" || fail "the packaged Python package failed: $python"
grep -qxF "libzMRAEAWBCtrl.so.$major zMRA Simulated Camera:vid_1d6b pid_0102" <<<"$python" ||
  fail "the packaged Python package did not load libzMRAEAWBCtrl.so.$major: $python"

# The .pc file is relocatable: its -L folder is the unpacked library folder.
pc_libs="$(PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" pkg-config --libs zMRAEAWBCtrl)"
read -r pc_dir pc_lib <<<"$pc_libs"
[ "$(cd "${pc_dir#-L}" && pwd -P)" = "$(cd "$root/usr/lib/$multiarch" && pwd -P)" ] &&
  [ "$pc_lib" = -lzMRAEAWBCtrl ] || fail "pkg-config --libs of the unpacked package: $pc_libs"
echo "$dir: the packaged zmractl, Python package and pkg-config file work unpacked in $root"
