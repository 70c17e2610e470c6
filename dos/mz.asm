; The MZ header of a small-model program, in front of the code and data images made by the
; linker. CODE and DATA name the two image files (nasm -D). No relocations are needed: the
; loader relocates SS, and the start-up code copies SS into DS and ES.
        bits 16
        org 0

header:
        db 'MZ'
        dw image_bytes % 512            ; bytes in the last 512-byte page (0: a full page)
        dw (image_bytes + 511) / 512    ; pages in the file
        dw 0                            ; relocation entries
        dw (header_end - header) / 16   ; header paragraphs
        dw extra_paragraphs             ; the rest of the 64 KB data segment ...
        dw extra_paragraphs             ; ... and no more, so the program leaves memory free
        dw (code_end - code) / 16       ; SS, relative to the load segment: the data segment
        dw 0xFFF0                       ; SP; the start-up code loads it again
        dw 0                            ; checksum
        dw 0                            ; IP: the start-up code opens the code
        dw 0                            ; CS, relative to the load segment
        dw relocations - header         ; offset of the (empty) relocation table
        dw 0                            ; overlay number
relocations:
        align 16, db 0
header_end:

code:
        incbin CODE
        align 16, db 0
code_end:

data:
        incbin DATA
data_end:

image_bytes equ data_end - header
extra_paragraphs equ (0x10000 - (data_end - data) + 15) / 16
