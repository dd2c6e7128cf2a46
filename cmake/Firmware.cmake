# The fixture firmware (a bare-metal Cortex-M3 program with globals of every
# kind), built with the ARM cross compiler. The test fixtures build several
# variants of it; the shipped examples build one.
#
# KELVARA_ARM_GCC is empty when the cross compiler is missing.
find_program(KELVARA_ARM_GCC arm-none-eabi-gcc)

set(KELVARA_FIRMWARE_SOURCE_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures/firmware")

# kelvara_fixture_firmware(<output elf> DWARF <version> OPT <level> [NAME <text>])
#
# A custom command that builds the fixture firmware into <output elf> with
# DWARF <version> (4 or 5) at optimisation <level> (O0, O2, ...).
function(kelvara_fixture_firmware elf)
  cmake_parse_arguments(F "" "DWARF;OPT;NAME" "" ${ARGN})
  if(NOT F_NAME)
    get_filename_component(F_NAME "${elf}" NAME)
  endif()
  set(_src "${KELVARA_FIRMWARE_SOURCE_DIR}")
  set(_sources ${_src}/startup.c ${_src}/fixture_globals.c ${_src}/fixture_main.c)
  get_filename_component(_dir "${elf}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  add_custom_command(
    OUTPUT "${elf}"
    COMMAND ${KELVARA_ARM_GCC} -mcpu=cortex-m3 -mthumb -gdwarf-${F_DWARF} -${F_OPT}
            -std=gnu11 -Wall -Wextra -Wno-packed-bitfield-compat -ffreestanding -nostdlib
            -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,--build-id -T ${_src}/link.ld
            ${_sources} -lgcc -o "${elf}"
    DEPENDS ${_sources} ${_src}/fixture_types.h ${_src}/link.ld
    COMMENT "Fixture firmware ${F_NAME}"
    VERBATIM)
endfunction()
