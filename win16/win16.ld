/* A Windows 3.0 program: a code segment and DGROUP, both starting at offset 0. Windows loads
   them as segments 1 and 2 of the module (nebuild writes the segment table); DGROUP begins with
   the 16 bytes that Windows keeps for the task's instance data, and the local heap and the stack
   follow the zeroed data, added by Windows from the module header. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(win16_entry)

SECTIONS
{
  .text 0 : AT(0)
  {
    *(.text .text.*)
  }
  __code_bytes = SIZEOF(.text);

  .data 0 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
  {
    LONG(0) LONG(0) LONG(0) LONG(0)   /* the instance data of Windows */
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __dgroup_bytes = __bss_end;

  /* Nothing but the module's own relocation records exists under Windows. */
  .got : { *(.got) *(.got.plt) *(.plt) *(.igot.plt) *(.iplt) }
  .rel : { *(.rel.*) *(.rela.*) }
  ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only: GOT, PLT or relocations found")
  ASSERT(__code_bytes <= 0x10000, "code passes 64 KB")
  ASSERT(__dgroup_bytes <= 0x10000, "DGROUP passes 64 KB")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) *(.fini_array*) *(.dtors*) }
}
