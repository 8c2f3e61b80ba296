#!/usr/bin/env bash
# Builds the receivers' toolchain: GCC (C and C++) for 32-bit PowerPC with soft float throughout,
# on musl, whose static programs run on Linux 2.6 kernels and on cores with no floating-point
# unit (405, 8xx) as well as on those with one. Sources are Debian's: GCC from the gcc-12-source
# package, musl from its source package; the assembler and linker are Debian's
# binutils-powerpc-linux-gnu, which serve every 32-bit PowerPC target.
#
# The toolchain goes to $QUILP_TOOLCHAIN (default /opt/quilp-receiver-toolchain), outside every
# build folder, so later runs reuse it; a finished toolchain carries a stamp naming its recipe,
# and the script does nothing when the stamp matches. The first build takes about 13 minutes on
# two cores.
#   build-receiver-toolchain.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${QUILP_TOOLCHAIN:-/opt/quilp-receiver-toolchain}
target=powerpc-linux-muslsf
jobs=${JOBS:-$(nproc)}
gcc_tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
musl_version=1.2.3
recipe="$target gcc-12.2.0 musl-$musl_version soft-float long-double-64 recipe-1"
stamp=$prefix/.recipe

# With --check it only answers, by its status, whether the toolchain of this recipe is there.
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
if [ "${1:-}" = --check ]; then
    exit 1
fi
./scripts/install-deps.sh toolchain

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/quilp-toolchain.XXXXXX")
trap 'rm -rf "$work"' EXIT
sysroot=$prefix/$target
# A half-built toolchain from an interrupted run is never taken for a finished one.
rm -rf "$prefix"
mkdir -p "$prefix/bin" "$sysroot/usr/include"
export PATH="$prefix/bin:$PATH"

echo "Receiver toolchain: binutils from Debian, linked under the target's name"
for tool in addr2line ar as c++filt elfedit gprof ld ld.bfd nm objcopy objdump ranlib readelf \
            size strings strip; do
    ln -s "/usr/bin/powerpc-linux-gnu-$tool" "$prefix/bin/$target-$tool"
done

echo "Receiver toolchain: Linux's headers for the daemon's devices (framebuffer, DVB)"
cp -r /usr/powerpc-linux-gnu/include/{linux,asm,asm-generic} "$sysroot/usr/include/"

echo "Receiver toolchain: musl $musl_version's source from Debian"
# A private source list, so that the machine's own apt configuration is left as it is.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
             -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$work" && apt-get "${apt_options[@]}" source --download-only -qq "musl=$musl_version-1")
tar -xzf "$work/musl_$musl_version.orig.tar.gz" -C "$work"
musl_src=$work/musl-$musl_version

echo "Receiver toolchain: musl's headers"
# Headers do not depend on the compiler's float model, so Debian's cross compiler configures them.
(cd "$musl_src" && ./configure --target=$target --prefix=/usr --disable-shared \
    CC="powerpc-linux-gnu-gcc -msoft-float -mlong-double-64" >/dev/null &&
    make install-headers DESTDIR="$sysroot" >/dev/null)

echo "Receiver toolchain: GCC's source from Debian"
tar -xJf "$gcc_tarball" -C "$work"
# Debian's GCC source leaves out the manual of the target hooks (it is under the GFDL), whose
# check would stop the compiler's installation; Debian's own patch lets the build do without it.
patch -d "$work/gcc-12.2.0" -p2 -s </usr/src/gcc-12/debian/patches/gcc-gfdl-build.diff
# With ccache, a second build on the same machine (after a failed step, say) compiles the
# compiler from the cache; the random work folder is taken out of what the cache compares.
if command -v ccache >/dev/null; then
    export CC="ccache gcc" CXX="ccache g++" CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi
gcc_build=$work/gcc-build
mkdir -p "$gcc_build"
# musl's long double on 32-bit PowerPC is the 64-bit double; the cross compiler needs no
# bootstrap, LTO, sanitizers, OpenMP or shared libraries (the daemon is linked statically). A
# sysroot inside the prefix is found relative to the installed compiler, so the compiler in the
# build folder, which builds the target's libraries, is told where it is.
(cd "$gcc_build" && "$work/gcc-12.2.0/configure" --target=$target --prefix="$prefix" \
    --with-sysroot="$sysroot" --with-build-sysroot="$sysroot" --enable-languages=c,c++ --with-float=soft --with-long-double-64 \
    --disable-multilib --disable-shared --disable-nls --disable-bootstrap --disable-lto \
    --disable-libsanitizer --disable-libssp --disable-libquadmath --disable-libgomp \
    --disable-libitm --disable-libvtv --disable-libstdcxx-pch --disable-decimal-float \
    --enable-threads=posix --enable-tls --enable-__cxa_atexit --enable-clocale=generic \
    --with-as="$prefix/bin/$target-as" --with-ld="$prefix/bin/$target-ld" \
    CFLAGS=-O2 CXXFLAGS=-O2 CFLAGS_FOR_TARGET=-O2 CXXFLAGS_FOR_TARGET=-O2 >/dev/null)

echo "Receiver toolchain: the compiler"
make -C "$gcc_build" -j "$jobs" all-gcc >"$work/gcc.log" 2>&1 || { tail -40 "$work/gcc.log"; exit 1; }
make -C "$gcc_build" install-gcc >/dev/null
echo "Receiver toolchain: libgcc"
make -C "$gcc_build" -j "$jobs" all-target-libgcc >"$work/libgcc.log" 2>&1 ||
    { tail -40 "$work/libgcc.log"; exit 1; }
make -C "$gcc_build" install-target-libgcc >/dev/null

echo "Receiver toolchain: musl, built soft-float by the new compiler"
(cd "$musl_src" && make distclean >/dev/null &&
    ./configure --target=$target --prefix=/usr --disable-shared CC="$target-gcc" >/dev/null &&
    make -j "$jobs" >"$work/musl.log" 2>&1 && make install DESTDIR="$sysroot" >/dev/null) ||
    { tail -40 "$work/musl.log"; exit 1; }

echo "Receiver toolchain: the C++ library"
make -C "$gcc_build" -j "$jobs" all >"$work/target.log" 2>&1 || { tail -40 "$work/target.log"; exit 1; }
make -C "$gcc_build" install >/dev/null

echo "$recipe" >"$stamp"
echo "Receiver toolchain ready in $prefix after $(( ($(date +%s) - started) / 60 )) min"
