// The console's "-de" option as a golden transcript; "-adj" as a table of transcripts, and its
// overrides judged by what the video adjustment then makes of a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj_color.h"
#include "aaa/adj_de.h"
#include "aaa/adj_video.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_shell.h"
#include "aaa3a_fixture.h"

namespace {

class AdjShell : public aaatest::Aaa {};

TEST_F(AdjShell, DigitalEffectList)
{
    run([] {
        img_adj_de_reset();
        char a0[] = "t", a1[] = "ia2", a2[] = "-de";
        char *argv[] = {a0, a1, a2};
        std::vector<std::string> t;
        t = aaatest::texts(aaatest::printed_by([&] { EXPECT_EQ(de_shell(3, argv), 0); }));
        const std::vector<std::string> want = {
            "",
            "\t   DIGITAL_NO_EFFECT  :   0, DIGITAL_ART      :   1",
            "\t   DIGITAL_SEPIA      :   2, DIGITAL_NEGATIVE :   3",
            "\t   DIGITAL_BW         :   4, DIGITAL_VIVID    :   5",
            "\t   DIGITAL_70FILM     :   6, DIGITAL_PUNK     :   7",
            "\t   DIGITAL_POPART     :   8, DIGITAL_WEDDING  :   9",
            "\t   DIGITAL_PINHOLE    :  10",
            "\t   digital effect : 0",
            "\t   t cal -de [0|1|2|......]:\tset the digital effect.",
        };
        EXPECT_EQ(t, want);
    });
}

// The console's word list as argv (words past argc read as empty).
struct words {
    std::vector<std::string> w;
    std::vector<char *> v;
    explicit words(const std::string &line)
    {
        std::string cur;
        for (char c : line + " ")
            if (c == ' ') {
                if (!cur.empty()) w.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        for (std::string &s : w) v.push_back(s.data());
        v.push_back(nullptr);
    }
    int argc() const { return int(w.size()); }
};

int adj(const std::string &line)
{
    words a(line);
    return adj_shell(a.argc(), a.v.data());
}

std::vector<std::string> printed(const std::string &line, int *rc)
{
    return aaatest::texts(aaatest::printed_by([&] { *rc = adj(line); }));
}

TEST_F(AdjShell, AdjTranscripts)
{
    run([] {
        adj_override_reset();
        struct row {
            const char *line;
            int rc;
            std::vector<std::string> want;
        };
        const row rows[] = {
            {"ia2 -adj ev", 0, {"\tdisable ev_color"}},
            {"ia2 -adj video lowluma", 0, {"lowluma_video : 1"}},
            {"ia2 -adj video lowluma", 0, {"lowluma_video : 0"}},
            {"ia2 -adj still lowluma", 0, {"lowluma_still : 1"}},
            {"ia2 -adj nope", -1, {}},
            {"ia2 -adj", -1, {}},
            {"ia2 -adj blc", 0, {"\tdisable blc"}},
            {"ia2 -adj blc 1 2 3 4 5 6 7 8 9 10 11 12", 0, {}},
            {"ia2 -adj awb", 0, {"\tdisable awb ratio"}},
            {"ia2 -adj awb 5000 4000 4096 4096 4200 3900", 0, {}},
            {"ia2 -adj ae", 0, {"\tdisable ae target"}},
            {"ia2 -adj ae 150", 0, {"  ae_target :   150"}},
            {"ia2 -adj l_expo 40", 0, {}},
            {"ia2 -adj autoknee 70", 0, {}},
            {"ia2 -adj dzoom off", 0, {" dzoom = 0"}},
            {"ia2 -adj dzoom", 0, {}},
            {"ia2 -adj gamma 90", 0, {}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.line);
            int rc = 0;
            EXPECT_EQ(printed(r.line, &rc), r.want);
            EXPECT_EQ(rc, r.rc);
        }
        EXPECT_EQ(G_adj_override.gamma_override, 90);
        const adj_ctrl_state &st = G_adj_state;
        EXPECT_EQ(st.blc_override[0], 1);
        EXPECT_EQ(st.blc_override[11], 12);
        EXPECT_EQ(st.awb_override[0], 5000);
        EXPECT_EQ(st.awb_override[5], 3900);
        EXPECT_EQ(st.ae_target_override, 150);
        EXPECT_EQ(st.le_override, 40);
        EXPECT_EQ(st.third_override, 70);
        // "dzoom off" switched the filter control's zoom curves off and forgot the zoom step;
        // "dzoom" alone toggled the zoom trace
        UB trace = 0, curves = 1;
        H history = 0;
        adj_get_filter_state(0, &trace, &history, &curves);
        EXPECT_EQ(curves, 0);
        EXPECT_EQ(history, -16383);
        EXPECT_EQ(trace, 1);
        EXPECT_EQ(adj("ia2 -adj dzoom on"), 0);
        adj_get_filter_state(0, &trace, &history, &curves);
        EXPECT_EQ(curves, 1);
        // "twb" gives the filter control its gains too: a frame with zero gains then runs
        std::vector<UB> hd(ADJ_VIDEO_BLOCK_SIZE);
        hd[ADJ_HEAD_NF_ROWS] = 1;
        adj_video_reset();
        EXPECT_EQ(adj("ia2 -adj twb 4096 4096"), 0);
        adj_video_filter_control(0, 0, 0, 0, 0, 0, hd.data());
        EXPECT_EQ(adj_filter_stage(0), 1);
        EXPECT_EQ(adj("ia2 -adj twb"), 0);
        adj_video_filter_control(0, 0, 0, 0, 0, 0, hd.data());
        EXPECT_EQ(adj_filter_stage(0), 1) << "the override is off again";
        adj_filter_reset();
        int rc = 0;
        const auto help = printed("ia2 -adj aaddjj", &rc);
        ASSERT_EQ(help.size(), 26u);
        EXPECT_EQ(help[0], "\tt ia2 -adj ae :\tdisable ae target");
        EXPECT_EQ(help[25], "\tt ia2 -adj [on|off] :\tturn on/off ADJ");
        // "video n" turns channel n's trace on; the same again turns it off, whatever the number
        EXPECT_EQ(adj("ia2 -adj video 0"), 0);
        EXPECT_EQ(G_adj_runtime.debug_vin, 1);
        EXPECT_EQ(adj("ia2 -adj video 5"), 0);
        EXPECT_EQ(G_adj_runtime.debug_vin, 0);
        const UB still = G_adj_runtime.print_still;
        adj("ia2 -adj still");
        EXPECT_NE(G_adj_runtime.print_still, still);
        // "on" and "off" reach the 3A enable record's adjustment byte
        aaa_enable_rec e{};
        adj("ia2 -adj off");
        aaa_get_enable(&e);
        EXPECT_EQ(e.adj, 0);
        adj("ia2 -adj on");
        aaa_get_enable(&e);
        EXPECT_EQ(e.adj, 1);
        adj_override_reset();
    });
}

// A video adjustment head of two EV rows (anti-aliasing 1 and 2) and one NF row, gamma and
// anti-aliasing on.
struct head {
    std::vector<UB> b = std::vector<UB>(ADJ_VIDEO_BLOCK_SIZE);
    head()
    {
        b[ADJ_HEAD_EV_ROWS] = 2, b[ADJ_HEAD_NF_ROWS] = 1;
        for (UW row = 0; row < 2; row++) ev(row, 1, 64), ev(row, 3, 128), ev(row, 6, H(row + 1));
        for (UW i = 1; i <= 5; i++) wr_le16(&b[ADJ_HEAD_NF_TABLE + 2 * i], 128);
        wr_le16(&b[ADJ_HEAD_ENABLE + 2 * ADJ_EN_GAMMA], 1);
        wr_le16(&b[ADJ_HEAD_ENABLE + 2 * ADJ_EN_AA], 1);
    }
    void ev(UW row, UW i, H v) { wr_le16(&b[ADJ_HEAD_EV_TABLE + 2 * (ADJ_ROW_ENTRIES * row + i)], UH(v)); }
};

UB aa_after_frame(const head &h, UW ev_index, UW r = 8000, UW b = 6000)
{
    adj_force_update();
    EXPECT_EQ(adj_video_control(0, ev_index, 0, r, 4096, b, h.b.data()), 0);
    UB aa = 0xff;
    adj_video_get_record(0, ADJ_REC_ANTI_ALIASING, &aa, 1);
    return aa;
}

TEST_F(AdjShell, OverridesReachTheVideoAdjustment)
{
    run([] {
        adj_override_reset();
        img_adj_color_reset();
        adj_video_reset();
        head h;
        EXPECT_EQ(aa_after_frame(h, 0), 1);
        EXPECT_EQ(adj_video_gamma_ratio(0), 128);
        // the EV index of the frame replaced ("tidx"), the tuned row 1 taken
        ASSERT_EQ(adj("ia2 -adj tidx 1024 0 0"), 0);
        EXPECT_EQ(aa_after_frame(h, 0), 2);
        EXPECT_EQ(G_adj_override.blc_index_override, 0);
        // the EV row replaced ("ev"): anti-aliasing from its seventh value, gamma from its fourth
        ASSERT_EQ(adj("ia2 -adj ev 0 64 0 200 0 0 3"), 0);
        EXPECT_EQ(aa_after_frame(h, 0), 3);
        EXPECT_EQ(adj_video_gamma_ratio(0), 200);
        ASSERT_EQ(adj("ia2 -adj ev"), 0);
        EXPECT_EQ(aa_after_frame(h, 0), 2) << "the tuned row again";
        // a fixed gamma ratio ("gamma"), released with -1
        ASSERT_EQ(adj("ia2 -adj gamma 40"), 0);
        aa_after_frame(h, 0);
        EXPECT_EQ(adj_video_gamma_ratio(0), 40);
        ASSERT_EQ(adj("ia2 -adj gamma -1"), 0);
        aa_after_frame(h, 0);
        EXPECT_EQ(adj_video_gamma_ratio(0), 128);
        // the white-balance gains replaced ("twb"): a frame with a zero gain is adjusted with them
        EXPECT_EQ(adj_video_control(0, 0, 0, 0, 4096, 6000, h.b.data()), -1);
        ASSERT_EQ(adj("ia2 -adj twb 8000 6000"), 0);
        EXPECT_EQ(adj_video_control(0, 0, 0, 0, 4096, 6000, h.b.data()), 0);
        adj_override_reset();
    });
}

}  // namespace
