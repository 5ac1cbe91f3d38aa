// Play after a time search on a recording with B pictures (M = 3) in the camera's coded order:
// a key interval that is a whole number of GOPs opens with its key picture followed by the B
// pictures shown before it (they lean on the GOP before), a shorter one (the file's first) with
// I P B B. x264's open GOPs are coded so (each I picture a key picture of the file); the play
// from a searched key picture skips those B pictures and decodes to the file's own frames from
// the key picture on.
#include "isodemux_fixture.h"
#include "model_h264.h"

namespace isotest {
namespace {

struct search_case {
    UW key;            // the key picture searched (decode order)
    UW shown;          // its place in display order
    const char *fed;   // the first pictures fed
};

// Each case: a time search to the key picture's presentation time lands on it, and play from
// there feeds `fed` first and decodes to the file's own frames `all` from the key picture's
// display place on, without a word from ffmpeg.
void searches_decode_from_the_key(const char *name, const std::vector<std::string> &all, const std::vector<search_case> &cases,
                                  const std::string &dir)
{
    // The presentation time of each frame (decode order) as forward play feeds it.
    std::map<UW, uint64_t> pts;
    {
        player p;
        ASSERT_EQ(p.parse(name), 0) << coretest::kernel_console();
        while (!p.ended() && p.process(ISODEMUX_START, 50) >= 0) {}
        for (size_t i = 0; i < p.sink.frames.size(); i++)
            if (p.sink.kinds[i] != AVI_PIC_EOS) pts[p.sink.frames[i]] = p.sink.times[i];
        ASSERT_EQ(pts.size(), all.size());
    }
    for (const search_case &k : cases) {
        SCOPED_TRACE(k.key);
        player p;
        ASSERT_EQ(p.parse(name), 0);
        ASSERT_EQ(p.process(ISODEMUX_SEARCH_FW, UW(pts[k.key]), UW(pts[k.key] >> 32)), 0) << coretest::kernel_console();
        EXPECT_EQ(p.w(ISODEMUX_MV_VNO), k.key);
        while (!p.ended() && p.process(ISODEMUX_START, 50) >= 0) {}
        std::vector<size_t> pics;
        std::string fed;
        for (size_t i = 0; i < p.sink.kinds.size(); i++) {
            if (p.sink.kinds[i] == AVI_PIC_EOS) continue;
            if (pics.size() < 5) fed += (pics.empty() ? "" : ",") + std::to_string(p.sink.frames[i]);
            pics.push_back(i);
        }
        EXPECT_EQ(fed, k.fed);
        std::string said;
        const std::vector<std::string> got = decode_runs(p.sink, {pics}, dir, &said)[0];
        EXPECT_EQ(said, "");
        EXPECT_EQ(got, std::vector<std::string>(all.begin() + k.shown, all.end()));
    }
}

TEST_F(IsoDemux, PlayAfterATimeSearchDecodesFromTheKeyPictureInTheCamerasCodedOrder)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        demux_services();
        const std::string es = dir + "/open.h264";
        int st = 0;
        const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v 88 -c:v libx264 "
                                 "-threads 1 -preset ultrafast -pix_fmt yuv420p -x264-params keyint=15:min-keyint=15:"
                                 "scenecut=0:aud=1:b-adapt=0:bframes=2:b-pyramid=none:open-gop=1 -f h264 '" + es + "' 2>&1", &st);
        ASSERT_EQ(st, 0) << o;
        f.v = f.a = f.t = 0;
        f.video = split_units(es);
        ASSERT_EQ(f.video.size(), 88u);
        // Every I picture (a recovery point) is a key picture of the file, as the camera's are.
        std::string keys;
        for (size_t k = 0; k < f.video.size(); k++) {
            access_unit &au = f.video[k];
            for (size_t i = 0; i + 5 < au.bytes.size() && !au.idr; i++)
                au.idr = au.bytes[i] == 0 && au.bytes[i + 1] == 0 && au.bytes[i + 2] == 1 && (au.bytes[i + 3] & 0x1f) == 6 &&
                         au.bytes[i + 4] == 6;
            if (au.idr) keys += (keys.empty() ? "" : ",") + std::to_string(k);
        }
        ASSERT_EQ(keys, "0,13,28,43,58,73");
        f.audio = encode_aac(dir, 3.0);
        describe(f, "d:\\OPEN.MP4", movie_desc{320, 240, 30000, 1001, 3});
        ASSERT_EQ(record(), 0);
        const std::string host = extract("OPEN.MP4");
        const std::vector<std::string> all = frame_md5s(host);
        ASSERT_EQ(all.size(), 88u);
        searches_decode_from_the_key("d:\\OPEN.MP4", all, {{0, 0, "0,1,2,3,4"}, {13, 15, "13,16,17,18,19"}, {43, 45, "43,46,47,48,49"}},
                                     dir);
    });
}

// The same on the DSP model's own recording (M 3, N 15, an IDR every other GOP), coded in the
// camera's order: from the file's start its first IDR's leading pictures are fed and shown first;
// from an IDR in the middle (decode 30, shown 32) its two leading pictures, shown before it, are
// skipped; from an I (decode 15, shown 17) the two B pictures that lean on the GOP before.
TEST_F(IsoDemux, PlayAfterATimeSearchInTheModelsOwnRecordingDecodesItsOwnPictures)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        demux_services();
        f.v = f.a = f.t = 0;
        f.video = model_units({.width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = 3,
                               .N = 15, .idr_interval = 2}, 90);
        f.audio = encode_aac(dir, 3.0);
        describe(f, "d:\\OWN.MP4", movie_desc{320, 240, 30000, 1001, 3});
        fmt_mc_set_u32(m(), FMT_MV_IDR, 2);
        *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 0;
        ASSERT_EQ(record(), 0);
        const std::vector<std::string> all = frame_md5s(extract("OWN.MP4"));
        ASSERT_EQ(all.size(), 90u);
        searches_decode_from_the_key("d:\\OWN.MP4", all, {{0, 0, "0,1,2,3,4"}, {30, 32, "30,33,34,35,36"}, {15, 17, "15,18,19,20,21"}},
                                     dir);
    });
}

}  // namespace
}  // namespace isotest
