// The sound and further tracks of a movie fed into decode objects of the DSP where the player
// will stand: the demuxer's sink hands each frame to the feed helpers, which place it with its
// descriptor. The descriptors and the bytes match the file's audio packets as ffprobe and ffmpeg
// read them.
#include <sstream>

#include "dsp/iavobj.h"
#include "isodemux_fixture.h"
#include "mw/format_api.h"
#include "zq4/dsp_bits.h"

namespace isotest {
namespace {

// The player's side: the audio object the sink feeds, and how often a frame found no descriptor.
struct audio_feed {
    const fmt_media_ctx *m = nullptr;
    UW obj = 0, refused = 0;
};
audio_feed g_feed;

int feed_audio(void *, uint32_t frame, const uint8_t *data, uint32_t size, uint64_t t)
{
    const int r = fmt_demux_feed_audio(g_feed.m, g_feed.obj, frame, data, size, t, nullptr);
    if (r == 0) g_feed.refused++;
    return r == 1 ? 0 : 1;   // not taken: the demuxer offers it again
}

// A decode object of n chunks of `chunk` bytes with the purpose given.
int decode_object(UW n, UW chunk, UW purpose)
{
    const int id = iavobj_create(n * chunk, n * BITS_INFO_SIZE);
    if (id <= 0 || set_iavobj_mode(purpose, UW(id)) != 0) return -1;
    return id;
}

struct desc {
    UW frame, pts, start, size, last;
    std::vector<UB> bytes;
};
std::vector<desc> descriptors(UW id)
{
    iav_obj o{};
    EXPECT_EQ(iavobj_get(id, &o), 0);
    std::vector<desc> v;
    for (UW i = 0; i < o.total_desc_count; i++) {
        const UW *d = reinterpret_cast<const UW *>(uintptr_t(o.desc_base + BITS_INFO_SIZE * i));
        if (!d[BI_FRAME_NUM / 4]) break;
        desc x{d[BI_FRAME_NUM / 4], d[BI_PTS / 4], d[BI_START_ADDR / 4], bi_pic_size(d[BI_TYPE_SIZE / 4]), d[BI_RSVD2 / 4], {}};
        const UB *b = reinterpret_cast<const UB *>(uintptr_t(x.start));
        x.bytes.assign(b, b + x.size);
        v.push_back(std::move(x));
    }
    return v;
}

class IsoDemuxAudioFeed : public IsoDemux {};

TEST_F(IsoDemuxAudioFeed, SoundOfAnOwnRecordingLandsInAnAudioDecodeObject)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    static std::vector<desc> got;
    static UW base = 0, chunk = 2048, frames = 0, refused = 0;
    with_card([&] {
        demux_services();
        own(f, "d:\\SND.MP4", 60, 0, movie_desc{320, 240, 30000, 1001, 1}, 2.0);
        ASSERT_EQ(record(), 0);
        ASSERT_GT(cre_iav_buf(), 0);
        // fewer descriptors than frames: the demuxer waits for the DSP to take some
        const int id = decode_object(64, chunk, AUDIO_DECODE_ID);
        ASSERT_GT(id, 0);
        base = iavobj_get_bitsbuffer_base(UW(id));
        player p;
        ASSERT_EQ(p.parse("d:\\SND.MP4"), 0);
        frames = p.w(FMT_MV_AUDIO_FRAMES);
        g_feed = {p.m(), UW(id), 0};
        p.sink.s.audio = feed_audio;
        // the player's loop: demux, and between its calls the DSP decodes what was fed
        for (int rounds = 0; rounds < 400 && !p.ended(); rounds++) {
            if (p.process(ISODEMUX_START, 50) < 0) break;
            if (!g_feed.refused) continue;
            for (desc &d : descriptors(UW(id))) got.push_back(std::move(d));
            iavobj_flush_buffer(UW(id));   // taken: the descriptors free again
            refused += g_feed.refused;
            g_feed.refused = 0;
        }
        EXPECT_TRUE(p.ended());
        // at the end of play the player asks for the ends of the streams
        EXPECT_EQ(p.process(ISODEMUX_EOS), 0);
        for (desc &d : descriptors(UW(id))) got.push_back(std::move(d));
    });
    EXPECT_GT(refused, 0u);   // the object was full at least once
    const std::string mp4 = extract("SND.MP4");
    // ffprobe's packets of the sound: time and size
    std::istringstream pk(sh("ffprobe -v error -select_streams a -show_entries packet=pts_time,size -of csv=p=0 '" + mp4 + "'"));
    std::vector<std::pair<double, UW>> want;
    for (std::string line; std::getline(pk, line);) {
        const size_t c = line.find(',');
        if (c != std::string::npos) want.emplace_back(std::stod(line.substr(0, c)), UW(std::stoul(line.substr(c + 1))));
    }
    ASSERT_EQ(want.size(), size_t(frames));
    ASSERT_EQ(got.size(), want.size() + 1);   // and the end
    const std::string raw = dir + "/a.raw";
    sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:a -c copy -f data '" + raw + "'");
    const std::vector<UB> all = testsupport::read_host_file(raw);
    std::vector<UB> fed;
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].frame, i + 1);
        EXPECT_EQ(got[i].size, want[i].second);
        // the demuxer's times, from its second frame on (it stamps the first 0, the others
        // from the track's start)
        if (i >= 1) {
            EXPECT_NEAR(double(got[i].pts - got[1].pts) / 90000, want[i].first - want[1].first, 2.0 / 90000);
        }
        EXPECT_EQ(got[i].last >> 8, got[i].start - base);
        EXPECT_EQ(got[i].last & 1, i + 1 == want.size() ? 1u : 0u);
        EXPECT_EQ(got[i].start % chunk, base % chunk);
        fed.insert(fed.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    EXPECT_TRUE(fed == all) << fed.size() << " bytes fed, " << all.size() << " in the file";
    EXPECT_EQ(got.back().frame, BI_FRAME_NUM_EOS);
    EXPECT_EQ(got.back().size, 0u);
    EXPECT_EQ(got.back().last & 1, 1u);
}

// A text sample (as the demuxer hands it, without its length) into an external-use object; the
// refusals: an object that is no decode object, a frame larger than a chunk, no descriptor left.
TEST_F(IsoDemuxAudioFeed, MiscSamplesAndRefusals)
{
    make_card("-F 16 -s 8", 64 * 1024);
    static int text = -9, wrong = -9, big = -9, full = -9, fed = 0;
    static std::vector<desc> got;
    with_card([&] {
        demux_services();
        ASSERT_GT(cre_iav_buf(), 0);
        const int id = decode_object(4, 1024, EXT_USE_ID);
        ASSERT_GT(id, 0);
        static const UB sub[] = "12:00:01 N 52.1 E 4.3";
        UW pos = 0;
        text = fmt_demux_feed_misc(UW(id), 6, sub, sizeof sub - 1, 90000 * 3, &pos);
        EXPECT_EQ(pos, iavobj_get_bitsbuffer_base(UW(id)));
        const int video = iavobj_create(4 * 1024, 4 * BITS_INFO_SIZE);
        ASSERT_GT(video, 0);
        ASSERT_EQ(set_iavobj_mode(VIDEO_DECODE_ID, UW(video)), 0);
        wrong = fmt_demux_feed_misc(UW(video), 0, sub, 4, 0, nullptr);
        static UB large[2000];
        big = fmt_demux_feed_misc(UW(id), 7, large, sizeof large, 0, nullptr);
        for (UW i = 0; i < 3; i++) fed += fmt_demux_feed_misc(UW(id), 7 + i, sub, 4, 0, nullptr);
        full = fmt_demux_feed_misc(UW(id), 10, sub, 4, 0, nullptr);
        got = descriptors(UW(id));
    });
    EXPECT_EQ(text, 1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].frame, 7u);
    EXPECT_EQ(got[0].pts, 270000u);
    EXPECT_EQ(std::string(got[0].bytes.begin(), got[0].bytes.end()), "12:00:01 N 52.1 E 4.3");
    EXPECT_EQ(got[0].last, 0u);
    EXPECT_EQ(got[1].last, 1024u << 8);
    EXPECT_EQ(wrong, -1);
    EXPECT_EQ(big, -1);
    EXPECT_EQ(fed, 3);
    EXPECT_EQ(full, 0);
}

}  // namespace
}  // namespace isotest
