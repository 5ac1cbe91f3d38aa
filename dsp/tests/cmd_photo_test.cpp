// The photo commands: their layouts, the periods they send to the VDSP service (from the audio
// clock and the sensor frame rate, including the refused cases), and the protection-mode steps
// by how the post was taken.
#include <arch/hal.h>
#include <arch/mmu.h>

#include "dsp/cmd_photo.h"
#include "dsp/vdsp.h"
#include "dsp_fixture.h"
#include "host/hal_board.h"

using namespace dsptest;

namespace {

// The queues up (type 0 held when `held`), the HAL with the audio clock at 12.288 MHz (or none
// attached), and the periods traced.
void photo_up(bool clock = true, bool held = false)
{
    if (clock) {
        host_boot::hal_image_place();
        mmu_init();
        hal_attach();
        audio_clock_set_by_index(0, 10);
    }
    queues_up(held);
    set_dsp_drvmsg_mode(2, (1u << (IAV_MSG - 1)) | (1u << (IAV_VBS - 1)) | (1u << (IAV_ERR - 1)));
}

// The last "period=" the VDSP service was given, from its trace.
UW last_period(const std::vector<std::string> &lines)
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t p = it->find("period=");
        if (it->find("set_cmd_val_period") != std::string::npos && p != std::string::npos)
            return UW(std::stoul(it->substr(p + 7)));
    }
    return 0xdeadu;
}

bool has_line(const std::vector<std::string> &lines, const std::string &s)
{
    for (const std::string &l : lines)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

TEST_F(Dsp, PhotoCommandsLayOutTheirFieldsAndMaskTheirDspAddresses)
{
    static UB lv[DSP_CMD_SIZE], ps[DSP_CMD_SIZE], mm[DSP_CMD_SIZE];
    static std::vector<std::string> trace;
    go([] {
        photo_up();
        UB r[76] = {};
        put32(r, 0x00050203);                 // sensor_id 3, start, preview_skips 5
        put32(r + 32, 0xc2000010);            // vin_config_dram_addr, command byte 36
        put32(r + 52, 0xe0000020);            // vskip_vin_config_dram_addr, byte 56
        put32(r + 64, 0xa0000030);            // capture_dma_info_daddr, byte 68
        put16(r + 60, 1920);                  // main_w, byte 64
        put32(r + 68, 30);                    // vin_fps_numer
        put32(r + 72, 1);
        dsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_photo_live_view(r), 0);
        trace = tail_lines(40);
        std::memcpy(lv, area_cmd(0), DSP_CMD_SIZE);
        dsp_cmd_log_all_set(0);
        // The live view finalised its area: a fresh one for the next commands.
        ASSERT_EQ(init_dsp_cmd_msg_param(addr(mem().area), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE, addr(mem().ring)), 0);
        std::memset(mem().area, 0, DSP_CMD_AREA_SIZE);
        dsp_cmd_type_enable(0);
        UB p[60] = {};
        put32(p + 24, 0xc0000100);            // iso_config_dram_addr, byte 28
        put32(p + 36, 0xc0000200);            // main_buf_base, byte 40
        put32(p + 48, 0xc0000300);            // main_buf_size, byte 52: not an address
        ASSERT_EQ(dsp_photo_processing_setup(p), 0);
        UB m[64] = {};
        put32(m + 12, 0xc0000400);            // input_base, byte 16
        put32(m + 48, 0xc0000500);            // input3_base, byte 52
        put16(m + 60, 3);                     // MFHISO_num_of_frames, byte 64
        ASSERT_EQ(dsp_photo_capture_from_mem(m), 0);
        std::memcpy(ps, area_cmd(0), DSP_CMD_SIZE);
        std::memcpy(mm, area_cmd(1), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(lv, {{1, 0x41}, {4, 0x03}, {5, 0x02}, {6, 0x05}, {36, 0x10}, {39, 0x02}, {56, 0x20}, {68, 0x30},
                        {64, 0x80}, {65, 0x07}, {72, 30}, {76, 1}}),
              "");
    // The printer shows the frame rate before the DMA info and the main size.
    std::vector<std::string> tail;
    for (const std::string &l : trace)
        if (l.rfind("DSP_LOG: ", 0) == 0) tail.push_back(l);
    ASSERT_GE(tail.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 5, tail.end()),
              (std::vector<std::string>{"DSP_LOG: vin_fps_numer \t\t= 0x1E", "DSP_LOG: vin_fps_denom \t\t= 0x1",
                                        "DSP_LOG: capture_dma_info_daddr \t\t= 0x30", "DSP_LOG: main_w \t\t= 0x780",
                                        "DSP_LOG: main_h \t\t= 0x0"}));
    EXPECT_TRUE(has_line(trace, "PHOTO_PREVIEW"));
    EXPECT_EQ(diff(ps, {{0, 0x01}, {1, 0x41}, {28, 0x00}, {29, 0x01}, {41, 0x02}, {52, 0x00}, {53, 0x03}, {55, 0xc0}}),
              "");
    EXPECT_EQ(diff(mm, {{0, 0x03}, {1, 0x41}, {16, 0x00}, {17, 0x04}, {52, 0x00}, {53, 0x05}, {64, 3}}), "");
}

struct live_case {
    const char *name;
    UW interval, numer, denom;
    int rv;
    UW msg_period, cmd_period;
};

TEST_F(Dsp, PhotoLiveViewSendsItsPeriodsByTheMinusRuleAndRefusesAZeroFrameRate)
{
    // 12288 ticks are 1 ms; 6144000 ticks (0.5 s) overflow 32 bits when multiplied by 1000.
    static const live_case cases[] = {
        {"no interval", 0, 30, 1, 0, 3, 31},
        {"ntsc rate rounds up", 0, 30000, 1001, 0, 3, 31},
        {"4 ms", 4 * 12288, 30, 1, 0, 3, 31},
        {"5 ms", 5 * 12288, 30, 1, 0, 3, 31},
        {"6 ms", 6 * 12288, 30, 1, 0, 4, 31},
        {"half a second", 6144000, 60, 1, 0, 498, 14},
        {"denominator 0", 0, 30, 0, -1, 0, 0},
        {"numerator 0", 0, 0, 1, -1, 0, 0},
    };
    static std::vector<std::string> fails;
    fails.clear();
    go([] {
        photo_up();
        for (const live_case &k : cases) {
            // A fresh area each time: a successful live view finalises the area it went into.
            ASSERT_EQ(init_dsp_cmd_msg_param(addr(mem().area), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE, addr(mem().ring)), 0);
            std::memset(mem().area, 0, DSP_CMD_AREA_SIZE);
            dsp_cmd_type_enable(0);
            vdsp_set_photo_periods(0, 0);
            UB r[76] = {};
            put32(r + 12, k.interval);
            put32(r + 68, k.numer);
            put32(r + 72, k.denom);
            const int rv = dsp_photo_live_view(r);
            const std::vector<std::string> lines = tail_lines(12);
            const std::string n = k.name;
            if (rv != k.rv) fails.push_back(n + ": result " + std::to_string(rv));
            if (vdsp_photo_period(1) != k.msg_period) fails.push_back(n + ": message period " + std::to_string(vdsp_photo_period(1)));
            if (vdsp_photo_period(0) != k.cmd_period) fails.push_back(n + ": command period " + std::to_string(vdsp_photo_period(0)));
            if (k.rv == 0 && (last_period(lines) != k.cmd_period || area_num() != 1))
                fails.push_back(n + ": sent " + std::to_string(last_period(lines)));
            if (k.rv < 0 && (area_num() != 0 || !has_line(lines, "refused"))) fails.push_back(n + ": not refused cleanly");
        }
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Dsp, PhotoCapturesAndTheStopSetTheirPeriodAndProtectionModeByThePost)
{
    static int vin_rv, stop_rv, group_rv;
    static int vin_mode, stop_mode, group_mode;
    static UW vin_period, stop_period, stop_num, def_num;
    static std::vector<std::string> vin_lines;
    go([] {
        photo_up();
        UB v[76] = {};
        vin_rv = dsp_photo_capture_from_vin(v);   // no interval: period 0, no minus rule
        vin_lines = tail_lines(12);
        vin_period = last_period(vin_lines);
        vin_mode = get_vdsp_cmd_protect_mode();
        // The area was finalised by the capture: the stop is held in the temporary buffer.
        UB s[12] = {};
        put32(s, 1000 * 12288);
        put32(s + 4, 3000 * 12288);   // the larger interval counts: 3000 ms
        stop_rv = dsp_photo_capture_stop(s);
        stop_period = last_period(tail_lines(12));
        stop_mode = get_vdsp_cmd_protect_mode();
        stop_num = area_num();
        // A post that joins an open group changes no protection mode.
        vdsp_set_cmd_protect_mode(3);
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        group_rv = dsp_photo_live_view([] {
            static UB r[76] = {};
            put32(r + 68, 30);
            put32(r + 72, 1);
            return r;
        }());
        group_mode = get_vdsp_cmd_protect_mode();
        dsp_cmd_tg_end();
        // While the default configuration is built the stop still takes the general post.
        const UW before = dsp_ext_def_cmd_count();
        dsp_def_cfg_set(1);
        dsp_photo_capture_stop(s);
        dsp_def_cfg_set(0);
        def_num = dsp_ext_def_cmd_count() - before;
    });
    EXPECT_EQ(vin_rv, 0);
    EXPECT_EQ(vin_period, 0u);
    EXPECT_TRUE(has_line(vin_lines, "cmd_period(0)"));
    EXPECT_EQ(vin_mode, 25);
    EXPECT_EQ(stop_rv, DSP_POST_TMP);
    EXPECT_EQ(stop_period, 2998u);
    EXPECT_EQ(stop_mode, 24);
    EXPECT_EQ(stop_num, 1u);
    EXPECT_EQ(group_rv, DSP_POST_GROUP);
    EXPECT_EQ(group_mode, 3);
    EXPECT_EQ(def_num, 0u);
}

TEST_F(Dsp, AnIntervalWithNoKnownAudioClockIsRefused)
{
    static int rv;
    static UW num, freq;
    go([] {
        photo_up(false);
        freq = UW(hal_get_audio_clock_freq());
        UB s[12] = {};
        put32(s, 1000);
        rv = dsp_photo_capture_stop(s);
        num = area_num();
    });
    EXPECT_EQ(rv, -1) << freq;
    EXPECT_EQ(num, 0u);
}

}  // namespace
