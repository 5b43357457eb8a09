# Cross build for the board's CPU (Cortex-M4F) on QEMU's mps2-an386 machine,
# with Debian's arm-none-eabi GCC and newlib:
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=ports/zephyr/mps2/toolchain.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No start-up files yet when CMake tries the compilers.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(TAVRIX_PLATFORM mps2 CACHE STRING "Platform layer: host or mps2" FORCE)
# The image is built for size, as it is flashed.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
