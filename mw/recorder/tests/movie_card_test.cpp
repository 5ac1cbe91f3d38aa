// Movie recording end to end: the scripted application takes the AV recorder PREVIEW -> MRECORD
// -> PREVIEW, the movie recorder control programs the DSP model's encoder, the mux glue's movie
// stream writes split MP4 files on a FAT32 card image; the clips are judged by ffprobe, ffmpeg's
// framemd5 and fsck.fat.
#include <sstream>

#include "movie_card_fixture.h"

namespace moviecard {
namespace {

class RecMovieCard : public MovieCard {};

// Presentation times of a clip's video pictures (in its track's time scale), sorted.
std::vector<long long> shown_at(const std::string &f)
{
    std::istringstream in(probe(f, "packet=pts", "-select_streams v"));
    std::vector<long long> t;
    for (long long v; in >> v;) t.push_back(v);
    std::sort(t.begin(), t.end());
    return t;
}

// Three minutes recorded at a 60 s split: three clips, each an MP4 of one H.264 stream at 29.97
// frames a second that ffmpeg decodes without a word, each starting at a key frame and showing
// its pictures one frame apart from 0; together they hold every picture the encoder coded, and
// decoded one after the other they give the pictures of the clips' streams joined into one.
TEST_F(RecMovieCard, ThreeMinutesAtASixtySecondSplitGiveClipsThatTogetherHoldEveryFrame)
{
    ASSERT_NO_FATAL_FAILURE(card(128));
    UB recording = 0, after = 0;
    uint64_t coded = 0;
    std::vector<UW> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 60000));
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(179500);   // three minutes with the stop's GOP
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            coded = soc::dsp_model_codec().h264_pictures;
            states = state_messages();
            down();
        },
        200000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(states, (std::vector<UW>{HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, HMSG_NEW_MW_STATE_BASE + STM_MRECORD,
                                       HMSG_NEW_MW_STATE_BASE + STM_PREVIEW}));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::string> each, joined_parts;
    size_t frames = 0;
    for (const std::string &n : names) {
        const std::string f = take(n);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << n;
        EXPECT_EQ(probe(f, "stream=codec_name,r_frame_rate"), "h264,30000/1001\n") << n;
        EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1") << n;
        const std::vector<long long> t = shown_at(f);
        const std::string base = probe(f, "stream=time_base", "-select_streams v");
        const long long tick = std::stoll(base.substr(base.find('/') + 1)) * 1001 / 30000;
        std::vector<long long> want(t.size());
        for (size_t i = 0; i < want.size(); i++) want[i] = (long long)(i)*tick;
        EXPECT_EQ(t, want) << n;
        const auto md5 = isotest::frame_md5s(f);
        frames += md5.size();
        if (&n != &names.back()) {
            EXPECT_NEAR(double(md5.size()), 60 * 30000 / 1001.0, 15) << n;   // a minute, to a GOP
        }
        each.insert(each.end(), md5.begin(), md5.end());
        const std::string es = f + ".h264";
        EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 '" + es + "' 2>&1"), "");
        joined_parts.push_back(es);
    }
    EXPECT_GE(frames, size_t(179.5 * 30000 / 1001));
    EXPECT_EQ(frames, coded);
    std::string list;
    for (const std::string &p : joined_parts) list += "'" + p + "' ";
    const std::string joined = path("joined.h264");
    sh("cat " + list + "> '" + joined + "'");
    EXPECT_EQ(isotest::frame_md5s(joined), each);
    cardtest::expect_clean_volume(img_);
}

}  // namespace
}  // namespace moviecard
