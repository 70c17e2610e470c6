/* Small-model MS-DOS program: the code segment and the data segment both start at offset 0.
   The code is stored first; the data (constants, constructor table, initialised data) is
   stored behind it on a paragraph boundary and becomes SS = DS = ES. Behind the stored data
   come the zeroed data, the heap and, at the top of the 64 KB segment, the stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_top = 0xFFF0;
__stack_bytes = DEFINED(__stack_bytes) ? __stack_bytes : 0x2000;
__heap_minimum = 0x400;

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  __code_bytes = SIZEOF(.text);

  .data 0 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
  {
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
  __data_bytes = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __heap_end = __stack_top - __stack_bytes;

  /* Nothing of a loader exists under DOS: no global offset table, no relocations. */
  .got : { *(.got) *(.got.plt) *(.plt) *(.igot.plt) *(.iplt) }
  .rel : { *(.rel.*) *(.rela.*) }
  ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only: GOT, PLT or relocations found")

  ASSERT(_start == 0, "the entry point must start the code segment")
  ASSERT(__code_bytes <= 0x10000, "code passes 64 KB")
  ASSERT(__heap_start + __heap_minimum <= __heap_end, "data, heap and stack pass 64 KB")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) *(.fini_array*) *(.dtors*) }
}
