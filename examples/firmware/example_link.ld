/* The example firmware on the emulated board (mps2-an385): every variable
   in the board's RAM at 0x21000000, which the emulator shares as a file so
   the simulated debug port serves it live, the live block first; code and
   constants in the region of that RAM that stands in for the board's flash
   (0x21100000, 512 KB: the core boots from there, and Flash Target programs
   it). */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x21100000, LENGTH = 512K
  RAM   (rwx) : ORIGIN = 0x21000000, LENGTH = 64K
}

ENTRY(reset_handler)

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .note.gnu.build-id : { KEEP(*(.note.gnu.build-id)) } > FLASH
  .text    : { *(.text .text.*) } > FLASH
  .rodata  : { *(.rodata .rodata.*) } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH

  .live (NOLOAD) : { KEEP(*(.live)) } > RAM

  .data : ALIGN(4)
  {
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    _sbss = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  _end = .;
  end = .;
  _estack = ORIGIN(RAM) + LENGTH(RAM);
}
