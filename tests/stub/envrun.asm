; ENVRUN.COM, a test tool: starts a program with a program path of our choosing in its
; environment, as another DOS might give it (lower case, with "..", without a drive), which a
; shell that tidies the path never does.
;
;   ENVRUN FILE PATH     loads FILE, gives it an environment ending in PATH, runs it and ends
;                        with the program's exit code
;   ENVRUN FILE *PATH    the same with no environment strings before PATH
;   ENVRUN FILE PATH FFN makes the program's N-th DOS call of function FFh (two hex digits)
;                        fail with error 3, path not found; e.g. 3B1 fails the first change of
;                        directory
;
; Exit code 255 and a message if FILE cannot be loaded.
;
; The program is loaded with EXEC "load only" (4B01h); its environment pointer at PSP:2Ch is
; then pointed at our block, and its termination address at PSP:0Ah at our own code.

cpu 8086
org 100h

ARG_SIZE equ 128

start:
        mov     sp, stack_top
        mov     bx, (image_end - start + 100h + 15) / 16
        mov     ah, 4Ah                 ; keep only our own memory (ES = our PSP)
        int     21h
        jc      fail

        ; Two arguments from the command tail.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, load_name
        call    TakeArgument
        mov     di, env_path
        call    TakeArgument
        mov     di, fail_arg
        call    TakeArgument
        call    ParseFailure
        jc      fail
        cmp     byte [load_name], 0
        je      fail
        cmp     byte [env_path], 0
        je      fail

        ; The environment: a variable (unless the path starts with "*"), the empty string, the
        ; string count and the path.
        mov     di, env_block
        mov     si, env_path
        cmp     byte [si], '*'
        jne     .variable
        inc     si
        jmp     .strings_end
.variable:
        push    si
        mov     si, variable
        mov     cx, variable_end - variable
        rep     movsb
        pop     si
.strings_end:
        xor     al, al
        stosb
        mov     ax, 1
        stosw
.path:
        lodsb
        stosb
        test    al, al
        jnz     .path

        mov     [tail_ptr + 2], cs
        mov     [fcb1_ptr + 2], cs
        mov     [fcb2_ptr + 2], cs
        mov     dx, load_name
        mov     bx, exec_block
        mov     ax, 4B01h
        int     21h
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        jc      fail

        mov     ah, 62h                 ; the loaded program's PSP is the current one now
        int     21h
        mov     ax, cs
        cmp     bx, ax
        je      fail
        mov     es, bx
        mov     ax, cs
        add     ax, env_block_para
        mov     [es:2Ch], ax
        mov     word [es:0Ah], returned
        mov     [es:0Ch], cs

        cmp     byte [fail_count], 0
        je      .start
        push    es
        push    bx
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        pop     bx
        pop     es
        mov     dx, Int21Hook
        mov     ax, 2521h
        int     21h
.start:
        cli
        mov     ss, [exec_ss]
        mov     sp, [exec_sp]
        sti
        push    word [cs:exec_cs]
        push    word [cs:exec_ip]
        mov     ds, bx
        retf

returned:
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, stack_top
        sti
        mov     ds, ax
        mov     es, ax
        cmp     byte [fail_count + 1], 0
        je      .code
        push    ds
        lds     dx, [old21]
        mov     ax, 2521h
        int     21h
        pop     ds
.code:
        mov     ah, 4Dh                 ; the program's exit code, passed on
        int     21h
        mov     ah, 4Ch
        int     21h

fail:
        mov     ax, cs
        mov     ds, ax
        mov     dx, failed
        mov     ah, 09h
        int     21h
        mov     ax, 4CFFh
        int     21h

; Fails the chosen call with CF set and AX = 3; passes every other call on.
Int21Hook:
        cmp     ah, [cs:fail_ah]
        jne     .chain
        cmp     byte [cs:fail_count], 0
        je      .chain
        dec     byte [cs:fail_count]
        jnz     .chain
        mov     ax, 3
        push    bp
        mov     bp, sp
        or      byte [bp + 6], 1        ; CF in the caller's flags
        pop     bp
        iret
.chain:
        jmp     far [cs:old21]

; Reads the optional failure argument "FFN" in fail_arg. CF set if it is malformed.
ParseFailure:
        cmp     byte [fail_arg], 0
        je      .none
        mov     si, fail_arg
        call    HexDigit
        jc      .ret
        mov     cl, 4
        shl     al, cl
        mov     ah, al
        call    HexDigit
        jc      .ret
        or      al, ah
        mov     [fail_ah], al
        call    HexDigit
        jc      .ret
        test    al, al
        jz      .bad
        cmp     al, 9
        ja      .bad
        mov     [fail_count], al
        mov     [fail_count + 1], al    ; remembers that the hook is installed
        cmp     byte [si], 0
        jne     .bad
.none:
        clc
.ret:
        ret
.bad:
        stc
        ret

; AL = the value of the hex digit at SI (upper case), SI advanced. CF set if it is none.
HexDigit:
        lodsb
        sub     al, '0'
        jb      .bad
        cmp     al, 9
        jbe     .ok
        sub     al, 'A' - '0' - 10
        cmp     al, 10
        jb      .bad
        cmp     al, 15
        ja      .bad
.ok:
        clc
        ret
.bad:
        stc
        ret

; Copies the next space-separated word of the tail (SI, CX bytes left) to DI, zero-terminated,
; at most ARG_SIZE - 1 bytes of it.
TakeArgument:
        mov     bx, ARG_SIZE - 1
.skip:
        jcxz    .end
        cmp     byte [si], ' '
        jne     .copy
        inc     si
        dec     cx
        jmp     .skip
.copy:
        jcxz    .end
        mov     al, [si]
        cmp     al, ' '
        je      .end
        cmp     al, 13
        je      .end
        test    bx, bx
        jz      .end
        mov     [di], al
        inc     di
        inc     si
        dec     cx
        dec     bx
        jmp     .copy
.end:
        mov     byte [di], 0
        ret

failed:         db      'ENVRUN: cannot load the program', 13, 10, '$'
variable:       db      'ENVRUN=1', 0
variable_end:
tail:           db      0, 13
fcb:            times 37 db 0
exec_block:     dw      0               ; a copy of our environment; replaced after loading
tail_ptr:       dw      tail, 0
fcb1_ptr:       dw      fcb, 0
fcb2_ptr:       dw      fcb, 0
exec_sp:        dw      0
exec_ss:        dw      0
exec_ip:        dw      0
exec_cs:        dw      0

old21:          dd      0
fail_ah:        db      0
fail_count:     db      0, 0            ; calls left until the failing one; hook installed
fail_arg:       times ARG_SIZE db 0
load_name:      times ARG_SIZE db 0
env_path:       times ARG_SIZE db 0

                align   16, db 0
env_block:      times 256 db 0
env_block_para  equ     (env_block - start + 100h) / 16

                times 512 db 0
stack_top:
image_end:
