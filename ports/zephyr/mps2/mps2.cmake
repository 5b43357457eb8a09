# The firmware image for the emulated Cortex-M4 (QEMU's mps2-an386), its size
# report and budget, and its tests. Included by the top-level CMakeLists.txt
# after the firmware library when TAVRIX_PLATFORM is mps2.

# The board's CPU: Thumb-2 with single-precision hardware floats. Products are
# never fused into sums (-ffp-contract=off), as on the host, so float results
# are the same on both.
set(TAVRIX_MPS2_CPU_FLAGS -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16)
# g++ on Linux always offers the C library's GNU extensions (memrchr, ...);
# newlib offers them on request.
target_compile_definitions(tavrix_fw PUBLIC _GNU_SOURCE)
target_compile_options(tavrix_fw PUBLIC ${TAVRIX_MPS2_CPU_FLAGS} -ffp-contract=off
  -ffunction-sections -fdata-sections -Wall -Wextra -fno-strict-aliasing
  $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics -fno-use-cxa-atexit>)

set(TAVRIX_MPS2_LD ${CMAKE_SOURCE_DIR}/ports/zephyr/mps2/link.ld)
# The image: the reset entry, its vectors and script mode (image/), over the
# firmware library.
file(GLOB TAVRIX_MPS2_IMAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ports/zephyr/mps2/image/*.cpp)
# The library's objects are linked one by one, so that the map file names each
# section's source folder (tools/size_report.py sums them by folder); the
# library itself gives its include folders and flags.
add_executable(tavrix-mps2 ${TAVRIX_MPS2_IMAGE_SOURCES} $<TARGET_OBJECTS:tavrix_fw>)

# tavrix_mps2_image(TARGET): link TARGET as an image of the emulated board.
function(tavrix_mps2_image target)
  set_target_properties(${target} PROPERTIES SUFFIX ".elf" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${TAVRIX_MPS2_LD})
  target_compile_options(${target} PRIVATE ${TAVRIX_FW_FLAGS})
  target_link_libraries(${target} PRIVATE tavrix_fw m)
  target_link_options(${target} PRIVATE ${TAVRIX_MPS2_CPU_FLAGS} -nostartfiles --specs=nano.specs
    -T ${TAVRIX_MPS2_LD} -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map)
endfunction()
tavrix_mps2_image(tavrix-mps2)
target_link_options(tavrix-mps2 PRIVATE -Wl,--print-memory-usage)

enable_testing()
include(${CMAKE_SOURCE_DIR}/tests/mps2.cmake)
