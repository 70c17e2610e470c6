; ENVRUN.COM, a test tool: starts a program with a program path of our choosing in its
; environment, as another DOS might give it (lower case, with "..", without a drive), which a
; shell that tidies the path never does.
;
;   ENVRUN FILE PATH     loads FILE, gives it an environment ending in PATH, runs it and ends
;                        with the program's exit code
;   ENVRUN FILE *PATH    the same with no environment strings before PATH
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

load_name:      times ARG_SIZE db 0
env_path:       times ARG_SIZE db 0

                align   16, db 0
env_block:      times 256 db 0
env_block_para  equ     (env_block - start + 100h) / 16

                times 512 db 0
stack_top:
image_end:
