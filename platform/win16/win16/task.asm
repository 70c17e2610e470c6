; The start of a Windows 3.0 task, the one way from the program's 32-bit near code out to the
; far Pascal services of KERNEL and USER, and the exported entry through which USER calls the
; program's window procedure.
;
; The program's code is g++ -m16 code: 32-bit operands and addresses in a 16-bit segment, near
; 32-bit calls, arguments on the stack in C order, DS = ES = SS = DGROUP, the upper half of ESP
; zero and the direction flag clear. Windows calls and is called the Pascal way: far calls,
; arguments pushed from left to right, the callee pops them and keeps SI, DI, BP and DS.
;
; Marks read by the module builder (they never appear at run time):
;   ne_import.MODULE.ORDINAL  a far pointer that the loader fills with that import's address
;   ne_entry.ORDINAL          a far pointer that the loader fills with this module's entry
;   ne_export.ORDINAL         the code of an exported entry
        bits 16

        section .text

; ---- the import table ------------------------------------------------------------------------
; One far pointer per service. Until the loader fills it the offset is 0xFFFF, which ends the
; relocation chain at that place. Each sits in a section of its own, so that the linker drops
; the services nothing calls, and a program that never calls LocalAlloc has none: the module
; builder can then tell that DGROUP does not grow at run time.
%macro IMPORT 3
        section .text.import.%1 progbits alloc exec nowrite align=4
        global win16_import_%1
win16_import_%1:
ne_import.%2.%3:
        dw 0xFFFF, 0
%endmacro

        IMPORT InitTask, KERNEL, 91
        IMPORT WaitEvent, KERNEL, 30
        IMPORT LocalAlloc, KERNEL, 5
        IMPORT LocalFree, KERNEL, 7
        IMPORT GlobalAlloc, KERNEL, 15
        IMPORT GlobalFree, KERNEL, 17
        IMPORT GlobalLock, KERNEL, 18
        IMPORT GlobalUnlock, KERNEL, 19
        IMPORT LoadModule, KERNEL, 45
        IMPORT GetModuleFileName, KERNEL, 49
        IMPORT OpenFile, KERNEL, 74
        IMPORT lstrcpy, KERNEL, 88
        IMPORT lstrcat, KERNEL, 89
        IMPORT lstrlen, KERNEL, 90
        IMPORT GetTempFileName, KERNEL, 97
        IMPORT GetDOSEnvironment, KERNEL, 131
        IMPORT MessageBox, USER, 1
        IMPORT InitApp, USER, 5
        IMPORT PostQuitMessage, USER, 6
        IMPORT ExitWindows, USER, 7
        IMPORT GetWindowRect, USER, 32
        IMPORT CreateWindow, USER, 41
        IMPORT ShowWindow, USER, 42
        IMPORT FindWindow, USER, 50
        IMPORT DestroyWindow, USER, 53
        IMPORT MoveWindow, USER, 56
        IMPORT RegisterClass, USER, 57
        IMPORT SetCursor, USER, 69
        IMPORT CreateDialog, USER, 89
        IMPORT DefWindowProc, USER, 107
        IMPORT GetMessage, USER, 108
        IMPORT PostMessage, USER, 110
        IMPORT TranslateMessage, USER, 113
        IMPORT DispatchMessage, USER, 114
        IMPORT RegisterWindowMessage, USER, 118
        IMPORT UpdateWindow, USER, 124
        IMPORT LoadCursor, USER, 173
        IMPORT LoadString, USER, 176
        IMPORT GetSystemMetrics, USER, 179
        IMPORT wvsprintf, USER, 421
        IMPORT AnsiUpper, USER, 431
        IMPORT AnsiNext, USER, 472
        IMPORT AnsiPrev, USER, 473

        section .text
        align 4
; The far address of this module's entry 1, the window procedure entry below, for RegisterClass.
        global win16_window_entry
win16_window_entry:
ne_entry.1:
        dw 0xFFFF, 0

; ---- the task's first instruction ------------------------------------------------------------
; Windows starts the task with DS = DGROUP. INITTASK answers AX = 0 on failure, else
; DI = hInstance, SI = hPrevInstance, ES:BX = the command tail, DX = the show command.
        extern win16_main
        extern __bss_start, __bss_end
        global win16_entry
win16_entry:
        call far [cs:win16_import_InitTask]
        or ax, ax
        jz .failed
        push es
        push bx
        push dx
        xor ax, ax
        push ax
        call far [cs:win16_import_WaitEvent]
        push di
        call far [cs:win16_import_InitApp]
        or ax, ax
        jz .failed
        pop dx
        pop bx
        pop cx
        push ds
        pop es
        cld
        ; The zeroed data lies behind the stored data; Windows gives no promise about it.
        push di
        mov edi, __bss_start
        mov eax, __bss_end
        push cx
        mov ecx, eax
        sub ecx, edi
        xor eax, eax
        a32 rep stosb
        pop cx
        pop di
        movzx esp, sp
        movzx eax, dx
        push eax                        ; show command
        movzx eax, bx
        push eax                        ; command tail: offset
        movzx eax, cx
        push eax                        ; command tail: segment
        movzx eax, si
        push eax                        ; hPrevInstance
        movzx eax, di
        push eax                        ; hInstance
        call dword win16_main           ; returns the exit code; does not come back otherwise
        mov ah, 0x4C
        int 0x21
.failed:
        mov ax, 0x4C01
        int 0x21

; ---- out: win16_far_call(words, count, slot) -------------------------------------------------
; Pushes `count` 16-bit words (words[0] first, as Pascal pushes the first argument first), far
; calls through the import slot at CS:slot and returns DX:AX as EAX. The services keep SI, DI,
; BP and DS; ES is restored here, and the upper half of ESP is cleared again.
        global win16_far_call
win16_far_call:
        push ebp
        mov ebp, esp
        push ebx
        push esi
        push edi
        mov esi, [ebp + 8]
        mov ecx, [ebp + 12]
        mov ebx, [ebp + 16]
.push:  jecxz .call
        push word [esi]
        add esi, 2
        dec ecx
        jmp .push
.call:  call far [cs:ebx]
        movzx esp, sp
        push ds
        pop es
        cld
        shl edx, 16
        mov dx, ax
        mov eax, edx
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

; ---- in: the window procedure entry (exported as entry 1) ------------------------------------
; USER calls it as a far Pascal function (hwnd, message, wParam, lParam) -> DX:AX. DGROUP is
; the stack segment of the task, so DS is loaded from SS, as exported entries of a program do.
        extern win16_call_window_proc
        global win16_window_proc
win16_window_proc:
ne_export.1:
        mov ax, ss
        inc bp
        push bp
        mov bp, sp
        push ds
        mov ds, ax
        push es
        mov es, ax
        push ebx
        push esi
        push edi
        cld
        mov ebx, esp
        movzx esp, sp
        push dword [bp + 6]             ; lParam
        movzx eax, word [bp + 10]
        push eax                        ; wParam
        movzx eax, word [bp + 12]
        push eax                        ; message
        movzx eax, word [bp + 14]
        push eax                        ; hwnd
        call dword win16_call_window_proc
        mov esp, ebx
        mov edx, eax
        shr edx, 16
        pop edi
        pop esi
        pop ebx
        pop es
        pop ds
        pop bp
        dec bp
        retf 10

        section .note.GNU-stack noalloc noexec nowrite progbits
