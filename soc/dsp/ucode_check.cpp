/*
 * Decides whether the microcode in DRAM can run a mode, returning the first problem found as text.
 * ucode_missing turns the mode into a count of leading parts, and code_missing tests that many in
 * the main image, then in the motion-estimation image. The default binary data comes last.
 */
#include "ucode_check.h"

#include "soc/bus.h"
#include "soc/cache.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {

namespace {

// Uses the ARM address unchanged as a host pointer, so callers test the range with in_dram first.
const uint8_t *at(uint32_t arm) { return reinterpret_cast<const uint8_t *>(uintptr_t(arm)); }

// The parts a mode runs: VOUT-only the first, ENCODE up to the encode end, DECODE all.
uint32_t parts_for(uint32_t mode)
{
    if (mode == DSP_OP_VOUT_ONLY) return 1;
    if (mode == DSP_OP_ENCODE) return 3;
    return DSP_CODE_PARTS;
}

std::string code_missing(const char *name, uint32_t dsp, uint32_t parts)
{
    const uint32_t a = dsp_arm_addr(dsp);
    if (!in_dram(a, DSP_CODE_CHECKED_FROM)) return std::string(name) + " code address outside DRAM";
    cache_device_reads(a, DSP_CODE_CHECKED_FROM);
    uint32_t b[DSP_CODE_PARTS + 1];
    // The order matters: b is filled by dsp_code_part_bounds, and only then can its last entry
    // give the size for the DRAM test.
    if (dsp_rd32(at(a) + DSP_CODE_CHECK) != DSP_CODE_CHECK_MAGIC || !dsp_code_part_bounds(at(a), b) ||
        !in_dram(a, b[DSP_CODE_PARTS]))
        return std::string(name) + " code not loaded (no check block)";
    for (uint32_t i = 0; i < parts; i++) {
        cache_device_reads(a + b[i], b[i + 1] - b[i]);
        if (dsp_code_part_value(at(a), i, b) == dsp_rd32(at(a) + DSP_CODE_CHECK_PARTS + 4 * i)) continue;
        // A load that stopped short leaves the part's end blank; a part loaded to its end whose
        // bytes do not add up is damaged.
        const uint32_t from = i == 0 ? DSP_CODE_CHECKED_FROM : b[i];
        bool short_load = false;
        // Looks at the part's last four bytes, or all of a shorter one: bounds 0x100 to 0x200 give
        // 0x1fc to 0x1ff. One zero byte there means "not loaded".
        for (uint32_t k = b[i + 1] > from + 4 ? b[i + 1] - 4 : from; k < b[i + 1]; k++) short_load |= at(a)[k] == 0;
        return std::string(name) + " code part " + std::to_string(i) + (short_load ? " not loaded" : " damaged");
    }
    return "";
}

}  // namespace

std::string ucode_missing(uint32_t mode, uint32_t main_code, uint32_t me_code, uint32_t def_bin)
{
    const uint32_t parts = parts_for(mode);
    std::string why = code_missing("main", main_code, parts);
    if (why.empty()) why = code_missing("motion-estimation", me_code, parts);
    // VOUT-only returns here, so def_bin is never looked at.
    if (!why.empty() || mode == DSP_OP_VOUT_ONLY) return why;
    const uint32_t d = dsp_arm_addr(def_bin);
    if (!in_dram(d, DSP_DEFBIN_MIN_SIZE)) return "default binary data outside DRAM";
    cache_device_reads(d, DSP_DEFBIN_MIN_SIZE);
    if (dsp_rd32(at(d) + DSP_DEFBIN_ENCODE) != DSP_DEFBIN_ENC_MAGIC ||
        dsp_rd32(at(d) + DSP_DEFBIN_DECODE) != DSP_DEFBIN_DEC_MAGIC)
        return "default binary data not loaded";
    return "";
}

}  // namespace soc::dspm
