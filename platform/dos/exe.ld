/* A two-segment MZ executable. The file is a 32-byte header, the code segment (offsets from 0,
   padded to whole paragraphs), then the initialised part of the data segment. The data segment
   continues in memory with .bss and the stack; DOS allocates that part from the header's
   minimum allocation. The header has no relocations: SS comes from the header, and the
   start-up code copies it into DS and ES. Both segments start at offset 0, so their sections
   overlap in address; link with --no-check-sections.
   The link produces ELF, and objcopy -O binary makes the file from it: ld's direct binary
   output does not resolve references to symbols in COMDAT groups (such as inline variables),
   leaving them 0. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 8192;
HEADER_BYTES = 32;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                              /* "MZ" */
        SHORT(FILE_BYTES % 512)                    /* bytes in the last 512-byte page */
        SHORT((FILE_BYTES + 511) / 512)            /* pages in the file */
        SHORT(0)                                   /* relocation entries */
        SHORT(HEADER_BYTES / 16)                   /* header size in paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                    /* minimum allocation: .bss and stack */
        SHORT(EXTRA_PARAGRAPHS)                    /* maximum allocation: the same */
        SHORT(CODE_BYTES / 16)                     /* SS, relative to the load segment */
        SHORT(STACK_TOP)                           /* SP (0 stands for 64 KB) */
        SHORT(0)                                   /* checksum, unused */
        SHORT(_start)                              /* IP */
        SHORT(0)                                   /* CS, relative to the load segment */
        SHORT(0x1C)                                /* relocation table offset */
        SHORT(0)                                   /* overlay number */
        LONG(0)                                    /* padding to 32 bytes */
    }

    .text 0 : AT(HEADER_BYTES)
    {
        *(.text.start)
        *(.text .text.*)
        . = ALIGN(16);
    }
    CODE_BYTES = SIZEOF(.text);

    .data 0 : AT(HEADER_BYTES + CODE_BYTES)
    {
        /* Guard bytes: the compiler takes offset 0 for a null pointer. */
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    FILE_BYTES = HEADER_BYTES + CODE_BYTES + SIZEOF(.data);

    .bss ADDR(.data) + SIZEOF(.data) (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
        . = ALIGN(16);
        . += STACK_BYTES;
    }
    STACK_TOP = ADDR(.bss) + SIZEOF(.bss);
    EXTRA_PARAGRAPHS = SIZEOF(.bss) / 16;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

ASSERT(CODE_BYTES <= 0x10000, "the code does not fit its 64 KB segment")
ASSERT(STACK_TOP <= 0x10000, "data, .bss and the stack do not fit their 64 KB segment")
ASSERT(_start == 0, "the start-up code must come first")
