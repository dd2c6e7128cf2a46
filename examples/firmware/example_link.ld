/* The example firmware on the emulated board (mps2-an385): code from
   0x00000000, every variable in the board's RAM at 0x21000000, which the
   emulator shares as a file so the simulated debug port serves it live.
   The live block comes first. */
MEMORY
{
  CODE (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM  (rwx) : ORIGIN = 0x21000000, LENGTH = 64K
}

ENTRY(reset_handler)

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > CODE
  .note.gnu.build-id : { KEEP(*(.note.gnu.build-id)) } > CODE
  .text    : { *(.text .text.*) } > CODE
  .rodata  : { *(.rodata .rodata.*) } > CODE
  .ARM.exidx : { *(.ARM.exidx*) } > CODE

  .live (NOLOAD) : { KEEP(*(.live)) } > RAM

  .data : ALIGN(4)
  {
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > CODE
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
