// Entry of the 16-bit DOS programs. DOS starts us with DS = ES = the program segment prefix,
// CS:IP and SS:SP from the MZ header; SS is the data segment. The compiler's code needs
// DS = ES = SS, the upper half of ESP zero and the direction flag clear.
        .code16gcc
        .section .text.start, "ax"
        .globl _start
_start:
        mov     %es, %bx                // the PSP segment, before ES is changed
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cli
        movl    $__stack_top, %esp
        sti
        cld
        // DOS does not clear the memory behind the load image.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        addr32 rep stosb
        movzwl  %bx, %eax
        pushl   %eax
        calll   dos16_start
1:      hlt
        jmp     1b

// The Ctrl-C handler of the program while Ctrl-Break checking is off: an IRET, so DOS never
// ends the program for a Ctrl-C or Ctrl-Break it notices.
        .globl  dos16_ignore_break
dos16_ignore_break:
        iretw
        .section .note.GNU-stack, "", @progbits
