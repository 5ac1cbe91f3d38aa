// The still-capture set-up on the board with the DSP model in ENCODE: for each still_iso_mode the
// view codes, the chain steps (quick view before full view), the block the model reads from the
// STILL_CAPTURE of the one command group, the two command orders of option bit 4 with the
// sensor's frame mode, the collage, the DSP doing the YUV itself; the paired operations; the
// return to video.
#include <string.h>

#include <string>
#include <vector>

#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_still_proc.h>

#include "dsp/cmdq.h"
#include "idsp/idsp.h"
#include "imgalgo/img_vpipe.h"
#include "imgwarp/warp_register.h"
#include "imgstill/iso_chain.h"
#include "imgstill/still_mode.h"
#include "imgstill/still_setup.h"
#include "imgvig/vignette.h"
#include "log_text.h"
#include "soc/dsp_model.h"
#include "vdsp_fixture.h"

namespace {

namespace SC = dsp_wire::still_capture;
using dsp_wire::dsp_field_named;

class StillSetup : public dsptest::Vdsp {
protected:
    img_still_start s{};
    UB jpeg[128] = {};
    UB rot[8] = {};

    void start(UB iso_mode, UW option = 0, UB proc = 0)
    {
        memset(&s, 0, sizeof s);
        auto put = [&](const dsp_field &f, UW v) { dsp_field_put(s.req, f, v, 4); };
        put(dsp_field_named(SC::fields, "vidcap_w"), 2688);
        put(dsp_field_named(SC::fields, "vidcap_h"), 1512);
        put(dsp_field_named(SC::fields, "main_w"), 1920);
        put(dsp_field_named(SC::fields, "main_h"), 1080);
        put(dsp_field_named(SC::fields, "preview_w"), 640);
        put(dsp_field_named(SC::fields, "preview_h"), 360);
        put(dsp_field_named(SC::fields, "still_process_mode"), proc);
        s.still_iso_mode = iso_mode;
        s.option = option;
    }
    UW block() const { return dsp_field_get(s.req, dsp_field_named(SC::fields, "still_process_data_dram_addr"), 4); }

    // The codes the model ran since `from`.
    static std::vector<UW> codes_since(size_t from)
    {
        std::vector<UW> c;
        const auto &t = soc::dsp_model_trace();
        for (size_t i = from; i < t.size(); i++) c.push_back(t[i].code);
        return c;
    }
    // True when `want` appears in `got` in this order (other codes between).
    static bool in_order(const std::vector<UW> &got, const std::vector<UW> &want)
    {
        size_t at = 0;
        for (UW c : got)
            if (at < want.size() && c == want[at]) at++;
        return at == want.size();
    }

    void board()
    {
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        img_warp_register();
        img_still_mode_reset();
        soc::dsp_model_still_proc_clear();
        soc::dsp_model_errors_clear();
    }
};

// The log from the last mark on.
constexpr const char *MARK = "---- still set-up test ----";
void mark() { log_printf("%s", MARK); }
std::vector<std::string> since_mark()
{
    const std::vector<std::string> all = logtext::last(200);
    size_t from = 0;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == MARK) from = i + 1;
    return std::vector<std::string>(all.begin() + long(from), all.end());
}
// The index of the first line since the mark that starts with `text` (~0: none).
size_t line_at(const char *text)
{
    const std::vector<std::string> l = since_mark();
    for (size_t i = 0; i < l.size(); i++)
        if (l[i].compare(0, strlen(text), text) == 0) return i;
    return ~size_t(0);
}
bool seen(const char *text) { return line_at(text) != ~size_t(0); }
// Any line since the mark containing `text`.
bool mentioned(const char *text)
{
    for (const std::string &s : since_mark())
        if (s.find(text) != std::string::npos) return true;
    return false;
}

// Each still_iso_mode: its view codes, the chain's line, the address STILL_CAPTURE carries and
// the model's read of it.
TEST_F(StillSetup, EachIsoModeRunsItsChainAndTheCaptureCarriesItsBlock)
{
    struct mode_case {
        UB iso;
        UW fv, qv;
        const char *line;   // null: no chain
        UB proc;            // the DSP's still_process_mode for a block
    };
    const mode_case cases[] = {
        {0, IMG_MODE_STILL, IMG_MODE_QV_LISO, nullptr, 0},
        {1, IMG_MODE_HISO, IMG_MODE_QV_HISO, "##### HISO exec before still cap command! #####", dsp_still::PROC_HIGH},
        {2, IMG_MODE_STILL, IMG_MODE_QV_LISO, "##### LISO exec before still cap command! #####", dsp_still::PROC_LOW},
        {4, IMG_MODE_HISO, IMG_MODE_QV_HISO, nullptr, 0},
        {6, IMG_MODE_MISO, IMG_MODE_QV_MISO, "##### MISO exec before still cap command! #####", dsp_still::PROC_MID},
        {7, IMG_MODE_STILL, IMG_MODE_QV_LISO, nullptr, 0},
    };
    go([&] {
        board();
        set_main_jpeg_qmatrix(1, 16);
        for (const mode_case &c : cases) {
            SCOPED_TRACE(int(c.iso));
            UW fv = 99, qv = 99;
            img_still_view_codes(c.iso, &fv, &qv);
            EXPECT_EQ(fv, c.fv);
            EXPECT_EQ(qv, c.qv);
            // The recorder (or the IS2 dispatcher) has set the view's chain.
            img_still_mode_reset();
            set_fullview_mode_paired(c.fv == IMG_MODE_STILL ? IMG_MODE_LISO : c.fv);
            start(c.iso, 0, c.proc);
            mark();
            soc::dsp_model_still_proc_clear();
            const size_t from = soc::dsp_model_trace().size();
            const int r = img_still_cap_setup(&s, 0, 1, 0, 0, nullptr, nullptr, 0);
            dly_tsk(100);
            EXPECT_GE(r, 0);
            EXPECT_TRUE(seen("start_info->yuv_proc_mode 0x0 0"));
            const std::vector<UW> codes = codes_since(from);
            EXPECT_TRUE(in_order(codes, {SC::code, dsp_wire::set_vin_config::code})) << "STILL_CAPTURE first without bit 4";
            if (c.line) {
                EXPECT_TRUE(seen(c.line));
                ASSERT_NE(block(), 0u);
                ASSERT_FALSE(soc::dsp_model_still_proc_reads().empty());
                const auto &rd = soc::dsp_model_still_proc_reads().back();
                EXPECT_EQ(rd.addr, block());
                EXPECT_EQ(rd.mode, c.proc);
                EXPECT_TRUE(rd.ok) << rd.why;
            } else {
                EXPECT_FALSE(mentioned("exec before still cap command!"));
                EXPECT_EQ(block(), 0u);
            }
        }
    });
}

// Option bit 10: the quick view's steps before the full view's; the DSP doing the YUV itself
// skips the execute steps (no line, the block still handed on).
TEST_F(StillSetup, TheQuickViewGoesFirstAndTheDspsOwnYuvSkipsTheExecuteSteps)
{
    go([&] {
        board();
        img_set_qv_src_size(640, 360);
        ASSERT_EQ(set_fullview_mode_paired(IMG_MODE_HISO), 0);
        EXPECT_EQ(img_iso_select(IMG_VIEW_QV), IMG_MODE_QV_HISO);
        // Both views' vignettes loaded: each is applied (before its execute and after the capture).
        for (UW code : {UW(IMG_MODE_HISO), UW(IMG_MODE_QV_HISO)}) {
            idsp_vignette v{};
            v.enable = 1;
            v.tile_gain_addr = UW(uintptr_t(dsptest::dram(4 * 2 * 1089)));
            v.tile_gain_addr_green_even = v.tile_gain_addr + 2 * 1089;
            v.tile_gain_addr_green_odd = v.tile_gain_addr + 4 * 1089;
            v.tile_gain_addr_blue = v.tile_gain_addr + 6 * 1089;
            ASSERT_EQ(img_update_vignette(code, &v), 0);
        }
        start(1, IMG_STILL_OPT_QV, dsp_still::PROC_HIGH);
        mark();
        img_still_cap_setup(&s, 0, 1, 0, 0, nullptr, nullptr, 0);
        EXPECT_FALSE(mentioned("Vignette Error"));
        EXPECT_FALSE(mentioned("vignette failed"));
        const size_t qv = line_at("##### HISO QV exec before still cap command! #####");
        const size_t fv = line_at("##### HISO exec before still cap command! #####");
        ASSERT_NE(qv, ~size_t(0));
        ASSERT_NE(fv, ~size_t(0));
        EXPECT_LT(qv, fv);
        EXPECT_EQ(block(), UW(uintptr_t(img_iso_block(IMG_CHAIN_HIGH, IMG_VIEW_FV))));

        // yuv_proc_mode 1 without force: pre-execute, size and address only.
        start(1, IMG_STILL_OPT_QV, dsp_still::PROC_HIGH);
        dsp_field_put(s.req, dsp_field_named(SC::fields, "yuv_proc_mode"), 1, 4);
        mark();
        img_still_cap_setup(&s, 0, 1, 0, 0, nullptr, nullptr, 0);
        EXPECT_TRUE(seen("start_info->yuv_proc_mode 0x1 0"));
        EXPECT_FALSE(mentioned("exec before still cap command!"));
        EXPECT_NE(block(), 0u);
        // Forced: executed again.
        mark();
        img_still_cap_setup(&s, 0, 1, 0, 1, nullptr, nullptr, 0);
        EXPECT_TRUE(seen("##### HISO exec before still cap command! #####"));
    });
}

// Bit 4: the VIN configuration first, then STILL_CAPTURE, the JPEG set-up and the rotation, the
// sensor's frame mode between two VIN configurations unless the sensor is kept; the collage
// with its feature address, or its message.
TEST_F(StillSetup, TheVinFirstOrderSwitchesTheSensorUnlessKeptAndTheCollageNeedsItsAddress)
{
    go([&] {
        board();
        set_main_jpeg_qmatrix(1, 16);
        set_fullview_mode_paired(IMG_MODE_LISO);
        rot[5] = 0;
        start(0, IMG_STILL_OPT_VIN_FIRST);
        mark();
        size_t from = soc::dsp_model_trace().size();
        img_still_cap_setup(&s, 0, 1, 0, 0, rot, nullptr, 0);
        dly_tsk(100);
        std::vector<UW> codes = codes_since(from);
        EXPECT_TRUE(in_order(codes, {dsp_wire::set_vin_config::code, SC::code, dsp_wire::video_encode_rotate::code,
                                     dsp_wire::set_vin_config::code}));
        // No sensor driver on this board: the device command was tried and its failure logged.
        EXPECT_TRUE(seen("img_still_cap_setup: sensor frame mode failed"));

        start(0, IMG_STILL_OPT_VIN_FIRST);
        s.keep_sensor = 1;
        img_still_set_collage(1, 0);
        mark();
        from = soc::dsp_model_trace().size();
        img_still_cap_setup(&s, 0, 1, 0, 0, rot, nullptr, 0);
        dly_tsk(100);
        codes = codes_since(from);
        size_t vins = 0;
        for (UW c : codes) vins += c == dsp_wire::set_vin_config::code;
        EXPECT_EQ(vins, 1u) << "the sensor kept: one VIN configuration";
        EXPECT_FALSE(mentioned("sensor frame mode"));
        EXPECT_TRUE(seen("[CMD]Invalid feat cfg addr!!!!!!!!!!"));
        img_still_set_collage(0, 0);
    });
}

// The paired operations repeat on the quick view only in dual-view operation.
TEST_F(StillSetup, PairedOperationsRepeatOnTheQuickViewInDualView)
{
    go([&] {
        board();
        set_fullview_mode_paired(IMG_MODE_LISO);
        mark();
        EXPECT_EQ(img_dual_low_iso_execute(), 0);
        EXPECT_EQ(img_dual_view(), 0);
        // Dual view without a quick-view chain set: its step refuses with its own message.
        img_set_qv_src_size(640, 360);
        mark();
        EXPECT_EQ(img_dual_low_iso_execute(), 0);
        EXPECT_TRUE(seen("img_low_iso_qv_execute(): Incorrect iso_select"));
        img_set_qv_src_size(0, 0);
    });
}

// A still from memory: always executed with the stillmem lines, the video chroma filter off with
// radius 32 when asked, the record's still_iso_mode cleared, the stillmem flag left for the return.
TEST_F(StillSetup, AStillFromMemoryAlwaysExecutesAndClearsItsMode)
{
    go([&] {
        board();
        set_fullview_mode_paired(IMG_MODE_LISO);
        start(2, 0, dsp_still::PROC_LOW);
        dsp_field_put(s.req, dsp_field_named(SC::fields, "yuv_proc_mode"), 1, 4);
        const UW win[4] = {1920, 1080, 640, 360};
        mark();
        EXPECT_EQ(img_stillmem_setup(win, nullptr, &s, 1, 1, nullptr, nullptr), 0);
        EXPECT_TRUE(seen("##### LISO exec before stillmem command! #####"));
        EXPECT_FALSE(mentioned("before still cap command"));
        EXPECT_EQ(s.still_iso_mode, 0u);
        EXPECT_NE(block(), 0u);
        EXPECT_EQ(img_pipe_state()->stillmem, 1u);
        idsp_chroma_filter cf{};
        ASSERT_EQ(img_dsp_get_chroma_filter(IMG_MODE_VIDEO, &cf), 0);
        EXPECT_EQ(cf.enable, 0u);
        EXPECT_EQ(cf.radius, 32u);
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        img_still_return_to_video();
        EXPECT_EQ(img_pipe_state()->stillmem, 0u);
    });
}

// Back to video: the video batch, the pending slow shutter sent once, the still state cleared.
TEST_F(StillSetup, TheReturnToVideoClearsTheStillState)
{
    go([&] {
        board();
        img_pipe_pending *st = img_pipe_state();
        st->stillmem = 1;
        img_still_set_collage(1, 0x1000);
        img_pipe_set_slow_shutter(2);
        const size_t from = soc::dsp_model_trace().size();
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        img_still_return_to_video();
        dly_tsk(100);
        // The video warp posted again, the video bad pixels (in the closed group), the slow
        // shutter once.
        const std::vector<UW> codes = codes_since(from);
        EXPECT_TRUE(in_order(codes, {dsp_wire::set_warp_control::code}));
        EXPECT_TRUE(in_order(codes, {dsp_wire::bad_pixel_correct_setup::code}));
        size_t slow = 0;
        for (UW c : codes) slow += c == dsp_wire::set_slow_shut_up_sampl_rt::code;
        EXPECT_EQ(slow, 1u);
        EXPECT_EQ(st->stillmem | st->collage | st->slow_shutter | st->state, 0);
        EXPECT_EQ(st->feature_addr, 0u);
        // A second return hands the video batch (the mode-change group) over again.
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        img_still_return_to_video();
        dly_tsk(100);
        const UW grp = dsp_addr(wr_idsp_batch_grp(8, 0, 0));
        size_t handed = 0;
        const auto &t = soc::dsp_model_trace();
        for (size_t i = from; i < t.size(); i++)
            handed += t[i].code == dsp_wire::process_idsp_batch_cmd::code && t[i].words[1] == grp;
        EXPECT_EQ(handed, 2u);
    });
}

}  // namespace
