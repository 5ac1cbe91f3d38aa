// The clock operating point: the point and level picked per mode and request, the level table's
// steps, the board's re-selection, and the application through the HAL with the clock listeners
// told before and after, once per new point.
#include <gtest/gtest.h>

#include <arch/hal.h>
#include <arch/mmu.h>

#include "dsp/mem_budget.h"
#include "dsp/op_point.h"
#include "peripheral/peripheral.h"
#include "host/hal_board.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

std::vector<std::pair<UW, UW>> notes;
void listener(void *, uint32_t flags, uint32_t value) { notes.emplace_back(flags, value); }

UW board_answer = 0;
UW board_query(UW q, UH *rate)
{
    notes.emplace_back(0xb0a2d, q);
    *rate = 200;
    return board_answer;
}
ds_board_query query_rec = {board_query};

class OpPoint : public Vdsp {
protected:
    // Runs fn with the HAL attached and a listener for every notification.
    void with_hal(const std::function<void()> &fn)
    {
        notes.clear();
        go([&] {
            host_boot::hal_image_place();
            mmu_init();
            hal_attach();
            ASSERT_EQ(hal_attached(), 1);
            ASSERT_GE(clk_notify_register(listener, nullptr, 0xffffffffu), 0);
            fn();
        });
    }
};

struct pick_case {
    const char *name;
    ds_op_request r;
    UB ddr;
    UW p, v, f, d;
};

ds_op_request req(UW mode, UH w, UH h, UW fr, UH rate, UB flags0 = 0, UB flags1 = 0)
{
    ds_op_request r{};
    r.mode = mode, r.width = w, r.height = h, r.fr_code = fr, r.rate = rate, r.flags0 = flags0, r.flags1 = flags1;
    return r;
}

ds_op_request playback(UB sub, UH pb_height, UH pb_rate, UH h = 0, UB pb_flag = 0)
{
    ds_op_request r = req(3, 0, h, 0, 0, sub);
    r.pb_height = pb_height, r.pb_rate = pb_rate, r.pb_flag = pb_flag;
    return r;
}

ds_op_request reselect(ds_op_request r)
{
    r.reselect = 1;
    return r;
}

TEST_F(OpPoint, EachModePicksItsPointAndLevel)
{
    const pick_case cases[] = {
        {"mode 1", req(1, 1920, 1080, 30, 100), 0, 8, 1, 1, 0},
        {"mode 8", req(8, 1920, 1080, 30, 100), 0, 0, 143, 0, 0},
        {"VGA 30", req(2, 640, 480, 30, 100), 0, 0, 100, 0, 0},
        {"720p 60", req(2, 1280, 720, 60, 100), 0, 3, 100, 0, 0},
        {"720p 30", req(2, 1280, 720, 30, 100), 0, 1, 100, 0, 0},
        {"720p 30 DDR 1", req(2, 1280, 720, 30, 100), 1, 2, 100, 0, 0},
        {"2304x1296", req(2, 2304, 1296, 30, 100), 0, 8, 107, 1, 0},
        {"1080p 30", req(2, 1920, 1080, 30, 100), 0, 5, 100, 0, 0},
        {"1080p 40", req(2, 1920, 1080, 40, 100), 0, 10, 100, 0, 0},
        {"1080p 45", req(2, 1920, 1080, 45, 100), 0, 12, 100, 0, 0},
        {"1080p 50", req(2, 1920, 1080, 50, 100), 0, 8, 107, 1, 0},
        {"1080p sub-mode", req(2, 1920, 1080, 30, 100, 1), 0, 4, 100, 0, 1},
        {"wide 30", req(2, 2560, 1440, 30, 100), 0, 8, 107, 1, 0},
        {"fast small", req(2, 640, 480, 120, 100), 0, 5, 100, 0, 0},
        {"fast large", req(2, 1280, 720, 120, 100), 0, 8, 107, 1, 0},
        {"mode 2 reselect", reselect(req(2, 640, 480, 30, 100)), 0, 8, 1, 1, 0},
        {"mode 7", req(7, 1920, 1080, 30, 100), 0, 0, 107, 1, 0},
        {"mode 7 fast", req(7, 1920, 1080, 50, 100), 0, 3, 107, 1, 0},
        {"playback 1080/30", playback(0, 1080, 30), 0, 5, 63, 1, 0},
        {"playback 1080/60 flag", playback(0, 1080, 60, 0, 1), 0, 4, 63, 1, 1},
        {"playback 720/60", playback(0, 720, 60), 0, 3, 63, 1, 0},
        {"playback 480/30 on 1080", playback(0, 480, 30, 1080), 0, 3, 63, 1, 0},
        {"playback DDR 1", playback(0, 1080, 30), 1, 6, 20, 0, 0},
        {"playback sub-mode 2", playback(2, 0, 0), 0, 6, 20, 1, 0},
        {"playback sub-mode 4", playback(4, 0, 0), 0, 0, 143, 1, 0},
        {"playback unknown", playback(5, 0, 0), 0, 0, 143, 0, 0},
        {"forced point 8", req(2, 640, 480, 30, 100, 0, 4), 0, 8, 100, 0, 0},
    };
    for (const pick_case &c : cases) {
        SCOPED_TRACE(c.name);
        ds_op_point got{};
        with_hal([&] {
            ds_set_ddr_mode(c.ddr);
            ds_set_operating_playback_mode(&c.r);
            ds_get_operating_point(&got);
        });
        EXPECT_EQ(std::vector<UW>({got.p, got.v, got.f, got.d, got.m}), std::vector<UW>({c.p, c.v, c.f, c.d, c.r.mode}));
        TearDown();
        SetUp();
    }
}

TEST_F(OpPoint, TheLevelTableStepsAtItsBounds)
{
    const UW f0[][2] = {{0, 140}, {80, 140}, {81, 137}, {83, 133}, {104, 99}, {229, 25}, {230, 20}, {1000, 20}};
    const UW f1[][2] = {{80, 143}, {81, 131}, {240, 23}, {241, 11}, {300, 11}, {301, 1}};
    for (const auto &s : f0) EXPECT_EQ(ds_level_of_rate(s[0], 0), s[1]) << s[0];
    for (const auto &s : f1) EXPECT_EQ(ds_level_of_rate(s[0], 1), s[1]) << s[0];
}

TEST_F(OpPoint, ANewPointIsAppliedOnceBetweenTheListenersNotifications)
{
    int first = -1, again = -1, other = -1;
    std::vector<std::pair<UW, UW>> at_first;
    UW core = 0, ddr = 0, idsp = 0;
    static ds_op_point hal_rec;   // what the image kept of the record (in DRAM, where it writes)
    UW got_rec = 1;
    const ds_op_request a = req(2, 640, 480, 30, 100), b = req(2, 1920, 1080, 30, 100);
    with_hal([&] {
        first = ds_set_operating_playback_mode(&a);
        at_first = notes;
        got_rec = hal_call(4, UW(uintptr_t(&hal_rec)), 0, 0, 0);
        core = clk_get_core_freq();
        ddr = UW(hal_get_ddr_clock_freq());
        idsp = UW(hal_get_idsp_clock_freq());
        again = ds_set_operating_playback_mode(&a);
        other = ds_set_operating_playback_mode(&b);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(other, 0);
    std::vector<UW> flags;
    for (const auto &n : at_first) flags.push_back(n.first);
    EXPECT_EQ(flags, (std::vector<UW>{0x100, 1, 2, 4, 0x10, 0x20, 0x40, 0x1000}));
    EXPECT_EQ(at_first[4].second, core);
    EXPECT_EQ(at_first[5].second, ddr);
    EXPECT_EQ(at_first[6].second, idsp);
    // the HAL was handed the 48-byte record
    EXPECT_EQ(got_rec, 0u);
    EXPECT_EQ(hal_rec.v, 100u);
    EXPECT_EQ(hal_rec.m, 2u);
    EXPECT_EQ(notes.size(), 2 * at_first.size());   // the same request again changed nothing
    EXPECT_TRUE(log_has("MW_RES: m: 2 p: 0 h: 0 d: 0 u: 0 v: 100 f: 0,ddr_ch=0"));
    EXPECT_TRUE(log_has("MW_RES: m: 2 p: 5 h: 0 d: 0 u: 0 v: 100 f: 0,ddr_ch=1"));
    EXPECT_TRUE(log_has("DRAM 336000000 Hz"));   // mode 2: the mode table's DDR clock
}

TEST_F(OpPoint, TheBoardsAnswerPicksThePointAgain)
{
    struct answer_case {
        UW answer;
        ds_op_request r;
        UW q, p, f, d;
    };
    const answer_case cases[] = {
        {150, req(1, 0, 0, 0, 100), 240, 5, 1, 0},   // f 1: at least 146
        {130, req(1, 0, 0, 0, 100), 240, 5, 0, 1},   // f 1: below 146, above 120
        {182, req(2, 640, 480, 30, 100), 180, 8, 0, 0},
        {121, req(2, 640, 480, 30, 100), 180, 5, 0, 1},
    };
    for (const answer_case &c : cases) {
        SCOPED_TRACE(c.answer);
        ds_op_point got{};
        ds_op_request r = c.r;
        r.query = UW(uintptr_t(&query_rec));
        board_answer = c.answer;
        with_hal([&] {
            ds_set_operating_playback_mode(&r);
            ds_get_operating_point(&got);
        });
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], std::make_pair(UW(0xb0a2d), c.q));
        EXPECT_EQ(std::vector<UW>({got.p, got.f, got.d, got.v}),
                  std::vector<UW>({c.p, c.f, c.d, ds_level_of_rate(200, c.f)}));
        TearDown();
        SetUp();
    }
}

}  // namespace
