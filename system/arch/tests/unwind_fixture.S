@ Code the unwinder's tests walk: fixed offsets (.org) so that the tests know each return
@ address. Linked at 0x00100000.
        .syntax unified
        .text
        .arm

        .org 0x000
@ A recursive chain: each frame saves r4 and lr.
rec:    push    {r4, lr}
        subs    r0, r0, #1
        blne    rec
rec_ret:
        pop     {r4, pc}                @ 0x00c

        .org 0x040
outer:  push    {r4, lr}
        bl      rec
outer_ret:
        b       outer_ret               @ 0x048: spins for ever

        .org 0x080
@ A leaf that never saves lr, called from a frame with locals.
caller: push    {r4, r5, lr}
        sub     sp, sp, #8
        bl      leaf
caller_ret:
        add     sp, sp, #8              @ 0x08c
        pop     {r4, r5, pc}
leaf:   .word   0xe7f000f0              @ 0x094: undefined instruction
        bx      lr

        .org 0x0c0
@ ARM calling Thumb and back.
arm_to_thumb:
        str     lr, [sp, #-4]!
        blx     thumb_fn
arm_after:
        ldr     pc, [sp], #4            @ 0x0c8

        .thumb
        .org 0x100
        .thumb_func
thumb_fn:
        push    {r4, lr}
        sub     sp, #8
        bl      thumb_leaf
thumb_ret:
        add     sp, #8                  @ 0x108
        pop     {r4, pc}
        .thumb_func
thumb_leaf:
        bx      lr
