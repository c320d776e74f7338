#!/usr/bin/env bash
# check_deb.sh DEB VERSION
# The Linux package as a user installs it: `dpkg-deb -c` lists the files a
# user of the library and of zmractl needs, its control data names the
# libraries it depends on, and the packaged zmractl, unpacked anywhere,
# loads the packaged library and reads its version.
set -euo pipefail
deb="$1"
version="$2"
major="${version%%.*}"

fail() {
  echo "FAIL: $deb: $*" >&2
  exit 1
}

listing="$(dpkg-deb -c "$deb")"
paths="$(awk '{ print $6 }' <<<"$listing")"
for path in \
    ./usr/bin/zmractl \
    ./usr/include/zMRAEAWBCtrl.h ./usr/include/zMRAEAWBCtrl_config.h \
    "./usr/lib/libzMRAEAWBCtrl.so.$version" "./usr/lib/libzMRAEAWBCtrl.so.$major" \
    ./usr/lib/libzMRAEAWBCtrl.so \
    ./usr/lib/zMRAEAWBCtrl/libzmra_platform.so \
    ./usr/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfig.cmake \
    ./usr/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlConfigVersion.cmake \
    ./usr/lib/cmake/zMRAEAWBCtrl/zMRAEAWBCtrlTargets.cmake \
    ./usr/lib/pkgconfig/zMRAEAWBCtrl.pc \
    ./usr/share/man/man1/zmractl.1 \
    ./usr/lib/systemd/user/zmractl-keep.service \
    ./usr/share/doc/zMRAEAWBCtrl/README.md ./usr/share/doc/zMRAEAWBCtrl/CHANGELOG.md; do
  grep -qxF "$path" <<<"$paths" || fail "lacks $path"
done
grep -qE "^l.* \./usr/lib/libzMRAEAWBCtrl\.so\.$major -> libzMRAEAWBCtrl\.so\.${version//./\\.}$" \
  <<<"$listing" || fail "libzMRAEAWBCtrl.so.$major is not a link to libzMRAEAWBCtrl.so.$version"
# Nothing of the build: no tests, no static archives, no build-tree paths.
if grep -Eq '\.a$|_test$|googletest|gtest' <<<"$paths"; then
  fail "holds build or test files: $(grep -E '\.a$|_test$|googletest|gtest' <<<"$paths" | tr '\n' ' ')"
fi

[ "$(dpkg-deb -f "$deb" Package)" = zmraeawbctrl ] || fail "Package is not zmraeawbctrl"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libc6 libstdc++6; do
  grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# The panel's server is header-only: no HTTP, TLS or compression library.
if grep -Eq 'httplib|libssl|zlib|brotli' <<<"$depends"; then
  fail "Depends names an HTTP, TLS or compression library: $depends"
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/zmra-deb.XXXXXX")"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
versions="$("$root/usr/bin/zmractl" --version)" || fail "the packaged zmractl --version failed"
grep -qxF "zMRAEAWBCtrl $version ($root/usr/bin/../lib/libzMRAEAWBCtrl.so.$major)" <<<"$versions" ||
  fail "the packaged zmractl did not read the packaged library's version: $versions"
grep -qxF "ExecStart=/usr/bin/zmractl keep" "$root/usr/lib/systemd/user/zmractl-keep.service" ||
  fail "zmractl-keep.service does not start /usr/bin/zmractl keep"
echo "$deb: the expected files; Depends: $depends"
