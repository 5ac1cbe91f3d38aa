// STILL_CAPTURE's processing configuration: the block of the noise-reduction chain (or the
// night-portrait configuration) that still_process_data_dram_addr names, as the DSP would read it
// before processing the picture: the block and each bin it names must lie in DRAM, each bin be as
// large as its entry, non-null, and everything cleaned since the processor last wrote it. The
// full-view block links to its quick-view block, which is read the same way. A test may have the
// model leave a debug output address in the blocks it read (as the microcode's debug steps do).
#include <string>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "vin_internal.h"
#include "warp_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_still_proc.h"

namespace soc {
namespace {

namespace ds = dsp_still;
using dspm::mem;

std::vector<dsp_still_proc_read> g_reads;
uint32_t g_debug_addr;

std::string hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%08x", v);
    return s;
}

// Reads one block: its bins, their sizes and cleanliness; errors into `why`.
bool read_block(ds::chain c, unsigned view, uint32_t addr, std::string &why)
{
    const uint32_t size = ds::block_size[c];
    const std::string what = std::string(c == ds::LOW ? "low" : c == ds::MID ? "mid" : "high") + "-ISO " +
                             (view ? "quick-view" : "full-view") + " block";
    if (!dspm::dram_span_ok(addr, size, what.c_str())) return why = what + " outside DRAM", false;
    bool ok = true;
    if (!cache_device_reads(addr, size)) ok = false, why = what + " not cleaned";
    const ds::bin_list b = ds::bins(c, view);
    for (uint32_t i = 0; i < b.count; i++) {
        const uint32_t a = dsp_rd32(mem(addr + ds::bins_offset(c) + 4 * i));
        const std::string bn = what + " bin " + std::to_string(i);
        if (!a) {
            dspm::model_error(bn + ": null");
            why = bn + " null", ok = false;
            continue;
        }
        if (!dspm::dram_span_ok(a, b.size[i], bn.c_str())) {
            why = bn + " outside DRAM", ok = false;
            continue;
        }
        if (!cache_device_reads(a, b.size[i])) why = bn + " not cleaned", ok = false;
    }
    if (dsp_rd32(mem(addr + ds::tail(c) + ds::TAIL_SELF)) != addr) {
        dspm::model_error(what + " at " + hex(addr) + " names itself " + hex(dsp_rd32(mem(addr + ds::tail(c) + ds::TAIL_SELF))));
        why = what + " self address", ok = false;
    }
    if (g_debug_addr) {
        dsp_wr32(mem(addr + ds::tail(c) + ds::TAIL_DEBUG), g_debug_addr);
        cache_device_writes(addr, size);
    }
    return ok;
}

// One table a control names: points x 2 bytes in DRAM and cleaned since the processor wrote it.
bool read_table(uint32_t a, uint32_t cols, uint32_t rows, const std::string &what, std::string &why)
{
    const uint32_t bytes = cols * rows * 2;
    if (!a || !dspm::dram_span_ok(a, bytes, what.c_str())) {
        if (!a) dspm::model_error(what + ": null");
        return why = what + " unusable", false;
    }
    if (!cache_device_reads(a, bytes)) return why = what + " not cleaned", false;
    return true;
}

// The block's warp control (and CA control but in the high chain), when the block holds one:
// the tables of each pass it turns on. Sound controls are taken for the still's picture.
bool read_warp(ds::chain c, uint32_t addr, dsp_still_proc_read &r, std::string &why)
{
    namespace SW = dsp_wire::set_warp_control;
    namespace CA = dsp_wire::chromatic_aberration_warp_control;
    using dsp_wire::dsp_field_named;
    const uint8_t *w = mem(addr + ds::warp_offset(c));
    bool ok = true;
    if (dsp_rd32(w) != SW::code) return true;   // no control written: the warp stays off
#define WF(name) dsp_field_get(w, dsp_field_named(SW::fields, name))
#define CF(name) dsp_field_get(a, dsp_field_named(CA::fields, name))
    r.warp = WF("warp_control") != 0;
    if (r.warp) {
        r.warp_hor = WF("warp_horizontal_table_address");
        r.warp_cols = WF("grid_array_width") + 1;
        r.warp_rows = WF("grid_array_height") + 1;
        ok = read_table(r.warp_hor, r.warp_cols, r.warp_rows, "still warp horizontal table", why) && ok;
    }
    if (WF("vert_warp_enable"))
        ok = read_table(WF("warp_vertical_table_address"), WF("vert_warp_grid_array_width") + 1,
                        WF("vert_warp_grid_array_height") + 1, "still warp vertical table", why) && ok;
    const uint8_t *a = c == ds::HIGH ? nullptr : mem(addr + ds::ca_warp_offset(c));
    if (a && dsp_rd32(a) != CA::code) a = nullptr;
    if (a) {
        r.ca = CF("horz_warp_enable") != 0;
        if (r.ca)
            ok = read_table(CF("warp_horizontal_table_address"), CF("horz_pass_grid_array_width") + 1,
                            CF("horz_pass_grid_array_height") + 1, "still CA horizontal table", why) && ok;
    }
#undef WF
#undef CF
    if (ok) dspm::warp_still_take(w, a);
    return ok;
}

bool read_np(uint32_t addr, std::string &why)
{
    if (!dspm::dram_span_ok(addr, ds::NP_SIZE, "night-portrait configuration")) return why = "outside DRAM", false;
    bool ok = cache_device_reads(addr, ds::NP_SIZE);
    if (!ok) why = "night-portrait configuration not cleaned";
    const uint32_t off[2] = {ds::NP_CURVES, ds::NP_CUBE}, n[2] = {ds::NP_CURVE_SIZE, ds::NP_CUBE_SIZE};
    for (int i = 0; i < 2; i++) {
        const uint32_t a = dsp_rd32(mem(addr + off[i]));
        const std::string bn = "night-portrait bin " + std::to_string(i);
        if (!a || !dspm::dram_span_ok(a, n[i], bn.c_str())) {
            if (!a) dspm::model_error(bn + ": null");
            why = bn + " unusable", ok = false;
            continue;
        }
        if (!cache_device_reads(a, n[i])) why = bn + " not cleaned", ok = false;
    }
    if (g_debug_addr) {
        dsp_wr32(mem(addr + ds::NP_DEBUG), g_debug_addr);
        cache_device_writes(addr, ds::NP_SIZE);
    }
    return ok;
}

}  // namespace

namespace dspm {

void still_proc_check(uint32_t cmd)
{
    namespace SC = dsp_wire::still_capture;
    const uint32_t addr = dsp_field_get(mem(cmd), dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"));
    const uint32_t mode = dsp_field_get(mem(cmd), dsp_wire::dsp_field_named(SC::fields, "still_process_mode"));
    warp_still_clear();   // a still without a block of its own takes the video's passes
    dsp_still_proc_read r;
    r.addr = addr;
    r.mode = mode;
    if (addr) {
        std::string why;
        if (mode == ds::PROC_NP) {
            r.ok = read_np(addr, why);
        } else {
            const ds::chain c = mode == ds::PROC_HIGH ? ds::HIGH : mode == ds::PROC_MID ? ds::MID : mode == ds::PROC_LOW ? ds::LOW : ds::CHAINS;
            if (c == ds::CHAINS) {
                model_error("STILL_CAPTURE: a processing block with still_process_mode " + std::to_string(mode));
                r.ok = false, why = "no chain";
            } else {
                r.ok = read_block(c, 0, addr, why);
                if (r.ok && !read_warp(c, addr, r, why)) r.ok = false;
                if (r.ok || dram_span_usable(addr, ds::block_size[c])) {
                    r.qv_addr = dsp_rd32(mem(addr + ds::tail(c) + ds::TAIL_QV));
                    if (r.qv_addr && !read_block(c, 1, r.qv_addr, why)) r.ok = false;
                }
            }
        }
        r.why = why;
    }
    g_reads.push_back(r);
}

std::vector<uint8_t> still_source(uint64_t n, uint32_t w, uint32_t h)
{
    if (!warp_still_taken()) return dsp_vin_picture(n);
    std::vector<uint8_t> p = vin_unwarped_picture(n);
    warp_still(p, w, h);
    return p;
}

void still_proc_reset()
{
    warp_still_clear();
    g_reads.clear();
    g_debug_addr = 0;
}

}  // namespace dspm

const std::vector<dsp_still_proc_read> &dsp_model_still_proc_reads() { return g_reads; }
void dsp_model_still_proc_clear() { g_reads.clear(); }
void dsp_model_set_still_debug_addr(uint32_t addr) { g_debug_addr = addr; }
void dsp_model_read_still_capture(uint32_t cmd) { dspm::still_proc_check(cmd); }

}  // namespace soc
