# Tests of the firmware image on the emulated Cortex-M4 (build/arm/, the mps2
# platform), run by QEMU's mps2-an386 through tools/tavrix-qemu:
# - corpus.<area>: every language-corpus area in script mode, against the
#   same .exp files as the host build, except `hardware` and `displayio`:
#   they drive the board's pins and buses, which this machine does not have
#   (its GPIO ports, UART, I2C and SPI controllers are absent devices);
# - mps2.raw_prompt: the board from power-up, its prompt and raw prompt over
#   the emulated UART (tests/mps2/test_*.py);
# - size.budget: the image's flash and RAM against the chip (tools/size_report.py);
# - mps2.nlr_registers: the non-local return's registers on the CPU itself;
# - fuzz.qemu_smoke: fuzz inputs on the CPU, which must never fault.

# A tavrix-sim-shaped command for the corpus runner: FILE.py in, the run's
# output and exit status out.
set(TAVRIX_QEMU_SIM ${CMAKE_BINARY_DIR}/tavrix-qemu-script)
file(GENERATE OUTPUT ${TAVRIX_QEMU_SIM}
     CONTENT "#!/bin/sh\nexec ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/tavrix-qemu --image $<TARGET_FILE:tavrix-mps2> \"\$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(GLOB TAVRIX_CORPUS_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(area_dir ${TAVRIX_CORPUS_DIRS})
  get_filename_component(area ${area_dir} NAME)
  file(GLOB area_programs CONFIGURE_DEPENDS ${area_dir}/*.py)
  if(IS_DIRECTORY ${area_dir} AND area_programs AND NOT area MATCHES "^(unit|system|mps2|hardware|displayio)$")
    add_test(NAME corpus.${area}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/run_corpus.py --sim ${TAVRIX_QEMU_SIM} ${area_dir})
    set_tests_properties(corpus.${area} PROPERTIES LABELS corpus TIMEOUT 600)
  endif()
endforeach()

file(GLOB TAVRIX_MPS2_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/mps2/test_*.py)
foreach(t ${TAVRIX_MPS2_TESTS})
  get_filename_component(name ${t} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  add_test(NAME mps2.${name} COMMAND ${Python3_EXECUTABLE} ${t} --image $<TARGET_FILE:tavrix-mps2>)
  set_tests_properties(mps2.${name} PROPERTIES LABELS system TIMEOUT 300)
endforeach()

add_test(NAME size.budget
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/size_report.py --check $<TARGET_FILE:tavrix-mps2>)
set_tests_properties(size.budget PROPERTIES LABELS size TIMEOUT 60)
# The check itself: the same image against limits it does not meet must fail.
add_test(NAME size.budget_catches_overflow
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/size_report.py --check
                 --flash-budget 200000 --ram-size 200000 $<TARGET_FILE:tavrix-mps2>)
set_tests_properties(size.budget_catches_overflow PROPERTIES LABELS size TIMEOUT 60
                     PASS_REGULAR_EXPRESSION "OVER BUDGET: flash [0-9]+ bytes exceeds.*OVER BUDGET: RAM")

# The non-local return's register buffer on the CPU itself: an image of its
# own (tests/mps2/nlr_registers.cpp) that exits with 0 when every
# callee-saved register came back.
add_executable(tavrix-mps2-nlr-registers ${CMAKE_SOURCE_DIR}/ports/zephyr/mps2/image/vectors.cpp
               ${CMAKE_SOURCE_DIR}/tests/mps2/nlr_registers.cpp $<TARGET_OBJECTS:tavrix_fw>)
tavrix_mps2_image(tavrix-mps2-nlr-registers)
add_test(NAME mps2.nlr_registers
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/tavrix-qemu
                 --image $<TARGET_FILE:tavrix-mps2-nlr-registers> --kernel-log /dev/stderr)
set_tests_properties(mps2.nlr_registers PROPERTIES LABELS unit TIMEOUT 60)

# Fault smoke on the CPU: 300 of the fuzz smoke's inputs in script mode; a
# fault, an abort or a program Ctrl-C cannot stop fails (TAVRIX_FUZZ_COUNT
# makes longer runs).
add_test(NAME fuzz.qemu_smoke
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fuzz_smoke_qemu.py
                 --image $<TARGET_FILE:tavrix-mps2> --seeds ${CMAKE_SOURCE_DIR}/tests -j 3)
set_tests_properties(fuzz.qemu_smoke PROPERTIES LABELS fault TIMEOUT 900)
