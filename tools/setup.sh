# Shared set-up for ./run and ./test: install what is missing, configure and
# build. Sourced, not run.

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QM_BUILD="${QM_BUILD:-$QM_ROOT/build}"
QM_BUILD_NATIVE="${QM_BUILD_NATIVE:-$QM_ROOT/build-native}"
QM_JOBS="${QM_JOBS:-$(nproc 2>/dev/null || echo 2)}"

qm_say() { printf '== %s\n' "$*"; }

# Debian packages, each with a file or command that shows it is there.
qm_packages() {
  cat <<'LIST'
cmake /usr/bin/cmake
make /usr/bin/make
g++-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-g++-posix
gcc-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-gcc-posix
binutils-mingw-w64-x86-64 /usr/bin/x86_64-w64-mingw32-windres
mingw-w64-tools /usr/bin/x86_64-w64-mingw32-widl
wine /usr/bin/wine
wine64 /usr/lib/wine/wine64
xvfb /usr/bin/Xvfb
xauth /usr/bin/xauth
googletest /usr/src/googletest/CMakeLists.txt
zlib1g-dev /usr/include/zlib.h
libz-mingw-w64-dev /usr/x86_64-w64-mingw32/lib/libz.a
clang /usr/bin/clang++
libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
procps /usr/bin/pgrep
python3 /usr/bin/python3
python3-olefile /usr/lib/python3/dist-packages/olefile/olefile.py
libemail-outlook-message-perl /usr/bin/msgconvert
libolecf-utils /usr/bin/olecfinfo
util-linux /usr/bin/flock
pst-utils /usr/bin/readpst
pff-tools /usr/bin/pffexport
chromium /usr/bin/chromium
qpdf /usr/bin/qpdf
poppler-utils /usr/bin/pdftotext
mupdf-tools /usr/bin/mutool
python3-pikepdf /usr/lib/python3/dist-packages/pikepdf/__init__.py
python3-icalendar /usr/lib/python3/dist-packages/icalendar/__init__.py
python3-vobject /usr/lib/python3/dist-packages/vobject/__init__.py
fonts-dejavu-core /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
fonts-noto-core /usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf
fonts-wqy-zenhei /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
LIST
}

qm_install_packages() {
  local missing=()
  while read -r package probe; do
    [ -e "$probe" ] || missing+=("$package")
  done < <(qm_packages)
  if [ ${#missing[@]} -gt 0 ]; then
    qm_say "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

qm_build_windows() {
  qm_say "building the Windows programs in $QM_BUILD"
  cmake -S "$QM_ROOT" -B "$QM_BUILD" -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$QM_BUILD" -j "$QM_JOBS"
}

qm_build_native() {
  qm_say "building the portable code natively with sanitizers in $QM_BUILD_NATIVE"
  CC=clang CXX=clang++ cmake -S "$QM_ROOT" -B "$QM_BUILD_NATIVE" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$QM_BUILD_NATIVE" -j "$QM_JOBS"
}

# Ends the build tree's wineserver (and the programs of its prefix).
qm_stop_wine() {
  WINEPREFIX="$QM_BUILD/wineprefix" wineserver -k >/dev/null 2>&1 || true
}
