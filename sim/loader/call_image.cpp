// The one way the bench enters the image with a check: callee-saved
// registers get marks before the call and are compared after it, as are the
// direction flag and the stack pointer that a stdcall routine restores by
// popping its arguments. EBP cannot carry a mark, since it holds this frame;
// the copy of it pushed just above the arguments tells a routine that lost
// EBP from one that left the stack wrong.
//
// uint32_t zelsim_call_image(const void* routine, const uint32_t* arguments,
//                            uint32_t count, uint32_t* faults)   (cdecl)

#include "sim/loader/loader.h"

asm(R"(
    .text
    .globl zelsim_call_image
    .type zelsim_call_image, @function
zelsim_call_image:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    push %ebp                   # -16(%ebp): where the stack must be after the call
    mov 16(%ebp), %ecx
    mov 12(%ebp), %esi
1:  test %ecx, %ecx
    jz 2f
    dec %ecx
    push (%esi,%ecx,4)
    jmp 1b
2:  mov 8(%ebp), %eax
    mov $0x5EB05EB0, %ebx
    mov $0x5E515E51, %esi
    mov $0x5ED15ED1, %edi
    call *%eax
    pushf
    xor %ecx, %ecx
    cmp $0x5EB05EB0, %ebx
    je 3f
    or $1, %ecx
3:  cmp $0x5E515E51, %esi
    je 4f
    or $2, %ecx
4:  cmp $0x5ED15ED1, %edi
    je 5f
    or $4, %ecx
5:  testl $0x400, (%esp)
    jz 6f
    or $8, %ecx
    cld
6:  lea 4(%esp), %edx          # where the stack is after the call
    cmp (%edx), %ebp
    je 8f
    lea 16(%edx), %ebx          # EBP differs from the word there: when that word is
    cmp (%edx), %ebx            # the copy of EBP, the stack is right and EBP was lost
    jne 8f
    or $32, %ecx
    mov (%edx), %ebp
8:  lea -16(%ebp), %ebx
    cmp %ebx, %edx
    je 7f
    or $16, %ecx
7:  lea -12(%ebp), %esp
    mov 20(%ebp), %edx
    mov %ecx, (%edx)
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size zelsim_call_image, . - zelsim_call_image
)");
