// The HDR filter of the still ISO chains: the front stages of its image mode set as an HDR
// picture needs them, then the stages registered from above in their order (the context busy
// meanwhile, its colour tables cleaned from the cache after), and the refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <arch/mmu.h>
#include <core/heap.h>
#include <soc/cache.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// What the registered stages saw, in call order: "ca3", "post_wb busy=1", ...
std::vector<std::string> &calls()
{
    static std::vector<std::string> c;
    return c;
}
// Null for the mid-ISO rows, so note() leaves the busy suffix off and their stages read "ca4" and
// "mid".
idsp_hiso_hdr_ctx *g_ctx;
// How many commands had been posted when the first registered stage ran. It is not cleared between
// rows: a refused row runs no stage and leaves the loop before this is compared, so an older count
// is not read.
size_t g_sent_at_first_stage;

void note(const std::string &s)
{
    // Has to come before the push: the empty list is what marks the first stage.
    if (calls().empty()) g_sent_at_first_stage = sent().size();
    // The flag is read at the moment of the call, so a row expecting "tables busy=1" shows that
    // busy was raised before the first stage and still held at the last.
    calls().push_back(g_ctx ? s + " busy=" + std::to_string(g_ctx->busy) : s);
}
int ca_off(UW mode)
{
    note("ca" + std::to_string(mode));
    return 0;
}
int post_wb()
{
    note("post_wb");
    return 0;
}
int tables(idsp_hiso_hdr_ctx *c)
{
    note("tables");
    // The colour tables are written by the processor: the DSP reads them after the filter.
    memset(c->cube, 0x11, 16384), memset(c->reg, 0x22, 2304), memset(c->tone, 0x33, 1024);
    return 0;
}
int mid_exec()
{
    note("mid");
    return 0;
}

UB *dram(UW size)
{
    void *a = nullptr, *raw = nullptr;
    return get_mpl_align_buf_heap(&a, &raw, size, 32, 1) == 0 ? static_cast<UB *>(a) : nullptr;
}

}  // namespace

TEST_F(Idsp, TheHdrFilterSetsItsModesFrontStagesThenRunsTheRegisteredStagesInOrder)
{
    // The two reduced sets each lack the one stage that the chain tried with them needs: the mid
    // chain runs without mid_exec and the high chain without ca_off.
    const idsp_hdr_filter_ops all = {ca_off, post_wb, tables, mid_exec};
    const idsp_hdr_filter_ops no_mid = {ca_off, post_wb, tables, nullptr};
    const idsp_hdr_filter_ops no_ca = {nullptr, post_wb, tables, mid_exec};
    struct row {
        const char *name;
        bool high;
        UB flag;
        const idsp_hdr_filter_ops *ops;
        bool curve;
        int rv;
        std::vector<std::string> stages;
        const char *line;   // printed by the refusal ("" none)
    };
    // A refused row lists no stages: the check for a missing stage must come before any stage
    // runs, not when its turn arrives. The mid-ISO row with no_mid shows it, since ca_off is
    // registered there and still must not be called.
    const row rows[] = {
        {"high-ISO, CFA noise off", true, 0, &all, true, 0, {"ca3 busy=1", "post_wb busy=1", "tables busy=1"}, ""},
        {"high-ISO, CFA noise kept", true, 1, &all, true, 0, {"ca3 busy=1", "post_wb busy=1", "tables busy=1"}, ""},
        {"mid-ISO", false, 0, &all, true, 0, {"ca4", "mid"}, ""},
        {"no tone curve", true, 0, &all, false, -1, {}, "set_high_iso_hdr_filter failed!! hdr_tone_curve cannot be NULL!!"},
        {"nothing registered", true, 0, nullptr, true, -1, {}, "HDR filter: chromatic-aberration control not built"},
        {"without the CA stage", true, 0, &no_ca, true, -1, {}, "HDR filter: chromatic-aberration control not built"},
        {"mid-ISO without its execution", false, 0, &no_mid, true, -1, {}, "HDR filter: mid-ISO execution not built"},
    };
    std::vector<std::string> fails;
    run([&] {
        mmu_init();   // (the cache model follows the cacheable DRAM the page tables give)
        static idsp_tone_curve curve;
        for (int i = 0; i < 256; i++) curve.red[i] = curve.green[i] = curve.blue[i] = UH(i * 4);
        idsp_hiso_hdr_ctx ctx = {0, {}, dram(16384), dram(2304), dram(1024)};
        // The cleaning check at the end of a row proves something on cacheable memory only, so the
        // test gives up here otherwise. The return leaves the lambda, and the loop after run()
        // still reports the failure.
        if (!ctx.cube || !ctx.reg || !ctx.tone || !soc::cache_cacheable(UW(uintptr_t(ctx.cube)))) {
            fails.push_back("no cacheable DRAM for the context's tables");
            return;
        }
        for (const row &r : rows) {
            const UW mode = r.high ? 3 : 4;
            const img_path_id id = IMG_ID_MAKE(0, 0, 0, mode);
            // A CFA noise filter on and a leakage filter on before, to see which the filter turns off.
            idsp_cfa_noise cfan = {};
            // Level 100 tells the two flag values apart later: flag 1 must leave 100 in place,
            // flag 0 must bring it to 0.
            cfan.enable = 1;
            for (UH &l : cfan.noise_level) l = 100;
            img_dsp_set_cfa_noise_filter(id, &cfan);
            idsp_cfa_leakage leak = {1, 0, 0, 0, 0, 0, 1000};
            img_dsp_set_cfa_leakage_filter(id, &leak);
            idsp_input_param *in = nullptr;
            get_input_param(id, &in, nullptr);
            // A copy by value, taken after the two setters above have changed the record and
            // before the filter runs; a refusal is compared with it byte by byte, while in goes on
            // pointing at the live parameters.
            const idsp_chan_param before = in->ch[0];
            img_dsp_hdr_filter_register(r.ops);
            calls().clear();
            // Drops the commands of the setup calls, so that what is counted and searched below
            // comes from the filter alone.
            sent().clear();
            g_ctx = r.high ? &ctx : nullptr;
            ctx.busy = 0;
            int rv = 0;
            const std::vector<std::string> lines = printed_by([&] {
                rv = r.high ? img_dsp_set_high_iso_hdr_filter(r.flag, &ctx, r.curve ? &curve : nullptr)
                            : img_dsp_set_mid_iso_hdr_filter(r.flag, r.curve ? &curve : nullptr);
            });
            const std::string n = r.name;
            if (rv != r.rv) fails.push_back(n + ": result " + std::to_string(rv));
            if (calls() != r.stages) {
                std::string got;
                for (const std::string &c : calls()) got += c + "; ";
                fails.push_back(n + ": stages " + got);
            }
            // The text is sought inside the last printed line. Rows with an empty text skip this,
            // whatever they print.
            if (*r.line && (lines.empty() || lines.back().find(r.line) == std::string::npos))
                fails.push_back(n + ": no line \"" + r.line + "\"");
            const idsp_chan_param &p = in->ch[0];
            if (r.rv != 0) {
                // Refused: nothing sent, nothing stored.
                if (!sent().empty()) fails.push_back(n + ": sent " + sent()[0].op);
                if (memcmp(&p, &before, sizeof p) != 0) fails.push_back(n + ": the stored parameters changed");
                continue;
            }
            // Every front stage went out before the first registered stage ran.
            if (g_sent_at_first_stage != sent().size()) fails.push_back(n + ": a stage sent after the registered ones");
            const std::vector<std::string> ops = ops_sent();
            for (const char *op : {"black_level", "rgb_gain", "local_exposure", "bad_pixel", "anti_aliasing", "leakage", "vignette"})
                if (std::find(ops.begin(), ops.end(), op) == ops.end()) fails.push_back(n + ": " + op + " not sent");
            if (p.blc.r_black != -256 || p.blc.g_r_black != -256 || p.blc.g_b_black != -256 || p.blc.b_black != -256)
                fails.push_back(n + ": black level");
            // Gains count 4096 as 1, so 8192 doubles each colour.
            if (p.wb.r_gain != 8192 || p.wb.g_gain != 8192 || p.wb.b_gain != 8192) fails.push_back(n + ": gains");
            bool le = p.le.enable == 1 && p.le.radius == 6 && p.le.luma_weight_red == 16 && p.le.luma_weight_green == 16 &&
                      p.le.luma_weight_blue == 16 && p.le.luma_weight_shift == 8;
            for (UH g : p.le.gain_curve) le = le && g == 1024;
            if (!le) fails.push_back(n + ": local exposure");
            if (memcmp(p.tone.red, curve.red, sizeof curve.red) != 0) fails.push_back(n + ": tone curve");
            if (p.sbpc.enable != 0 || p.dbp.enable != 0 || p.aa_strength != 0 || p.leak.enable != 0 ||
                p.gbgr.narrow_enable != 0 || p.gbgr.wide_enable != 0 || p.vig.enable != 0)
                fails.push_back(n + ": a correction left on");
            // (The setter keeps a disabled filter switched on with zero noise levels.)
            if (p.cfan.noise_level[0] != (r.flag ? 100 : 0)) fails.push_back(n + ": CFA noise level " + std::to_string(p.cfan.noise_level[0]));
            if (r.high) {
                if (ctx.busy != 0) fails.push_back(n + ": busy after");
                soc::cache_reports_clear();
                // tables() wrote these bytes through the processor's cache, so the check passes
                // once the filter has cleaned each range after that stage. The lengths repeat the
                // allocated sizes; the first range that fails ends the test, and one message
                // stands for all three.
                const bool clean = soc::cache_device_reads(UW(uintptr_t(ctx.cube)), 16384) &&
                                   soc::cache_device_reads(UW(uintptr_t(ctx.reg)), 2304) &&
                                   soc::cache_device_reads(UW(uintptr_t(ctx.tone)), 1024);
                if (!clean) fails.push_back(n + ": a colour table not cleaned");
            }
        }
        // Without this the last row's stages would stay registered when the test ends.
        img_dsp_hdr_filter_register(nullptr);
    });
    for (const std::string &f : fails) ADD_FAILURE() << f;
}
