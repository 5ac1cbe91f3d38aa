// The stack unwinder: simulates the interrupted code forward from its return address, one
// instruction at a time, until each function returns, collecting the return addresses that come
// off the stack. Stores go to a small record instead of memory; nothing is ever written.
#include <arch/exc.h>
#include <core/print.h>

namespace {

// Where a register's value came from. take_return reports a target as a return address when its
// origin is STACK; UNKNOWN must stay 0 because a zeroed state relies on it.
enum origin : UB { UNKNOWN = 0, KNOWN = 1, STACK = 2 };

// The value v means something only while o is not UNKNOWN.
struct reg {
    UW v;
    UB o;
};

constexpr UW RECORD_SLOTS = 32;
// Instructions allowed between two returns. take_return refills it, so a long call chain is fine
// while a function that spins ends with UNWIND_BUDGET.
constexpr UW BUDGET = 500;

// One simulated word store. An entry with known false still matters: it hides the old memory word,
// which the real code would have overwritten.
struct wrec {
    UW addr, value;
    bool used, known;
};

// Bit 0 of r[15].v selects Thumb, as in a bx target. arg is handed to the report callback
// unchanged.
struct state {
    reg r[16];
    wrec rec[RECORD_SLOTS];
    const unwind_callbacks *cb;
    void *arg;
    UW budget;
};

// Zero, so that callers can write "if (int e = ...)" and pass on anything else as a reason to
// stop.
constexpr int GO_ON = 0;
constexpr int SWITCHED = -1;   // a return moved to a new pc: run the simulator its bit selects

reg known(UW v) { return reg{v, KNOWN}; }

// A result keeps the stack origin of its operands while everything is known.
reg combine(reg a, reg b, UW v)
{
    // An unknown operand spoils the result. A stack word plus a constant stays STACK, so a return
    // address that was adjusted in a register is still reported.
    if (a.o == UNKNOWN || b.o == UNKNOWN)
        return reg{0, UNKNOWN};
    return reg{v, (a.o == STACK || b.o == STACK) ? STACK : KNOWN};
}

int rec_store(state &s, UW addr, reg v)
{
    // An open hash table with linear probing. Addresses 0x200000 and 0x200080 both start at slot
    // 0, so the second goes to slot 1. A second store to the same address replaces the first.
    UW i = (addr >> 2) % RECORD_SLOTS;
    for (UW n = 0; n < RECORD_SLOTS; n++, i = (i + 1) % RECORD_SLOTS) {
        wrec &w = s.rec[i];
        if (!w.used || w.addr == addr) {
            w = wrec{addr, v.v, true, v.o != UNKNOWN};
            return 0;
        }
    }
    return UNWIND_RECORD_FULL;
}

// A stack load: the record first, then memory.
int stack_load(state &s, UW addr, reg *out)
{
    UW i = (addr >> 2) % RECORD_SLOTS;
    for (UW n = 0; n < RECORD_SLOTS; n++, i = (i + 1) % RECORD_SLOTS) {
        const wrec &w = s.rec[i];
        // rec_store would have used this free slot, so the address was never recorded. This holds
        // because rec_prune rebuilds the table instead of punching holes in it.
        if (!w.used)
            break;
        if (w.addr == addr) {
            *out = w.known ? reg{w.value, STACK} : reg{0, UNKNOWN};
            return 0;
        }
    }
    UW v;
    // The read callbacks return 0 for an address they cannot read.
    if (!s.cb->read32(addr, &v))
        return UNWIND_STACK_READ;
    *out = reg{v, STACK};
    return 0;
}

// Entries below the stack pointer are dead: drop them (and rebuild the probe chains).
void rec_prune(state &s)
{
    // Without a stack pointer nothing can be told dead, so the record stays as it is.
    if (s.r[13].o == UNKNOWN)
        return;
    wrec keep[RECORD_SLOTS];
    UW n = 0;
    for (const wrec &w : s.rec)
        if (w.used && w.addr >= s.r[13].v)
            keep[n++] = w;
    // Everything is cleared before reinserting, since emptying one slot in the middle of a probe
    // chain would hide the entries behind it. At most 32 entries go back into 32 slots, so the
    // stores below cannot fail.
    for (wrec &w : s.rec)
        w = wrec{};
    for (UW i = 0; i < n; i++)
        rec_store(s, keep[i].addr, reg{keep[i].value, keep[i].known ? KNOWN : UNKNOWN});
}

// A new pc from a return. From the stack it is the next return address.
int take_return(state &s, reg target)
{
    // This test comes first because unknown registers carry the value 0 and would otherwise pass
    // for a pc of zero.
    if (target.o == UNKNOWN)
        return UNWIND_UNKNOWN_RETURN;
    if (target.v == 0)
        return UNWIND_PC_ZERO;
    // A KNOWN target, such as a literal loaded into pc, is followed without being reported. The
    // callback sees the address before it can refuse, so a refused address may already be stored.
    if (target.o == STACK && !s.cb->report(s.arg, target.v))
        return UNWIND_REFUSED;
    // Bit 0 is kept, and simulate reads it to choose the instruction set.
    s.r[15] = known(target.v);
    s.budget = BUDGET;
    return SWITCHED;
}

// A call: the callee may change r0-r3, r12 and lr.
void clobber_call(state &s)
{
    // Under the ARM calling convention r4-r11 and sp survive a call, so the walk steps over the
    // callee and goes on behind it.
    static const int clobbered[] = {0, 1, 2, 3, 12, 14};
    for (int i : clobbered)
        s.r[i] = reg{0, UNKNOWN};
}

// Zero is handled apart because a C++ shift by 32 is undefined; n must be below 32.
UW ror(UW v, UW n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

bool shift(UW v, UW type, UW amount, UW *out)
{
    // Register shifts bring amounts up to 255, so 32 and above are resolved by hand: 0x80000000
    // shifted right arithmetically by 40 gives 0xffffffff.
    switch (type) {
    case 0: *out = amount >= 32 ? 0 : v << amount; return true;
    case 1: *out = amount >= 32 ? 0 : v >> amount; return true;
    case 2: *out = amount >= 32 ? static_cast<UW>(static_cast<int32_t>(v) >> 31)
                                : static_cast<UW>(static_cast<int32_t>(v) >> amount);
        return true;
    default: *out = ror(v, amount & 31); return true;
    }
}

// Data-processing result of opcode op; false for compares and carry-dependent forms.
bool alu(UW op, UW a, UW b, UW *out)
{
    switch (op) {
    case 0x0: *out = a & b; return true;
    case 0x1: *out = a ^ b; return true;
    case 0x2: *out = a - b; return true;
    case 0x3: *out = b - a; return true;
    case 0x4: *out = a + b; return true;
    case 0xc: *out = a | b; return true;
    case 0xd: *out = b; return true;
    case 0xe: *out = a & ~b; return true;
    case 0xf: *out = ~b; return true;
    default: return false;
    }
}

// ---- ARM ----

reg arm_reg(const state &s, UW n, UW pc)
{
    // In ARM state, reading pc yields the instruction's address plus 8.
    return n == 15 ? known(pc + 8) : s.r[n];
}

int arm_block(state &s, UW i, UW pc)
{
    const UW rn = (i >> 16) & 15, list = i & 0xffff;
    const bool p = i & (1u << 24), u = i & (1u << 23), w = i & (1u << 21), load = i & (1u << 20);
    UW count = 0;
    for (UW b = 0; b < 16; b++)
        count += (list >> b) & 1;
    // Transfers through another base are not simulated: loaded registers become unknown, stored
    // words are dropped, and a pc loaded this way ends the walk.
    if (rn != 13 || s.r[13].o == UNKNOWN) {
        if (load) {
            if (list & 0x8000)
                return UNWIND_UNKNOWN_RETURN;
            for (UW b = 0; b < 16; b++)
                if (list & (1u << b))
                    s.r[b] = reg{0, UNKNOWN};
        }
        if (w)
            s.r[rn] = reg{0, UNKNOWN};
        return GO_ON;
    }
    const UW base = s.r[13].v;
    // Registers go to ascending addresses whatever the direction. Storing r4 and lr with sp at
    // 0x1000, decrement before, puts r4 at 0xff8 and lr at 0xffc, and leaves sp at 0xff8.
    UW addr = u ? base : base - 4 * count;
    if (p == u)
        addr += 4;   // IB and DB: the first word is beyond (below) the base
    // The new pc waits here until sp has been updated, so the caller's simulation starts with its
    // own stack pointer.
    reg newpc{0, UNKNOWN};
    bool has_pc = false;
    for (UW b = 0; b < 16; b++) {
        if (!(list & (1u << b)))
            continue;
        if (load) {
            reg v;
            if (int e = stack_load(s, addr, &v))
                return e;
            if (b == 15) {
                newpc = v;
                has_pc = true;
            } else {
                s.r[b] = v;
            }
        } else if (int e = rec_store(s, addr, arm_reg(s, b, pc))) {
            return e;
        }
        addr += 4;
    }
    // When sp itself is in a load list, the loaded value wins over the write-back.
    if (w && !(load && (list & (1u << 13))))
        s.r[13] = reg{u ? base + 4 * count : base - 4 * count, s.r[13].o};
    return has_pc ? take_return(s, newpc) : GO_ON;
}

int arm_single(state &s, UW i, UW pc)
{
    const UW rn = (i >> 16) & 15, rd = (i >> 12) & 15;
    const bool reg_off = i & (1u << 25), p = i & (1u << 24), u = i & (1u << 23), byte = i & (1u << 22),
               w = i & (1u << 21), load = i & (1u << 20);
    // Register offsets are not computed. The loaded register becomes unknown, and so does a base
    // that is written back.
    if (reg_off) {
        if (load && rd == 15)
            return UNWIND_UNKNOWN_RETURN;
        if (load)
            s.r[rd] = reg{0, UNKNOWN};
        if (w || !p)
            s.r[rn] = reg{0, UNKNOWN};
        return GO_ON;
    }
    const UW off = i & 0xfff;
    const reg base = arm_reg(s, rn, pc);
    if (base.o == UNKNOWN) {
        if (load && rd == 15)
            return UNWIND_UNKNOWN_RETURN;
        if (load)
            s.r[rd] = reg{0, UNKNOWN};
        return GO_ON;
    }
    const UW moved = u ? base.v + off : base.v - off;
    // Post-indexed forms use the old base: ldr pc, [sp], #4 with sp at 0x1000 reads 0x1000 and
    // leaves sp at 0x1004.
    const UW addr = p ? moved : base.v;
    if (load) {
        reg v;
        // Stack words keep the STACK origin and literals beside the code are KNOWN. Anything else,
        // including bytes, is not followed.
        if (rn == 13 && !byte) {
            if (int e = stack_load(s, addr, &v))
                return e;
        } else if (rn == 15 && !byte) {
            UW x;
            if (!s.cb->read32(addr, &x))
                return UNWIND_STACK_READ;
            v = known(x);
        } else {
            v = reg{0, UNKNOWN};
        }
        // The base moves before the loaded value is used, so sp is final when take_return runs.
        if (w || !p)
            s.r[rn] = reg{moved, base.o};
        if (rd == 15)
            return take_return(s, v);
        s.r[rd] = v;
        return GO_ON;
    }
    if (rn == 13)
        if (int e = rec_store(s, addr, arm_reg(s, rd, pc)))
            return e;
    if (w || !p)
        s.r[rn] = reg{moved, base.o};
    return GO_ON;
}

int arm_data(state &s, UW i, UW pc)
{
    const UW op = (i >> 21) & 15, rn = (i >> 16) & 15, rd = (i >> 12) & 15;
    reg b;
    if (i & (1u << 25)) {
        // Eight bits rotated right by twice the four-bit field: 0xb01 is 1 rotated by 22, which is
        // 1024.
        b = known(ror(i & 0xff, 2 * ((i >> 8) & 15)));
    } else {
        const reg m = arm_reg(s, i & 15, pc);
        const UW type = (i >> 5) & 3;
        if (i & (1u << 4)) {
            const reg amt = s.r[(i >> 8) & 15];
            UW v = 0;
            if (m.o != UNKNOWN && amt.o != UNKNOWN)
                shift(m.v, type, amt.v & 0xff, &v);
            b = combine(m, amt, v);
        } else {
            UW amount = (i >> 7) & 31;
            // An encoded amount of 0 means 32 for the right shifts; for a left shift it means no
            // shift.
            if (amount == 0 && (type == 1 || type == 2))
                amount = 32;
            UW v = 0;
            if (type == 3 && amount == 0)
                b = reg{0, UNKNOWN};   // RRX needs the carry
            else {
                shift(m.v, type, amount, &v);
                b = reg{v, m.o};
            }
        }
    }
    if (op >= 0x8 && op <= 0xb)
        return GO_ON;   // compares: no result
    // Moves have no first operand. A known zero keeps the unused register field from making the
    // result unknown.
    const reg a = (op == 0xd || op == 0xf) ? known(0) : arm_reg(s, rn, pc);
    UW v = 0;
    reg res = alu(op, a.v, b.v, &v) ? combine(a, b, v) : reg{0, UNKNOWN};
    // This is how mov pc, lr returns.
    if (rd == 15)
        return take_return(s, res);
    s.r[rd] = res;
    return GO_ON;
}

int arm_step(state &s)
{
    const UW pc = s.r[15].v;
    UW i;
    if (!s.cb->read32(pc, &i))
        return UNWIND_ARM_READ;
    const UW cond = i >> 28;
    // Step to the next instruction first; the branches below overwrite it. Operands still use the
    // local pc.
    s.r[15].v = pc + 4;
    if (cond == 0xf)
        return UNWIND_UNSUPPORTED;
    if ((i & 0x0ffffff0u) == 0x012fff10u) {   // bx
        if (cond != 0xe)
            return GO_ON;
        return take_return(s, s.r[i & 15]);
    }
    if ((i & 0x0e000000u) == 0x0a000000u) {   // b, bl
        if (cond != 0xe)
            return GO_ON;   // not followed: the fall-through path reaches the return as well
        if (i & (1u << 24)) {
            clobber_call(s);
            return GO_ON;
        }
        // The left shift drops the opcode, and the arithmetic right shift extends the sign and
        // multiplies by 4. For 0xeafffffe the result is -8, so pc + 8 - 8 is the branch itself and
        // the loop runs until the budget is spent.
        const UW off = static_cast<UW>(static_cast<int32_t>(i << 8) >> 6);
        s.r[15].v = pc + 8 + off;
        return GO_ON;
    }
    if (cond != 0xe)
        return GO_ON;   // conditional forms: assumed not executed
    // Must precede the halfword test, whose looser mask matches multiplies as well.
    if ((i & 0x0fc000f0u) == 0x00000090u) {   // mul, mla
        const UW rd = (i >> 16) & 15;
        const reg m = s.r[i & 15], r = s.r[(i >> 8) & 15];
        reg res = combine(m, r, m.v * r.v);
        if (i & (1u << 21))
            res = combine(res, s.r[(i >> 12) & 15], res.v + s.r[(i >> 12) & 15].v);
        s.r[rd] = res;
        return GO_ON;
    }
    if ((i & 0x0e000090u) == 0x00000090u) {   // halfword and signed transfers
        if (i & (1u << 20)) {
            if (((i >> 12) & 15) == 15)
                return UNWIND_UNKNOWN_RETURN;
            s.r[(i >> 12) & 15] = reg{0, UNKNOWN};
        }
        return GO_ON;
    }
    // These share their encoding space with the compares. arm_data would return without touching
    // the destination, leaving a stale value after mrs.
    if ((i & 0x0fb00000u) == 0x01000000u || (i & 0x0fb00000u) == 0x01200000u ||
        (i & 0x0fb00000u) == 0x03200000u) {   // mrs, msr
        if ((i & 0x0fb00000u) == 0x01000000u)
            s.r[(i >> 12) & 15] = reg{0, UNKNOWN};
        return GO_ON;
    }
    switch ((i >> 26) & 3) {
    case 0: return arm_data(s, i, pc);
    case 1:
        if ((i & 0x02000010u) == 0x02000010u)
            return UNWIND_UNSUPPORTED;   // media instructions
        return arm_single(s, i, pc);
    case 2:
        if (i & (1u << 25))
            return UNWIND_UNSUPPORTED;
        return arm_block(s, i, pc);
    default: return UNWIND_UNSUPPORTED;   // coprocessor, swi
    }
}

// ---- Thumb ----

int thumb_push_pop(state &s, UW i)
{
    // The extra bit adds lr to a push and pc to a pop.
    const bool pop = i & (1u << 11), extra = i & (1u << 8);
    UW list = i & 0xff;
    UW count = extra ? 1 : 0;
    for (UW b = 0; b < 8; b++)
        count += (list >> b) & 1;
    if (s.r[13].o == UNKNOWN)
        return UNWIND_BAD_STATE;
    if (!pop) {
        // The lowest register goes to the lowest address and lr to the highest; sp itself moves
        // after the stores.
        UW addr = s.r[13].v - 4 * count;
        for (UW b = 0; b < 8; b++)
            if (list & (1u << b)) {
                if (int e = rec_store(s, addr, s.r[b]))
                    return e;
                addr += 4;
            }
        if (extra)
            if (int e = rec_store(s, addr, s.r[14]))
                return e;
        s.r[13].v -= 4 * count;
        return GO_ON;
    }
    UW addr = s.r[13].v;
    for (UW b = 0; b < 8; b++)
        if (list & (1u << b)) {
            if (int e = stack_load(s, addr, &s.r[b]))
                return e;
            addr += 4;
        }
    reg newpc{0, UNKNOWN};
    if (extra)
        if (int e = stack_load(s, addr, &newpc))
            return e;
    // sp passes the whole frame before the return is taken, as in arm_block.
    s.r[13].v += 4 * count;
    return extra ? take_return(s, newpc) : GO_ON;
}

int thumb_step(state &s)
{
    // r[15] carries the Thumb bit all along; it is masked for the fetch, and adding 2 preserves
    // it.
    const UW pc = s.r[15].v & ~1u;
    UH h;
    if (!s.cb->read16(pc, &h))
        return UNWIND_THUMB_READ;
    const UW i = h;
    s.r[15].v += 2;
    const UW rd3 = i & 7, rs3 = (i >> 3) & 7;
    // The mask leaves bits 11 and 8 free, so one test catches push and pop, with or without the
    // extra register.
    if ((i & 0xf600u) == 0xb400u)
        return thumb_push_pop(s, i);
    if ((i & 0xff00u) == 0xb000u) {   // add/sub sp, #imm
        const UW imm = (i & 0x7f) * 4;
        if (s.r[13].o != UNKNOWN)
            s.r[13].v = (i & 0x80) ? s.r[13].v - imm : s.r[13].v + imm;
        return GO_ON;
    }
    if ((i & 0xf000u) == 0xa000u) {   // add rd, pc/sp, #imm
        // The pc base is rounded down to a word: at 0x102 it is 0x106, hence 0x104.
        const reg base = (i & 0x800) ? s.r[13] : known((pc + 4) & ~3u);
        s.r[(i >> 8) & 7] = reg{base.v + (i & 0xff) * 4, base.o};
        return GO_ON;
    }
    if ((i & 0xe000u) == 0x2000u) {   // mov/cmp/add/sub rd, #imm8
        const UW rd = (i >> 8) & 7, imm = i & 0xff, op = (i >> 11) & 3;
        if (op == 0)
            s.r[rd] = known(imm);
        else if (op == 2)
            s.r[rd] = combine(s.r[rd], known(imm), s.r[rd].v + imm);
        else if (op == 3)
            s.r[rd] = combine(s.r[rd], known(imm), s.r[rd].v - imm);
        return GO_ON;
    }
    // Must come before the shifts by immediate, whose wider mask would also accept these codes.
    if ((i & 0xf800u) == 0x1800u) {   // add/sub register or imm3
        const reg a = s.r[rs3];
        const reg b = (i & 0x400) ? known((i >> 6) & 7) : s.r[(i >> 6) & 7];
        s.r[rd3] = combine(a, b, (i & 0x200) ? a.v - b.v : a.v + b.v);
        return GO_ON;
    }
    if ((i & 0xe000u) == 0x0000u) {   // shifts by immediate
        UW v = 0, amount = (i >> 6) & 31, type = (i >> 11) & 3;
        if (amount == 0 && type != 0)
            amount = 32;
        shift(s.r[rs3].v, type, amount, &v);
        s.r[rd3] = reg{v, s.r[rs3].o};
        return GO_ON;
    }
    if ((i & 0xfc00u) == 0x4000u) {   // ALU operations
        const UW op = (i >> 6) & 15;
        const reg a = s.r[rd3], b = s.r[rs3];
        UW v = 0;
        bool has = true;
        switch (op) {
        case 0x0: v = a.v & b.v; break;
        case 0x1: v = a.v ^ b.v; break;
        case 0x2: shift(a.v, 0, b.v & 0xff, &v); break;
        case 0x3: shift(a.v, 1, b.v & 0xff, &v); break;
        case 0x4: shift(a.v, 2, b.v & 0xff, &v); break;
        case 0x7: shift(a.v, 3, b.v & 0xff, &v); break;
        case 0x9: v = 0 - b.v; break;
        case 0xc: v = a.v | b.v; break;
        case 0xd: v = a.v * b.v; break;
        case 0xe: v = a.v & ~b.v; break;
        case 0xf: v = ~b.v; break;
        case 0x8: case 0xa: case 0xb: return GO_ON;   // compares
        default: has = false; break;                  // carry-dependent
        }
        // Negate and complement do not read the old destination, so an unknown value there must
        // not spoil the result.
        s.r[rd3] = has ? combine(op == 0x9 || op == 0xf ? known(0) : a, b, v) : reg{0, UNKNOWN};
        return GO_ON;
    }
    if ((i & 0xfc00u) == 0x4400u) {   // high-register add, cmp, mov, bx
        // Bit 7 supplies the fourth bit of the destination number, giving access to r8-r15.
        const UW op = (i >> 8) & 3, rd = rd3 | ((i >> 4) & 8), rm = (i >> 3) & 15;
        const reg m = rm == 15 ? known(pc + 4) : s.r[rm];
        if (op == 3) {
            if (i & 0x80) {
                clobber_call(s);   // blx: a call
                return GO_ON;
            }
            return take_return(s, m);
        }
        if (op == 1)
            return GO_ON;
        const reg res = op == 0 ? combine(s.r[rd], m, s.r[rd].v + m.v) : m;
        if (rd == 15)
            return take_return(s, res);
        s.r[rd] = res;
        return GO_ON;
    }
    if ((i & 0xf800u) == 0x4800u) {   // ldr rd, [pc, #imm]
        UW v;
        if (!s.cb->read32(((pc + 4) & ~3u) + (i & 0xff) * 4, &v))
            return UNWIND_STACK_READ;
        // A literal is KNOWN, not STACK, so jumping to it adds no address to the result.
        s.r[(i >> 8) & 7] = known(v);
        return GO_ON;
    }
    if ((i & 0xf000u) == 0x9000u) {   // ldr/str rd, [sp, #imm]
        const UW rd = (i >> 8) & 7;
        if (s.r[13].o == UNKNOWN)
            return UNWIND_BAD_STATE;
        const UW addr = s.r[13].v + (i & 0xff) * 4;
        if (i & 0x800)
            return stack_load(s, addr, &s.r[rd]);
        return rec_store(s, addr, s.r[rd]);
    }
    if ((i & 0xf000u) == 0x5000u || (i & 0xe000u) == 0x6000u || (i & 0xf000u) == 0x8000u) {
        // Loads and stores through other bases: a load's value is not followed.
        const bool load = (i & 0xf000u) == 0x5000u ? (i & 0x0800u) != 0 && (i & 0x0e00u) != 0x0000u
                                                   : (i & 0x0800u) != 0;
        if (load)
            s.r[rd3] = reg{0, UNKNOWN};
        return GO_ON;
    }
    if ((i & 0xf000u) == 0xc000u) {   // ldmia/stmia rn!
        if (i & 0x800)
            for (UW b = 0; b < 8; b++)
                if (i & (1u << b))
                    s.r[b] = reg{0, UNKNOWN};
        // The base advances with the transfer; it is given up instead of being tracked.
        s.r[(i >> 8) & 7] = reg{0, UNKNOWN};
        return GO_ON;
    }
    if ((i & 0xf000u) == 0xd000u) {
        if ((i & 0x0f00u) >= 0x0e00u)
            return UNWIND_UNSUPPORTED;   // swi, undefined
        return GO_ON;   // conditional branch: not followed
    }
    if ((i & 0xf800u) == 0xe000u) {   // b
        // The same trick as in arm_step, with 11 bits and a factor of 2: 0xe7fe gives -4, so pc +
        // 4 - 4 branches to itself.
        const UW off = static_cast<UW>(static_cast<int32_t>(i << 21) >> 20);
        s.r[15].v = (pc + 4 + off) | 1u;
        return GO_ON;
    }
    // The two halves of a bl are stepped separately. The first changes nothing and the second
    // drops the registers a callee may change.
    if ((i & 0xf000u) == 0xf000u) {   // bl, blx pair: a call
        if (i & 0x0800u)
            clobber_call(s);
        return GO_ON;
    }
    if ((i & 0xff00u) == 0xb200u || (i & 0xff00u) == 0xba00u) {   // extend, reverse: not followed
        s.r[rd3] = reg{0, UNKNOWN};
        return GO_ON;
    }
    return UNWIND_UNSUPPORTED;
}

int simulate(state &s)
{
    for (;;) {
        // Chosen once per return: plain branches stay in the same instruction set, so the inner
        // loop need not look again.
        const bool thumb = s.r[15].v & 1u;
        if (s.r[13].o == UNKNOWN || s.r[15].o == UNKNOWN)
            return UNWIND_BAD_STATE;
        // An ARM pc must be word aligned; a return address ending in 2 stops here.
        if (!thumb && (s.r[15].v & 3u))
            return UNWIND_BAD_STATE;
        int e = GO_ON;
        while (e == GO_ON) {
            if (s.budget == 0)
                return UNWIND_BUDGET;
            s.budget--;
            e = thumb ? thumb_step(s) : arm_step(s);
            if (e == GO_ON) {
                // Pruning after each step keeps dead frames from filling the 32 slots.
                rec_prune(s);
                // A branch can also reach address zero, with or without the Thumb bit.
                if (s.r[15].v == 0 || s.r[15].v == 1)
                    return UNWIND_PC_ZERO;
            }
        }
        if (e != SWITCHED)
            return e;
        // The returning instruction may have moved sp, so its frame is dropped before the caller
        // runs.
        rec_prune(s);
    }
}

}  // namespace

extern "C" int unwind_start(const exc_context *ctx, const unwind_callbacks *cb, unwind_result *result)
{
    result->count = 0;
    UW ret = ctx->r[14];
    // For this lr value the walk starts at the return address of unwind_start itself, inside its
    // caller.
    if (ret == 0xdeadbeefu)
        ret = static_cast<UW>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    if (ret == 0) {
        log_printf("Illegal lr, unwind failed!");
        return UNWIND_UNKNOWN_RETURN;
    }
    // Zeroing makes all registers UNKNOWN and all record slots free. Just sp and pc are set below,
    // so the other saved registers in the context play no part.
    state s{};
    s.cb = cb;
    s.arg = result;
    // The first address comes from a register, so take_return would not report it; it is reported
    // here and counts towards the callback's limit.
    if (!cb->report(result, ret))
        return UNWIND_REFUSED;
    s.r[13] = known(ctx->r[13]);
    s.r[15] = known(ret);
    s.budget = BUDGET;
    return simulate(s);
}

extern "C" const char *unwind_symbol(UW) { return ""; }
