; korvelin's real-mode DOS stub: the first 0x600 bytes of KORVELIN.EXE.
;
; Started outside Windows, it reads the "STUBMSG" resource of its own file, puts the path under
; which it was started in place of the first "%" and prints it; when the text cannot be had it
; prints the default message. It ends with exit code 1 on every path.
;
; Assemble with: nasm -f bin -o STUB.BIN stub.asm  (8086 only, DOS 3.0 or later)
;
; File layout:
;   0x000  DOS header (512 bytes); relocation table at 0x40, Windows header offset at 0x3C
;   0x200  the stub: code and initialised data, 1024 bytes, padded with zeros
;   0x600  the Windows header, written behind this image by the module builder
;
; Memory layout, one segment for code, data and stack (DS = ES = SS, offsets from the load
; segment, which is file offset 0x200):
;   0x000  code and initialised data (the 1024 bytes of the file)
;   0x400  buffers and work variables (uninitialised)
;   ...    stack, STACK_SIZE bytes, ending at STACK_TOP
;
; DOS loads the stub and, depending on the page counts at 0x02/0x04, the start of the Windows
; part behind it. The buffers lie behind the stub's 1024 bytes whether or not DOS loaded more, and
; the minimum of extra paragraphs at 0x0A asks for exactly the memory they need beyond the stub,
; so the stub does not depend on the length of the file. The page counts written here describe
; these 0x600 bytes; the module builder may keep them or set them to the length of the whole file.

cpu 8086
bits 16

PATH_SIZE       equ 128                 ; each of the three path buffers
MSG_MAX         equ 2000                ; longest text taken from the resource
STACK_SIZE      equ 256
NAME_RECORD     equ 14                  ; length, type, identifier, first eight bytes of the type name
TYPE_RECORD     equ 8
RESOURCE_RECORD equ 12
ENV_LIMIT       equ 8000h               ; DOS keeps an environment within 32 KiB
NAME_TABLE_TYPE equ 800Fh               ; numbered type 15
STUB_SIZE       equ 400h                ; the stub's share of the file, from offset 0x200 on

; ---- uninitialised memory behind the stub ---------------------------------------------------
BSS             equ STUB_SIZE
read_buf        equ BSS                 ; 14 bytes: records read from the file
ne_pos          equ read_buf + 14       ; 32 bits: file position of the Windows header
rt_pos          equ ne_pos + 4          ; 32 bits: file position of the resource table
nt_pos          equ rt_pos + 4          ; 32 bits: file position of the current name-table entry
align_shift     equ nt_pos + 4          ; 16 bits: resource alignment shift
want_type       equ align_shift + 2     ; 16 bits: type identifier being looked up
msg_len         equ want_type + 2       ; 16 bits: length of the text in msg_buf, "$" excluded
bs_index        equ msg_len + 2         ; 16 bits: index of the last backslash in path_prog, or FFFFh
end_index       equ bs_index + 2        ; 16 bits: index of the zero that ends path_prog
drive           equ end_index + 2       ; 8 bits: drive number of the program's drive (1 = A)
psp_seg         equ drive + 2           ; 16 bits: segment of the program segment prefix
msg_buf         equ psp_seg + 2         ; MSG_MAX + 1 bytes: the text, ended by "$"
path_prog       equ msg_buf + MSG_MAX + 1 + 1   ; program path from the environment, zero-terminated
path_out        equ path_prog + PATH_SIZE       ; path to print, "$"-terminated
path_save       equ path_out + PATH_SIZE        ; saved current directory "X:\...", zero-terminated
STACK_TOP       equ path_save + PATH_SIZE + STACK_SIZE
MIN_EXTRA       equ (STACK_TOP - STUB_SIZE + 15) / 16

%if STACK_TOP > 0FFF0h
%error "stub memory does not fit in one segment"
%endif

IMAGE_SIZE      equ 200h + STUB_SIZE    ; the bytes this file contributes

; ---- DOS header --------------------------------------------------------------------------------
section header start=0 vstart=0
        db      'MZ'
        dw      IMAGE_SIZE % 512        ; bytes in the last page (0: the last page is full)
        dw      (IMAGE_SIZE + 511) / 512 ; pages, the header included
        dw      1                       ; relocation entries
        dw      200h / 16               ; header paragraphs
        dw      MIN_EXTRA               ; the buffers and the stack behind the stub
        dw      0FFFFh                  ; maximum extra paragraphs
        dw      0                       ; SS, relative: the stub's own segment
        dw      STACK_TOP               ; SP
        dw      0                       ; checksum, not used
        dw      start                   ; IP
        dw      0                       ; CS, relative
        dw      40h                     ; offset of the relocation table
        dw      0                       ; overlay number
        times   3Ch - ($ - $$) db 0
        dd      600h                    ; offset of the Windows header
        dw      start_operand, 0        ; relocation: the segment operand of the first instruction
        times   200h - ($ - $$) db 0

; ---- the stub ----------------------------------------------------------------------------------
section stub start=200h vstart=0
start:
        ; The operand of this instruction is relocated by DOS to the load segment; it must stay
        ; the first instruction, as the relocation entry points at its offset 1.
        db      0B8h                    ; mov ax, imm16
start_operand:
        dw      0
        mov     ds, ax
        mov     [psp_seg], es
        mov     es, ax
        cld

        call    CopyDefault
        call    FindText
        jnc     .close
        call    CopyDefault             ; a failed read may have left part of a text behind

.close:
        mov     bx, [handle]
        cmp     bx, 0FFFFh
        je      .search
        mov     ah, 3Eh
        int     21h

.search:
        mov     di, msg_buf
        mov     cx, [msg_len]
        mov     al, '%'
        jcxz    .whole
        repne   scasb
        jne     .whole
        dec     di                      ; DI at the first "%"
        push    di
        call    BuildPath
        pop     di
        mov     byte [di], '$'
        push    di
        mov     dx, msg_buf
        call    Print
        mov     dx, path_out
        call    Print
        pop     dx
        inc     dx
        call    Print
        jmp     .exit

.whole:
        mov     dx, msg_buf
        call    Print

.exit:
        mov     ax, 4C01h
        int     21h

; Writes the "$"-terminated text at DS:DX to standard output.
Print:
        mov     ah, 09h
        int     21h
        ret

; Puts the default message into the message buffer. Clobbers SI, DI, CX.
CopyDefault:
        mov     si, default_msg
        mov     di, msg_buf
        mov     cx, default_msg_end - default_msg
        rep     movsb
        mov     word [msg_len], default_msg_end - default_msg - 1
        ret

; Finds the message resource in the program's own file and reads it into the message buffer.
; Returns CF clear on success; CF set on any failure, with msg_buf left to the caller.
FindText:
        ; The program path follows the environment strings: after the empty string and a word.
        mov     word [bs_index], 0FFFFh
        mov     ax, [psp_seg]
        push    ds
        mov     es, ax
        mov     ds, [es:2Ch]            ; the environment segment
        push    ds
        pop     es
        pop     ds                      ; DS = ours, ES = environment
        xor     di, di
        cmp     byte [es:di], 0
        je      .fail_env
.skip_string:
        cmp     di, ENV_LIMIT
        jae     .fail_env
        mov     al, [es:di]
        inc     di
        test    al, al
        jnz     .skip_string
        cmp     byte [es:di], 0
        jne     .skip_string
        add     di, 3                   ; the empty string's zero and the string count

        xor     bx, bx
.copy_path:
        cmp     di, ENV_LIMIT
        jae     .fail_env
        mov     al, [es:di]
        inc     di
        mov     [path_prog + bx], al
        test    al, al
        jz      .copied
        cmp     al, '\'
        jne     .not_backslash
        mov     [bs_index], bx
.not_backslash:
        mov     [path_out + bx], al
        inc     bx
        cmp     bx, PATH_SIZE
        jb      .copy_path
.fail_env:
        push    ds                      ; the path does not fit: treat it as absent
        pop     es
        stc
        ret
.copied:
        push    ds
        pop     es
        mov     [end_index], bx
        mov     byte [path_out + bx], '$'

        mov     dx, path_prog
        mov     ax, 3D00h               ; open, read only, compatibility mode
        int     21h
        jc      .ret
        mov     [handle], ax

        xor     dx, dx                  ; the relocation table offset tells a Windows file
        mov     ax, 18h
        mov     cx, 2
        call    ReadField
        jc      .ret
        cmp     word [read_buf], 40h
        jne     .fail
        xor     dx, dx
        mov     ax, 3Ch
        mov     cx, 4
        call    ReadField
        jc      .ret
        mov     ax, [read_buf]
        mov     dx, [read_buf + 2]
        mov     [ne_pos], ax
        mov     [ne_pos + 2], dx
        mov     cx, 2
        call    ReadField
        jc      .ret
        cmp     word [read_buf], 'NE'
        jne     .fail

        mov     ax, [ne_pos]            ; the resource table and its alignment shift
        mov     dx, [ne_pos + 2]
        add     ax, 24h
        adc     dx, 0
        mov     cx, 2
        call    ReadField
        jc      .ret
        mov     ax, [ne_pos]
        mov     dx, [ne_pos + 2]
        add     ax, [read_buf]
        adc     dx, 0
        mov     [rt_pos], ax
        mov     [rt_pos + 2], dx
        mov     cx, 2
        call    ReadField
        jc      .ret
        mov     ax, [read_buf]
        mov     [align_shift], ax

        mov     ax, NAME_TABLE_TYPE     ; the name table is the first resource of its type
        call    FindType
        jc      .ret
        mov     cx, RESOURCE_RECORD
        call    ReadRecord
        jc      .ret
        mov     ax, [read_buf]
        xor     dx, dx
        call    ShiftLeft
        mov     [nt_pos], ax
        mov     [nt_pos + 2], dx

.entry:
        mov     ax, [nt_pos]
        mov     dx, [nt_pos + 2]
        mov     cx, NAME_RECORD
        call    ReadField
        jc      .ret
        mov     ax, [read_buf]
        test    ax, ax
        jz      .fail
        mov     si, read_buf + 6
        mov     di, type_name
        mov     cx, 8
        repe    cmpsb
        je      .matched
        add     [nt_pos], ax            ; on to the next entry by its length
        adc     word [nt_pos + 2], 0
        jmp     .entry

.matched:
        mov     ax, [read_buf + 2]      ; the type number that the name stands for
        call    FindType
        jc      .ret
        mov     cx, RESOURCE_RECORD
        call    ReadRecord
        jc      .ret
        mov     ax, [read_buf + 2]      ; the length, taken in 16 bits and cut at MSG_MAX
        xor     dx, dx
        call    ShiftLeft
        cmp     ax, MSG_MAX
        jbe     .length_ok
        mov     ax, MSG_MAX
.length_ok:
        push    ax
        mov     ax, [read_buf]
        xor     dx, dx
        call    ShiftLeft
        pop     cx
        push    cx
        mov     di, msg_buf
        call    ReadAt
        pop     bx
        jc      .ret
        mov     [msg_len], bx
        mov     byte [msg_buf + bx], '$'
        clc
.ret:
        ret
.fail:
        stc
        ret

; Moves to the first resource record of the type in AX. Returns CF clear with the file pointer
; at that record; CF set if the type is absent or the file fails.
FindType:
        mov     [want_type], ax
        mov     ax, [rt_pos]
        mov     dx, [rt_pos + 2]
        add     ax, 2
        adc     dx, 0
        call    SeekTo
        jc      .ret
.record:
        mov     cx, TYPE_RECORD
        call    ReadRecord
        jc      .ret
        mov     ax, [read_buf]
        test    ax, ax
        jz      .absent
        cmp     ax, [want_type]
        je      .ret                    ; equal: CF is clear
        call    Tell                    ; skip the type's resource records
        jc      .ret
        mov     si, ax
        mov     di, dx
        mov     ax, [read_buf + 2]
        mov     cx, RESOURCE_RECORD
        mul     cx
        add     ax, si
        adc     dx, di
        call    SeekTo
        jc      .ret
        jmp     .record
.absent:
        stc
.ret:
        ret

; DX:AX <<= the alignment shift. Any shift of 32 or more leaves zero. Clobbers CX.
ShiftLeft:
        mov     cx, [align_shift]
        jcxz    .done
.bit:
        shl     ax, 1
        rcl     dx, 1
        loop    .bit
.done:
        ret

; Moves the file pointer to the position DX:AX from the start. CF set on failure.
SeekTo:
        mov     cx, dx
        mov     dx, ax
        mov     bx, [handle]
        mov     ax, 4200h
        int     21h
        ret

; Returns the current file position in DX:AX. CF set on failure.
Tell:
        xor     cx, cx
        xor     dx, dx
        mov     bx, [handle]
        mov     ax, 4201h
        int     21h
        ret

; Reads CX bytes at position DX:AX into read_buf. CF set unless all of them were read.
ReadField:
        mov     di, read_buf
; Reads CX bytes at position DX:AX into DI. CF set unless all of them were read.
ReadAt:
        push    cx
        call    SeekTo
        pop     cx
        jc      ReadExact.ret
        jmp     ReadExact

; Reads CX bytes at the current position into read_buf. CF set unless all of them were read.
ReadRecord:
        mov     di, read_buf
; Reads CX bytes at the current position into DI. CF set unless all of them were read.
ReadExact:
        push    cx
        mov     dx, di
        mov     bx, [handle]
        mov     ah, 3Fh
        int     21h
        pop     cx
        jc      .ret
        cmp     ax, cx
        je      .ret                    ; equal: CF is clear
        stc
.ret:
        ret

; Builds the path to print in path_out: the drive letter upper-cased and, for a program in a
; subdirectory, the directory as DOS reports it after changing into it. The drive's current
; directory is changed back to what it was. On any failure, the change back included, path_out
; keeps the path as read with only its drive letter upper-cased.
BuildPath:
        ; A path shorter than "X:\" is printed as it stands: writing the three characters over
        ; it would overwrite its "$" and print whatever lies behind.
        cmp     word [end_index], 3
        jb      .done
        mov     al, [path_out]
        cmp     al, 'a'
        jb      .upper
        cmp     al, 'z'
        ja      .done
        sub     al, 'a' - 'A'
        jmp     .letter
.upper:
        cmp     al, 'A'
        jb      .done
        cmp     al, 'Z'
        ja      .done
.letter:
        mov     [path_out], al
        mov     [path_save], al
        mov     ax, ':' | ('\' << 8)
        mov     [path_out + 1], ax
        mov     [path_save + 1], ax

        mov     bx, [bs_index]          ; in the root directory, or no directory at all
        cmp     bx, 0FFFFh
        je      .done
        cmp     bx, 2
        jbe     .done

        mov     dl, [path_out]
        sub     dl, 'A' - 1
        mov     [drive], dl
        mov     si, path_save + 3
        mov     ah, 47h
        int     21h
        jc      .done

        mov     byte [path_prog + bx], 0
        mov     dx, path_prog
        mov     ah, 3Bh
        int     21h
        mov     bx, [bs_index]          ; the cut is undone at once: the name is needed below
        mov     byte [path_prog + bx], '\'
        jc      .rebuild
        mov     dl, [drive]
        mov     si, path_out + 3
        mov     ah, 47h
        int     21h
        jc      .restore

        mov     di, path_out + 3        ; the end of the directory text
        mov     cx, PATH_SIZE - 3
        xor     al, al
        repne   scasb
        jne     .restore
        dec     di
        mov     si, [bs_index]          ; the backslash and the name behind it
        mov     cx, [end_index]
        sub     cx, si
        add     si, path_prog
        cmp     di, path_out + 3        ; the root already ends in a backslash
        jne     .room
        inc     si
        dec     cx
.room:
        mov     ax, di
        add     ax, cx
        cmp     ax, path_out + PATH_SIZE - 1
        ja      .restore
        rep     movsb
        mov     byte [di], '$'
        mov     dx, path_save
        mov     ah, 3Bh
        int     21h
        jc      .rebuild                ; not changed back: the path as it stood after step 2
        ret

.restore:
        mov     dx, path_save
        mov     ah, 3Bh
        int     21h
.rebuild:
        mov     si, path_prog + 3       ; path_out back to the path as read
        mov     di, path_out + 3
        mov     cx, [end_index]
        sub     cx, 3
        rep     movsb
        mov     byte [di], '$'
.done:
        ret

; ---- initialised data --------------------------------------------------------------------------
default_msg:
        db      'This program requires Microsoft Windows!', 13, 10, '$'
default_msg_end:
handle:
        dw      0FFFFh                  ; no file open
type_name:
        db      'STUBMSG', 0

        times   STUB_SIZE - ($ - $$) db 0
