# Shared by the scripts: package installation and the repository root.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ZMRA_JOBS caps the parallel build and test jobs (default: every core).
JOBS="${ZMRA_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# ensure_packages PKG...: installs the Debian packages that are missing.
# As root it runs apt-get; otherwise it prints the command to run and fails.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# ensure_foreign_architecture ARCH: lets dpkg install packages of another
# architecture (wine32 is an i386 package).
ensure_foreign_architecture() {
  local arch="$1"
  [ "$(dpkg --print-architecture)" = "$arch" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$arch" && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "The $arch architecture is not enabled." >&2
    echo "Enable it with: sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
    return 1
  fi
  echo "Enabling the $arch architecture"
  dpkg --add-architecture "$arch"
  apt-get update -qq
}

# linux-libc-dev: the V4L2 and uvcvideo headers of the Linux platform layer;
# libudev-dev: udev, for Linux hosts that look cameras up through it.
BUILD_PACKAGES=(cmake ninja-build g++ make libcli11-dev nlohmann-json3-dev linux-libc-dev libudev-dev
                libboost-dev pkg-config  # zmractl serve's HTTP server (Boost.Beast, header-only)
                libturbojpeg0-dev)       # JPEG frames of the platform layer's capture
# umockdev: the fake sysfs, /dev and ioctls the uvcvideo suites run against.
# zsh: the completion test loads zmractl's zsh script in it.
# python3-pyelftools: the no-throw check reads the library's ELF and .eh_frame.
TEST_PACKAGES=(libgtest-dev libgmock-dev googletest pkg-config umockdev libumockdev-dev zsh
               python3-pyelftools)
# The .deb packages: CPack's dependency list comes from dpkg-shlibdeps;
# lintian checks them against Debian's policy.
PACKAGE_PACKAGES=(dpkg-dev lintian)
# scripts/bench: Google Benchmark, callgrind, and GNU time for peak memory.
BENCH_PACKAGES=(libbenchmark-dev valgrind time v4l-utils)
# The fuzzers (clang's libFuzzer with its sanitizer runtimes; umockdev for
# the uvcvideo listing fuzzer) and the ThreadSanitizer runtime of the thread
# stress test.
FUZZ_PACKAGES=(clang libclang-rt-14-dev libtsan2 pkg-config umockdev libumockdev-dev)
# zmractl serve's API and browser tests, with Debian's own Python.
SERVE_TEST_PACKAGES=(python3-pytest python3-selenium chromium chromium-driver
                     strace        # counts the writes of an answer
                     python3-pil)  # the picture test reads a screenshot's pixels
# The Windows builds: mingw-w64 cross compilers of the posix thread model
# (with their binutils and headers), and Wine, 64-bit and 32-bit, to run
# the cross-built tests.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
                  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
                  wine wine64 wine32:i386)
# The Python package: its tests, and building and installing it offline.
TEST_PACKAGES+=(python3-pytest python3-venv python3-setuptools python3-wheel python3-build
                python3-pip mypy)  # mypy: the package's types
