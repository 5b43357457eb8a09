# Shared by tools/run-board and tools/run-tests (sourced, not run): installs
# what the builds need on Debian 12 when it is missing, and configures and
# builds one variant (the host builds, or the Cortex-M4 image with
# tavrix_build_arm).

TAVRIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the builds and tests call. Checked with dpkg first, so a machine
# that has them all is left alone.
# The Cortex-M4 image needs the cross compiler, its C and C++ libraries, and
# QEMU for the emulated board its tests run on; the drive tests need libnbd's
# NBD clients.
TAVRIX_PACKAGES=(g++-multilib cmake make python3 googletest dosfstools mtools tmux picocom libnbd-bin
                 libmbedtls-dev:i386 openssl libpng-dev:i386 python3-pil
                 libsdl2-dev:i386 xvfb x11-apps
                 gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm)

tavrix_missing_packages() {
    local pkg
    for pkg in "${TAVRIX_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

tavrix_install_packages() {
    local missing
    missing=$(tavrix_missing_packages)
    if [ -z "$missing" ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages:" $missing >&2
        echo "Run this command as root (it installs them with apt-get), or install them yourself." >&2
        exit 1
    fi
    echo "Installing:" $missing
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
}

tavrix_jobs() {
    nproc 2>/dev/null || echo 2
}

# tavrix_build DIR [cmake options...]: configure (first time) and build DIR
# under build/.
tavrix_build() {
    local dir="$TAVRIX_ROOT/build/$1"
    shift
    cmake -S "$TAVRIX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(tavrix_jobs)"
}

# tavrix_build_arm [cmake options...]: the firmware image for the emulated
# Cortex-M4 (QEMU's mps2-an386) in build/arm/, with its tests.
tavrix_build_arm() {
    tavrix_build arm -DCMAKE_TOOLCHAIN_FILE="$TAVRIX_ROOT/ports/zephyr/mps2/toolchain.cmake" "$@"
}

# Jump callbacks are ordered by stack address: no fake stacks for returned frames.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=0:detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
