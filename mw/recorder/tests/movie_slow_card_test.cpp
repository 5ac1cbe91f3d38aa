// A card slower than the stream: the encoder's ring fills faster than the card takes it. The
// recorder reports the run-out (0xba00001b) while the ring still holds a second of the stream;
// an application that stops then, and one that lets the recording run on (the recorder then
// stops it itself before the encoder could write over frames not yet saved), both leave a clip
// that ffmpeg decodes whole with every frame the encoder coded, and a clean card.
#include "dsp/iavobj.h"
#include "log_text.h"
#include "movie_card_fixture.h"

namespace moviecard {
namespace {

struct slow_case {
    const char *name;
    bool app_stops;   // the application stops the recording at the run-out report
};

class RecSlowCard : public MovieCard, public ::testing::WithParamInterface<slow_case> {
protected:
    static size_t lines_with(const std::string &text)
    {
        size_t n = 0;
        for (const std::string &l : logtext::last(4000))
            n += l.find(text) != std::string::npos;
        return n;
    }
};

TEST_P(RecSlowCard, TheRunOutIsReportedAndTheClipIsKeptWhole)
{
    const slow_case &c = GetParam();
    {
        ASSERT_NO_FATAL_FAILURE(card(64));
        paced_card slow;
        UB recording = 0, after = 0;
        size_t reports = 0;
        uint64_t coded = 0;
        std::vector<UW> states;
        UW report_ms = 0, preview_ms = 0;
        ASSERT_NO_FATAL_FAILURE(run_for(
            [&] {
                // 500,000 bytes a second into a 1 MB ring, onto a card that takes 200,000.
                ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0, 4000000));
                soc::dsp_model_codec_clear();
                to(STM_PREVIEW);
                to(STM_MRECORD);
                recording = wait_state(STM_MRECORD);
                pace(slow, 200000);
                const UW t0 = UW(soc::now() / soc::ms);
                testsupport::msg_recorder &m = testsupport::msg_recorder::get();
                for (UW t = 0; t < 20000 && m.count(HMSG_UNSAVED_OVER) == 0; t += 10)
                    dly_tsk(10);
                report_ms = UW(soc::now() / soc::ms) - t0;
                if (c.app_stops)
                    to(STM_PREVIEW);
                after = wait_state(STM_PREVIEW, 30000);
                preview_ms = UW(soc::now() / soc::ms) - t0;
                reports = m.count(HMSG_UNSAVED_OVER);
                coded = soc::dsp_model_codec().h264_pictures;
                states = state_messages();
                pace(slow, 0);
                down();
            },
            90000));
        EXPECT_EQ(recording, STM_MRECORD);
        EXPECT_EQ(after, STM_PREVIEW);
        EXPECT_TRUE(logtext::printed("recavfctl_preview_to_mrecord: own bit-stream object of 1048576 bytes (2 s), run-out at "
                                     "500000 unsaved bytes",
                                     4000));
        // 500,000 bytes gather at 300,000 a second: the report after some 1.7 s.
        EXPECT_GT(report_ms, 1000u);
        EXPECT_LT(report_ms, 2500u);
        EXPECT_EQ(lines_with("bits buffer overlap"), 0u);
        const UW P = HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, R = HMSG_NEW_MW_STATE_BASE + STM_MRECORD;
        EXPECT_EQ(states, (std::vector<UW>{P, R, P}));
        if (c.app_stops) {
            EXPECT_EQ(reports, 1u);
            EXPECT_EQ(lines_with("the card does not keep up"), 0u);
        } else {
            // The recorder's own stop at its last line, some 0.9 s after the report.
            EXPECT_EQ(reports, 2u);
            EXPECT_EQ(lines_with("REC: the card does not keep up with the encoder ("), 1u);
            EXPECT_GT(preview_ms, report_ms + 500);
        }
        const std::vector<std::string> names = clips();
        ASSERT_EQ(names.size(), 1u);
        const std::string f = take(names[0]);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
        EXPECT_EQ(probe(f, "stream=codec_name,nb_read_frames", "-count_frames -select_streams v"),
                  "h264," + std::to_string(coded) + "\n");
        const shown_times t = shown_at(f);
        EXPECT_EQ(t.got, t.want);
        cardtest::expect_clean_volume(img_);
        std::remove(f.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Apps, RecSlowCard,
                         ::testing::Values(slow_case{"StopsAtTheReport", true}, slow_case{"LetsItRunOn", false}),
                         [](const ::testing::TestParamInfo<slow_case> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace moviecard
