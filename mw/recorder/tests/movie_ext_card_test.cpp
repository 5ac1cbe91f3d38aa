// The pipe's external data track (the car recorder's GPS track) on a recording: registered with
// the external-track service and enabled through the AV recorder's commands, started with the
// movie and ended at its stop; the clip carries it as a "gps " data track whose samples are the
// application's, one a period, judged by ffprobe and ffmpeg's raw data output.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "log_text.h"
#include "movie_card_fixture.h"
#include "recorder/ext_track.h"

namespace moviecard {
namespace {

// How the recording goes: straight for 6 s; paused for 2 s after 3 s and resumed for 3 s more;
// paused after 3 s and stopped while paused.
enum class road { straight, paused, stopped_paused };

class RecExtTrack : public MovieCard, public ::testing::WithParamInterface<road> {
protected:
    void TearDown() override
    {
        av_recorder_set_ext_source(nullptr);
        ext_reset();
        MovieCard::TearDown();
    }
};

// The application's GPS source: 32 bytes a sample, numbered.
UW samples_given = 0;
char sample[40];
int gps_source(UW *size, UB **data)
{
    std::snprintf(sample, sizeof sample, "$GPRMC,%05u,A,4807.038,N,01131", static_cast<unsigned>(samples_given++ % 100000));
    *size = 32;
    *data = reinterpret_cast<UB *>(sample);
    return 0;
}

// A pause pauses the track in the same file and a resume goes on with it, its samples numbered
// on without a gap; a stop while paused ends it with what it has.
TEST_P(RecExtTrack, TheGpsTrackRidesWithTheMovieOneSampleAPeriod)
{
    const road how = GetParam();
    const bool paused = how != road::straight;
    ASSERT_NO_FATAL_FAILURE(card(64));
    int pause_r = -9, resume_r = -9;
    samples_given = 0;
    UB recording = 0, after = 0;
    UW stop_at = 0, stopped_ms = 0;
    int id = -9, id2 = -9, id3 = -9, state_off = -9, state_on = -9, period_on = -9, no_track = -9, short_period = -9,
        unregistered = -9;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            ASSERT_EQ(ext_init(), 0);
            ASSERT_EQ(ext_register(), 0);
            // The application's source feeds the tracks registered from now on.
            av_recorder_set_ext_source(gps_source);
            // Registered but not enabled: off, no interval.
            id = mw_av_recorder_cmd(REC_CMD_EXT_REGISTER, 0, 1);
            state_off = mw_av_recorder_cmd(REC_CMD_EXT_STATE, 0, static_cast<UW>(id));
            const UW too_short[5] = {static_cast<UW>(id), 1, 10, 1000, 0};
            short_period = mw_av_recorder_cmd(REC_CMD_EXT_SET, 0, streamtest::u(too_short));
            const UW other[5] = {1, 1, 1000, 1000, 0};
            unregistered = mw_av_recorder_cmd(REC_CMD_EXT_SET, 0, streamtest::u(other));
            const UW set[5] = {static_cast<UW>(id), 1, 500, 1000, 0};   // every 500 ms
            ASSERT_EQ(mw_av_recorder_cmd(REC_CMD_EXT_SET, 0, streamtest::u(set)), 0);
            state_on = mw_av_recorder_cmd(REC_CMD_EXT_STATE, 0, static_cast<UW>(id));
            period_on = mw_av_recorder_cmd(REC_CMD_EXT_PERIOD, 0, static_cast<UW>(id));
            no_track = mw_av_recorder_cmd(REC_CMD_EXT_PERIOD, 0, 2);
            id2 = mw_av_recorder_cmd(REC_CMD_EXT_REGISTER, 0, 1);
            id3 = mw_av_recorder_cmd(REC_CMD_EXT_REGISTER, 0, 1);
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            if (paused) {
                dly_tsk(3000);
                pause_r = mw_av_recorder_cmd(REC_CMD_MOVIE_PAUSE, 0, 0);
                dly_tsk(2000);
                if (how == road::paused) {
                    resume_r = mw_av_recorder_cmd(REC_CMD_MOVIE_RESUME, 0, 0);
                    dly_tsk(3000);
                }
            } else {
                dly_tsk(6000);
            }
            stop_at = UW(soc::now() / soc::ms);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            stopped_ms = UW(soc::now() / soc::ms) - stop_at;
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_LT(stopped_ms, 2000u);   // the track's end mark comes within its period
    EXPECT_EQ(id, 0);
    EXPECT_EQ(state_off, 0);
    EXPECT_EQ(short_period, -1);
    EXPECT_EQ(unregistered, -1);
    EXPECT_EQ(state_on, 1);
    EXPECT_EQ(period_on, 500);
    EXPECT_EQ(no_track, -1);
    EXPECT_EQ(id2, 1);
    EXPECT_EQ(id3, -1);   // two tracks a pipe
    if (paused) {
        EXPECT_EQ(pause_r, 0);
        EXPECT_EQ(resume_r, how == road::paused ? 0 : -9);
    }
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    const std::string f = take(names[0]);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    EXPECT_EQ(probe(f, "stream=codec_type,codec_tag_string"), "video,avc1\ndata,gps \n");
    // One sample each 500 ms of the recording's 6 s, the application's own bytes in order.
    const std::string raw = path("gps.bin");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -map 0:d -c copy -f data '" + raw + "' 2>&1"), "");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % 32, 0u);
    const size_t n = bytes.size() / 32;
    const size_t seconds = how == road::stopped_paused ? 3 : 6;
    EXPECT_GE(n, 2 * seconds - 1);
    EXPECT_LE(n, 2 * seconds + 2);
    EXPECT_LE(n, samples_given);
    // The video holds the seconds recorded (with the GOPs the pause and the stop finish), not the pause.
    const size_t frames = isotest::frame_md5s(f).size();
    EXPECT_GE(frames, 30 * seconds - 5);
    EXPECT_LE(frames, 30 * seconds + 2 * 15);
    for (size_t i = 0; i < n; i++) {
        char want[40];
        std::snprintf(want, sizeof want, "$GPRMC,%05u,A,4807.038,N,01131", static_cast<unsigned>(i % 100000));
        EXPECT_EQ(bytes.substr(i * 32, 32), std::string(want, 32)) << i;
    }
    cardtest::expect_clean_volume(img_);
}

INSTANTIATE_TEST_SUITE_P(Recording, RecExtTrack, ::testing::Values(road::straight, road::paused, road::stopped_paused),
                         [](const ::testing::TestParamInfo<road> &i) {
                             return std::string(i.param == road::straight ? "Straight"
                                                : i.param == road::paused ? "PausedAndResumed"
                                                                          : "StoppedWhilePaused");
                         });

}  // namespace
}  // namespace moviecard
