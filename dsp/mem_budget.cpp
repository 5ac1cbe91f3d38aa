// DSP memory budget of a still capture (see mem_budget.h). Every calculator is a fixed formula of
// the request: alignments, margins and fixed amounts for the DSP's own working buffers. Sums are
// taken in 64 bits so that a large request cannot wrap before the result is reduced to 32 bits.
#include "dsp/mem_budget.h"

namespace {

using u64 = uint64_t;
using i64 = int64_t;

UW res_size, res_count;
UB syscfg[4];

u64 a32(u64 x) { return (x + 31) / 32 * 32; }
u64 a16(u64 x) { return (x + 15) / 16 * 16; }
u64 m10(u64 x) { return (11 * x + 9) / 10; }
u64 max2(u64 a, u64 b) { return a > b ? a : b; }
// a32 of 0.56 x, truncated.
u64 a32_056(u64 x) { return a32(56 * x / 100); }

struct terms {
    u64 R[DSP_MEM_REQ_FIELDS];
    u64 RW, CW, raw_buf, MW, SW, second, third, fourth, b14, b15;
    bool fmt;
};

terms terms_of(const dsp_mem_req *r)
{
    terms t{};
    for (int i = 0; i < DSP_MEM_REQ_FIELDS; i++) t.R[i] = r->f[i];
    const u64 *R = t.R;
    t.RW = a32(R[0]);
    t.CW = 27 * R[0] + 31 < 63 ? 0 : a32(27 * R[0] / 32);
    t.raw_buf = R[16] ? R[1] * t.CW : R[1] * t.RW * 2;
    t.MW = a32(R[2]);
    t.SW = a32(R[6] + 2);
    t.second = t.SW * m10(R[7]) * 2;
    t.third = R[9] * a32(R[8]) * 8;
    t.fourth = m10(R[11]) * a32(R[10] + 2) * 10;
    t.fmt = (R[17] & 0x3fffu) != 0;
    t.b14 = R[17] & 0x4000u ? t.SW * R[7] * 2 : 0;
    t.b15 = R[17] & 0x8000u ? 73728 : 0;
    return t;
}

u64 raw_total(const terms &t) { return t.R[12] * t.raw_buf; }
u64 override_size() { return u64(res_size) * res_count; }

// The capture-size calculators take the override whenever it is set.
void size_override(terms &t)
{
    if (res_size && res_count) t.fourth = override_size();
}
// The buffer-number calculators take it only when it is larger.
void num_override(terms &t)
{
    if (res_size && res_count && override_size() > t.fourth) t.fourth = override_size();
}

// The raw count that fits beside the fixed part; the bytes then used.
UW buf_num(dsp_mem_req *r, const terms &t, u64 fixed, UW mem)
{
    const i64 free = i64(mem) - i64(fixed);
    if (free < 0 || t.raw_buf == 0) {
        // No raw buffer fits (or none is asked for): the count is 0.
        r->f[DSP_MEM_RAW_NUM] = 0;
        return free < 0 ? UW(fixed - t.raw_buf) : UW(fixed);
    }
    const u64 n = u64(free) / t.raw_buf;
    r->f[DSP_MEM_RAW_NUM] = uint16_t(n > 0xffff ? 0xffff : n);
    return UW(r->f[DSP_MEM_RAW_NUM] * t.raw_buf + fixed);
}

// Kinds 0 and 2 without the raw buffers; size_margin selects the capture size's wider margin.
u64 liso_fixed(terms &t, bool size_margin)
{
    const u64 *R = t.R;
    const u64 yh = t.fmt ? m10(R[3]) : a16(R[3]);
    const u64 yuv = t.fmt ? yh * t.MW * 2 : yh * t.MW * 3 / 2;
    // An empty fourth picture costs nothing in either calculator.
    if (size_margin && R[11]) t.fourth = (11 * R[11] + 99) / 10 * a32(R[10] + 2) * 10;
    return R[13] * (yuv + t.second + 46080) + t.b14 + t.b15 + t.third + t.fourth + 1563712;
}

u64 hiso_yh0(const terms &t) { return max2(t.R[1], a16(t.R[3])); }

u64 hiso_fixed(const terms &t)
{
    const u64 *R = t.R;
    const u64 yh0 = hiso_yh0(t), yh = t.fmt ? m10(yh0) : yh0;
    const u64 yuv = t.fmt ? yh * t.MW * 2 : yh * t.MW * 3 / 2;
    const u64 e = max2(a32_056(R[0] * R[1]), 11 * R[3] / 8 < R[1] ? yh0 * t.MW * 3 / 2 : 0);
    return R[13] * (yuv + t.second + 46080) + t.b14 + t.b15 + t.third + t.fourth + e + 5195840;
}

bool fast_layout(const terms &t) { return t.R[14] && t.R[13] <= 4; }
u64 wide_w(const terms &t) { return fast_layout(t) ? a32(28 * max2(t.R[0], t.R[2]) / 25) : a32(t.R[2]); }
u64 fast_h(const terms &t) { return a32(27 * max2(t.R[1], t.R[3]) / 25) + a32(m10(t.R[3]) - t.R[3]); }
u64 small_fast(const terms &t) { return (3 * t.R[1] / 25) * (2 * t.RW / 25) * 2 + t.second; }

u64 kind6_fixed(const terms &t)
{
    const u64 *R = t.R;
    const bool fast = fast_layout(t);
    const u64 h = fast ? fast_h(t) : a32(m10(R[3]));
    const u64 yuv = h * wide_w(t) * 2;
    const u64 s = fast ? small_fast(t) + 46080 : t.RW * R[1];
    return R[13] * (yuv + t.second + 46080) + t.b14 + t.b15 + t.third + t.fourth + s + 1524800;
}

u64 combined_fixed(terms &t)
{
    const u64 *R = t.R;
    const bool fast = fast_layout(t);
    const u64 h = fast ? max2(fast_h(t), m10(max2(R[1], R[3]))) : a32(m10(R[3]));
    const u64 w5 = a32(R[4] + 2);
    u64 fifth = R[5] * w5 * 2;
    if (R[17] & 0x8000u) t.b15 = w5 * w5 * 2;
    const u64 s = fast ? small_fast(t) + fifth : t.RW * R[1];
    const u64 e1 = max2(a32_056(R[0] * R[1]), 11 * R[3] / 8 < R[1] ? max2(R[1], R[3]) * t.MW * 3 / 2 : 0);
    u64 p = max2(a16(R[9]) * a32(28 * R[8] / 25 + 1) * 2, a16(R[11]) * a32(28 * R[10] / 25 + 1) * 2);
    u64 sixth = R[20] * R[19] * 2;
    u64 extra;
    switch (R[18] >> 13 & 3) {
    case 0: extra = max2(s, e1); break;
    case 1: extra = e1; break;
    case 2: extra = s; break;
    default: extra = 0; break;
    }
    u64 working = 921600 + 204032 + 4274240;
    u64 second = t.second, third = t.third, fourth = t.fourth;
    if (R[18] & 0x8000u) working = extra = second = fifth = third = fourth = p = sixth = 0;
    return R[13] * (h * wide_w(t) * 2 + second + fifth) + t.b14 + t.b15 + third + fourth + sixth + p + working + extra;
}

}  // namespace

extern "C" void dsp_mem_set_resource_override(UW size, UW count)
{
    res_size = size;
    res_count = count;
}

extern "C" UW dsp_mem_liso_cap_size(const dsp_mem_req *r)
{
    terms t = terms_of(r);
    size_override(t);
    return UW(liso_fixed(t, !(res_size && res_count)) + raw_total(t));
}
extern "C" UW dsp_mem_normal_cap_size(const dsp_mem_req *r) { return dsp_mem_liso_cap_size(r); }

extern "C" UW dsp_mem_liso_buf_num(dsp_mem_req *r, UW mem)
{
    terms t = terms_of(r);
    num_override(t);
    return buf_num(r, t, liso_fixed(t, false), mem);
}
extern "C" UW dsp_mem_normal_buf_num(dsp_mem_req *r, UW mem) { return dsp_mem_liso_buf_num(r, mem); }

extern "C" UW dsp_mem_hiso_cap_size(const dsp_mem_req *r)
{
    terms t = terms_of(r);
    size_override(t);
    return UW(hiso_fixed(t) + raw_total(t));
}

extern "C" UW dsp_mem_hiso_buf_num(dsp_mem_req *r, UW mem)
{
    terms t = terms_of(r);
    num_override(t);
    return buf_num(r, t, hiso_fixed(t), mem);
}

extern "C" UW dsp_mem_kind4_cap_size(const dsp_mem_req *r)
{
    terms t = terms_of(r);
    size_override(t);
    const u64 *R = t.R;
    const u64 yh = hiso_yh0(t);
    const u64 yuv = t.fmt ? yh * t.MW * 2 : yh * t.MW * 3 / 2;
    const i64 e = i64(R[1] * t.CW * 2) - i64(yh * t.MW * 3 / 2);
    return UW(R[13] * yuv + raw_total(t) + t.second + 46080 + t.b14 + t.b15 + t.third + t.fourth + u64(e > 0 ? e : 0));
}

extern "C" UW dsp_mem_kind6_cap_size(const dsp_mem_req *r)
{
    terms t = terms_of(r);
    size_override(t);
    return UW(kind6_fixed(t) + raw_total(t));
}

extern "C" UW dsp_mem_kind6_buf_num(dsp_mem_req *r, UW mem)
{
    terms t = terms_of(r);
    num_override(t);
    return buf_num(r, t, kind6_fixed(t), mem);
}

extern "C" UW dsp_mem_combined_cap_size(const dsp_mem_req *r)
{
    terms t = terms_of(r);
    size_override(t);
    return UW(combined_fixed(t) + raw_total(t));
}

extern "C" UW dsp_mem_combined_buf_num(dsp_mem_req *r, UW mem)
{
    terms t = terms_of(r);
    size_override(t);
    return buf_num(r, t, combined_fixed(t), mem);
}

// The calculator of a capture kind: bit 12 of the kind flags first, then kinds 1, 4, 6, 2, 0.
extern "C" int dsp_mem_calc(UW kind, dsp_mem_calc_rec *rec)
{
    if (!rec) return -1;
    const dsp_mem_req *r = &rec->req;
    if (r->f[DSP_MEM_KIND] & 0x1000u) rec->result = dsp_mem_combined_cap_size(r);
    else if (kind == 1) rec->result = dsp_mem_hiso_cap_size(r);
    else if (kind == 4) rec->result = dsp_mem_kind4_cap_size(r);
    else if (kind == 6) rec->result = dsp_mem_kind6_cap_size(r);
    else if (kind == 2) rec->result = dsp_mem_liso_cap_size(r);
    else if (kind == 0) rec->result = dsp_mem_normal_cap_size(r);
    else rec->result = 0;
    return 0;
}

extern "C" int dsp_mem_calc_buf_num(UW kind, dsp_mem_calc_rec *rec)
{
    if (!rec) return -1;
    dsp_mem_req *r = &rec->req;
    const UW mem = rec->mem_size;
    if (r->f[DSP_MEM_KIND] & 0x1000u) rec->result = dsp_mem_combined_buf_num(r, mem);
    else if (kind == 1 || kind == 4) rec->result = dsp_mem_hiso_buf_num(r, mem);
    else if (kind == 6) rec->result = dsp_mem_kind6_buf_num(r, mem);
    else if (kind == 2) rec->result = dsp_mem_liso_buf_num(r, mem);
    else if (kind == 0) rec->result = dsp_mem_normal_buf_num(r, mem);
    else rec->result = 0;
    return 0;
}

extern "C" void dsp_get_arch_version(UB *out)
{
    if (!out) return;
    out[0] = 3;
    out[1] = 2;
}

extern "C" int addr_is_dram(UW addr) { return addr > 0xc0000000u && addr < 0xd0000000u; }

extern "C" void dsp_syscfg_set(int index, UB value)
{
    if (index >= 0 && index < 4) syscfg[index] = value;
}
extern "C" UB dsp_syscfg_get_b0(void) { return syscfg[0]; }
extern "C" UB dsp_syscfg_get_b1(void) { return syscfg[1]; }
extern "C" UB dsp_syscfg_get_b2(void) { return syscfg[2]; }
extern "C" UB dsp_syscfg_get_b3(void) { return syscfg[3]; }
extern "C" int stub_ret_zero(void) { return 0; }
extern "C" int stub_ret_zero_2(void) { return 0; }
