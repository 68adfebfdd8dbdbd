# Entry point of the DOS programs. The loader sets CS:IP here and SS:SP into the data segment
# (see exe.ld); DS and ES still hold the PSP. Everything up to the CPU check is 8086 code, so
# that an older processor gets a message instead of a crash.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        # An 8086 or 80186 keeps flag bits 12 to 15 set, whatever is written to them.
        pushf
        pop     %cx
        mov     %cx, %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lold_cpu
        # A 286 in real mode keeps bits 12 to 14 clear.
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jz      .Lold_cpu

        # The compiled code assumes DS = ES = SS, with the data segment's offsets as pointers.
        mov     %ds, %bx
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cld
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     %bx, DosPspSegment

        # 32-bit addressing uses the whole of ESP and EBP: their upper halves must be zero.
        movzwl  %sp, %esp
        xor     %ebp, %ebp
        calll   DosStart

.Lold_cpu:
        push    %cs
        pop     %ds
        mov     $.Lold_cpu_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

.Lold_cpu_text:
        .ascii  "This program needs an 80386 or later processor.\r\n$"

        .section .note.GNU-stack, "", @progbits
