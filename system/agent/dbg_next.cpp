// The next instruction of a stopped task, for the debug service's single step: the ARM and Thumb
// branches, the writes and loads of the program counter, decoded from the instruction at pc and
// the task's saved registers (a load reads the checked memory it names).
#include <string.h>

#include "agent/dbg.h"
#include "dbg_local.h"

namespace {

using dbg_local::mem_ok;
using dbg_local::popcount16;
using dbg_local::read32;

UW signext(UW v, int bits) {
    const UW m = 1u << (bits - 1);
    return (v ^ m) - m;
}

UW reg(const UW *f, UW r, UW pc, bool thumb) { return r == 15 ? pc + (thumb ? 4 : 8) : f[r]; }

UW shifted(const UW *f, UW ins, UW pc, UW carry) {
    const UW rm = reg(f, ins & 0xf, pc, false);
    const UW type = (ins >> 5) & 3;
    UW amount = (ins & 0x10) ? (reg(f, (ins >> 8) & 0xf, pc, false) & 0xff) : ((ins >> 7) & 0x1f);
    const bool by_reg = ins & 0x10;
    switch (type) {
    case 0:
        return amount >= 32 ? 0 : rm << amount;
    case 1:
        if (!by_reg && amount == 0)
            amount = 32;
        return amount >= 32 ? 0 : rm >> amount;
    case 2:
        if (!by_reg && amount == 0)
            amount = 32;
        return amount >= 32 ? ((rm & 0x80000000u) ? 0xffffffffu : 0) : static_cast<UW>(static_cast<int>(rm) >> amount);
    default:
        if (!by_reg && amount == 0)
            return (carry << 31) | (rm >> 1);   // rotate right with extend
        amount &= 31;
        return amount ? (rm >> amount) | (rm << (32 - amount)) : rm;
    }
}

int load(UW addr, UW *out) {
    if (!mem_ok(addr, 4))
        return DBG_EFAIL;
    *out = read32(addr);
    return 0;
}

int next_arm(const UW *f, UW pc, UW ins, dbg_next *o) {
    const UW cond = ins >> 28;
    o->conditional = cond != 0xe && cond != 0xf;
    o->thumb = 0;
    o->target = pc + 4;
    const UW carry = (f[16] >> 29) & 1;
    if ((ins & 0x0ffffff0u) == 0x012fff10u || (ins & 0x0ffffff0u) == 0x012fff30u) {
        UW t = reg(f, ins & 0xf, pc, false);
        o->thumb = t & 1;
        o->target = t & ~1u;
        return 0;
    }
    if ((ins & 0xfe000000u) == 0xfa000000u) {
        o->target = pc + 8 + (signext(ins & 0xffffff, 24) << 2) + ((ins >> 24) & 1) * 2;
        o->thumb = 1;
        o->conditional = 0;
        return 0;
    }
    if ((ins & 0x0f000000u) == 0x0a000000u || (ins & 0x0f000000u) == 0x0b000000u) {
        o->target = pc + 8 + (signext(ins & 0xffffff, 24) << 2);
        return 0;
    }
    if ((ins & 0x0c00f000u) == 0x0000f000u && (ins & 0x0de0f000u) <= 0x01e0f000u) {
        const UW op = (ins >> 21) & 0xf;
        const UW rn = reg(f, (ins >> 16) & 0xf, pc, false);
        UW op2;
        if (ins & 0x02000000u) {
            const UW rot = ((ins >> 8) & 0xf) * 2, imm = ins & 0xff;
            op2 = rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
        } else {
            op2 = shifted(f, ins, pc, carry);
        }
        UW r;
        switch (op) {
        case 0x0: r = rn & op2; break;
        case 0x1: r = rn ^ op2; break;
        case 0x2: r = rn - op2; break;
        case 0x3: r = op2 - rn; break;
        case 0x4: r = rn + op2; break;
        case 0x5: r = rn + op2 + carry; break;
        case 0x6: r = rn - op2 - (1 - carry); break;
        case 0x7: r = op2 - rn - (1 - carry); break;
        case 0xc: r = rn | op2; break;
        case 0xd: r = op2; break;
        case 0xe: r = rn & ~op2; break;
        case 0xf: r = ~op2; break;
        default: return 0;   // compare and test do not write the program counter
        }
        o->target = r;
        return 0;
    }
    if ((ins & 0x0c10f000u) == 0x0410f000u) {
        const UW base = reg(f, (ins >> 16) & 0xf, pc, false);
        const UW off = (ins & 0x02000000u) ? shifted(f, ins & ~0x10u, pc, carry) : (ins & 0xfff);
        UW addr = base;
        if (ins & (1u << 24))
            addr = (ins & (1u << 23)) ? base + off : base - off;
        UW v;
        if (load(addr, &v) != 0)
            return DBG_EFAIL;
        o->thumb = v & 1;
        o->target = v & ~1u;
        return 0;
    }
    if ((ins & 0x0e108000u) == 0x08108000u) {
        const UW base = reg(f, (ins >> 16) & 0xf, pc, false);
        const UW count = static_cast<UW>(popcount16(ins & 0xffff));
        const bool up = ins & (1u << 23), pre = ins & (1u << 24);
        const UW start = up ? base + (pre ? 4 : 0) : base - 4 * count + (pre ? 0 : 4);
        UW v;
        if (load(start + 4 * (count - 1), &v) != 0)   // the program counter is the highest register
            return DBG_EFAIL;
        o->thumb = v & 1;
        o->target = v & ~1u;
        return 0;
    }
    o->conditional = 0;
    return 0;
}

int next_thumb(const UW *f, UW pc, UW ins, UW second, dbg_next *o) {
    o->thumb = 1;
    o->conditional = 0;
    o->target = pc + 2;
    const UW pair = ins | (second << 16);
    if ((pair & 0xf800f800u) == 0xf800f000u || (pair & 0xf800f800u) == 0xe800f000u) {
        const UW off = (signext(ins & 0x7ff, 11) << 12) | ((second & 0x7ff) << 1);
        o->target = pc + 4 + off;
        if ((pair & 0xf800f800u) == 0xe800f000u) {
            o->target &= ~3u;
            o->thumb = 0;
        }
        return 0;
    }
    if ((ins & 0xff87) == 0x4687 || (ins & 0xff87) == 0x4487) {
        const UW rm = (ins >> 3) & 0xf;
        const UW v = reg(f, rm, pc, true);
        o->target = ((ins & 0xff87) == 0x4687 ? v : pc + 4 + v) & ~1u;
        return 0;
    }
    if ((ins & 0xff00) == 0x4700) {
        const UW v = reg(f, (ins >> 3) & 0xf, pc, true);
        o->thumb = v & 1;
        o->target = v & ~1u;
        return 0;
    }
    if ((ins & 0xff00) >= 0xd000 && (ins & 0xff00) <= 0xdd00 && (ins & 0xf000) == 0xd000) {
        o->target = pc + 4 + (signext(ins & 0xff, 8) << 1);
        o->conditional = 1;
        return 0;
    }
    if ((ins & 0xff00) == 0xbd00) {
        UW v;
        if (load(f[13] + 4 * static_cast<UW>(popcount16(ins & 0xff)), &v) != 0)
            return DBG_EFAIL;
        o->thumb = v & 1;
        o->target = v & ~1u;
        return 0;
    }
    if ((ins & 0xf800) == 0xe000) {
        o->target = pc + 4 + (signext(ins & 0x7ff, 11) << 1);
        return 0;
    }
    return 0;
}

}  // namespace

extern "C" int dbg_next_instruction(const UW frame[DBG_FRAME_WORDS], UW pc, int thumb, dbg_next *out) {
    if (!frame || !out)
        return DBG_EFAIL;
    if (thumb) {
        if (!mem_ok(pc, 2))
            return DBG_EFAIL;
        UH ins, second = 0;
        memcpy(&ins, reinterpret_cast<const void *>(pc), 2);
        if (mem_ok(pc + 2, 2))
            memcpy(&second, reinterpret_cast<const void *>(pc + 2), 2);
        return next_thumb(frame, pc, ins, second, out);
    }
    if (!mem_ok(pc, 4))
        return DBG_EFAIL;
    return next_arm(frame, pc, read32(pc), out);
}
