/* The firmware image on QEMU's mps2-an386 laid out as on the board's chip.
 *
 * FLASH  the chip's 1 MiB of internal flash (the machine's SSRAM1 at 0):
 *        vectors, code, constant tables, the initial values of .data; the
 *        last 12 KiB hold the flash partitions (flash_journal, nvm) and must
 *        stay clear of the image.
 * RAM    the chip's 256 KiB: the interpreter thread's 24 KiB stack at the very
 *        bottom, then .data and .bss, padded to the board's 73,768 bytes of
 *        static data; the outer heap takes the remaining 188,376 bytes.
 * QSPI   the external 2 MiB NOR chip, kept in the machine's RAM beyond the
 *        chip's (SSRAM2 at 0x20100000), with a word that says it was erased.
 * HOST   what the PC hands over in script mode (the program text), kept
 *        outside the chip's RAM as the simulator keeps it in its own memory.
 */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
  QSPI  (rw)  : ORIGIN = 0x20100000, LENGTH = 2048K + 16
  HOST  (rw)  : ORIGIN = 0x20300100, LENGTH = 1024K - 256
}

ENTRY(z_mps2_reset)

MAIN_STACK_SIZE = 24576;
STATIC_RAM_SIZE = 73768;
PARTITIONS_START = 0xFD000;

SECTIONS
{
  .vectors : {
    KEEP(*(.vectors))
  } > FLASH

  .text : {
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > FLASH

  .rodata : ALIGN(4) {
    *(.rodata .rodata.*)
  } > FLASH

  .init_array : ALIGN(4) {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .ARM.exidx : ALIGN(4) {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  .stack (NOLOAD) : ALIGN(8) {
    _image_ram_start = .;
    z_mps2_main_stack_start = .;
    . += MAIN_STACK_SIZE;
    z_mps2_main_stack_end = .;
  } > RAM

  .data : ALIGN(8) {
    z_mps2_data_start = .;
    *(.data .data.*)
    . = ALIGN(8);
    z_mps2_data_end = .;
  } > RAM AT > FLASH
  z_mps2_data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(8) {
    z_mps2_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
    z_mps2_bss_end = .;
  } > RAM

  /* Not cleared at reset: the reset entry runs on the handler stack. */
  .noinit (NOLOAD) : ALIGN(8) {
    *(.noinit .noinit.*)
    . = ALIGN(8);
  } > RAM

  z_mps2_static_used = . - ORIGIN(RAM);
  . = ORIGIN(RAM) + STATIC_RAM_SIZE;
  _image_ram_end = .;
  _end = .;
  end = .;

  .qspi (NOLOAD) : {
    z_mps2_qspi_store = .;
    . += 2048K;
    z_mps2_qspi_erased_mark = .;
    . += 16;
  } > QSPI

  .host (NOLOAD) : {
    z_mps2_host_buffer = .;
    . += 1024K - 256;
    z_mps2_host_buffer_end = .;
  } > HOST

  z_mps2_image_end = LOADADDR(.data) + SIZEOF(.data);
  z_mps2_internal_flash = ORIGIN(FLASH);

  /DISCARD/ : { *(.ARM.attributes.discard) }
}

ASSERT(z_mps2_static_used <= STATIC_RAM_SIZE, "static data and the main stack exceed the board's 73,768 bytes")
ASSERT(z_mps2_image_end <= PARTITIONS_START, "the image runs into the flash partitions")
