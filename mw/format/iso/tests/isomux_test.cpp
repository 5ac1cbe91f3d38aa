// The MP4 muxer fed real H.264 (M = 1 and M = 3) and AAC, on a FAT card; every file is judged by
// ffprobe, ffmpeg, mediainfo, exiftool and fsck.fat, and its decoded frames are compared with
// those of the elementary stream fed in.
#include <sstream>

#include "core/byteorder.h"

#include "iso_fixture.h"

namespace isotest {
namespace {

std::string probe(const std::string &f, const std::string &what)
{
    return sh("ffprobe -v error -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}
// Boxes as ffmpeg's parser meets them: "type:'moov' parent:'root' sz: 1234 32 5678" lines.
std::string box_line(const std::string &f, const std::string &type)
{
    const std::string t = sh("ffprobe -v trace '" + f + "' 2>&1 | grep \"type:'" + type + "' parent:'root'\" | head -1");
    return t.substr(t.find("type:"));
}

class IsoH264 : public IsoMux, public ::testing::WithParamInterface<int> {};

// One file with video and sound: the tools agree on the brands, the creation time, the codec,
// the frame count and time base, the sample tables are the frames fed, and the decoded frames
// are those of the elementary stream. The head layout: ftyp at 0, moov at 32, the mdat header
// 8 bytes before a cluster boundary, and a clean card.
TEST_P(IsoH264, PlaysWithTheFedFramesAndHeadLayout)
{
    const int bframes = GetParam();
    const UW M = bframes ? 3 : 1;
    const std::string es = encode_h264(dir, "v.h264", 90, bframes);
    feeder f;
    f.video = split_units(es);
    ASSERT_EQ(f.video.size(), 90u);
    f.audio = encode_aac(dir, 3.1);
    ASSERT_GT(f.audio.size(), 140u);
    const UW cluster = 4096;
    make_card("-F 16 -s 8", 64 * 1024);
    rtc_tm when{};
    with_card([&] {
        services();
        rtc_get_tm(&when);
        describe(f, "d:\\MOV0001.MP4", movie_desc{320, 240, 30000, 1001, M});
        EXPECT_EQ(record(), 0);
        EXPECT_FALSE(logged("isomux: movie box", 512));   // the estimate held the real box
        EXPECT_EQ(fs_get_cluster_size('D'), int(cluster));
    });
    fsck();
    const std::string mp4 = extract("MOV0001.MP4");
    if (getenv("ISO_KEEP")) sh("cp '" + mp4 + "' '" + getenv("ISO_KEEP") + std::to_string(M) + ".mp4'");
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
    // Brands and the creation time from the clock (seconds since 1904 in the file).
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", when.year, when.mon + 1, when.mday,
             when.hour, when.min, when.sec);
    EXPECT_EQ(probe(mp4, "format_tags=major_brand,minor_version,compatible_brands,creation_time"),
              std::string("avc1,0,avc1isom,") + stamp + "\n");
    // The sound is trimmed to the video's end: the frames that end by 3.003 s.
    const size_t kept = size_t(90 * 1001 / 30000.0 * 48000 / 1024);
    EXPECT_EQ(probe(mp4, "stream=codec_name,codec_tag_string,profile,level,width,height,time_base,nb_frames,"
                         "r_frame_rate,duration_ts"),
              std::string("h264,") + (M > 1 ? "Main" : "Constrained Baseline") + ",avc1,320,240,13,30000/1001,1/30000,90090,90\n"
              "aac,LC,mp4a,0/0,1/48000," + std::to_string(kept * 1024) + "," + std::to_string(kept) + "\n")
        << M;
    // The packet table: sizes (4-byte lengths in place of start codes, no SPS/PPS), stamps in
    // display order, key flags at the IDR frames.
    std::ostringstream want;
    const UW shift = M > 1 ? 1001 : 0;   // the edit list starts the IDR frame at 0
    for (size_t k = 0; k < f.video.size(); k++) {
        const access_unit &au = f.video[k];
        size_t size = 0;
        for (size_t i = 0; i + 4 < au.bytes.size();) {
            size_t j = i + 4;
            while (j + 4 <= au.bytes.size() && !(au.bytes[j] == 0 && au.bytes[j + 1] == 0 && au.bytes[j + 2] == 0 &&
                                                 au.bytes[j + 3] == 1))
                j++;
            if (j + 4 > au.bytes.size()) j = au.bytes.size();
            const int type = au.bytes[i + 4] & 0x1f;
            if (type != 7 && type != 8) size += j - i;
            i = j;
        }
        size = (size + 3) & ~size_t(3);   // frames padded to 4 bytes (context flag bit 1, the default)
        want << au.display * 1001 << "," << int64_t(k * 1001) - int64_t(shift) << "," << size << ","
             << (au.idr ? "K_" : "__") << "\n";
    }
    EXPECT_EQ(sh("ffprobe -v error -select_streams v -show_entries packet=pts,dts,size,flags -of csv=p=0 '" + mp4 + "'"),
              want.str());
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    // The sound is the AAC frames fed, trimmed to the video's end (within one frame).
    std::vector<UB> fed;
    for (size_t i = 0; i < kept; i++) fed.insert(fed.end(), f.audio[i].begin(), f.audio[i].end());
    sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:a -c copy -f data '" + dir + "/a.raw'");
    EXPECT_EQ(read_host_file(dir + "/a.raw"), fed);
    // Layout: ftyp at 0 (32 bytes), moov at 32, mdat's header at C - 8 mod C.
    EXPECT_NE(box_line(mp4, "ftyp").find("sz: 32 8 "), std::string::npos) << box_line(mp4, "ftyp");
    const std::string moov = box_line(mp4, "moov");
    EXPECT_NE(moov.find(" 40 "), std::string::npos) << moov;   // ffmpeg gives the position after the header
    const std::string mdat = box_line(mp4, "mdat");
    std::istringstream is(mdat.substr(mdat.find("sz:") + 3));
    uint64_t sz = 0, at = 0;
    is >> sz >> at;
    EXPECT_EQ((at - 8) % cluster, cluster - 8) << mdat;
    EXPECT_EQ(box_line(mp4, "free").empty(), false);
    EXPECT_EQ(sh("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 '" + mp4 + "' | head -1"),
              std::to_string(at) + "\n");
    // ctts only with B frames; stss names the IDR frames.
    EXPECT_EQ(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep -c \"type:'ctts'\""), M > 1 ? "1\n" : "0\n");
    EXPECT_EQ(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep -o 'keyframe_count = [0-9]*' | head -1"),
              "keyframe_count = 6\n");
    // sdtp: only non-reference pictures are marked disposable (0x08); IDR frames never are.
    const std::vector<UB> file = read_host_file(mp4);
    const std::string bytes(file.begin(), file.end());
    const size_t sdtp = bytes.find("sdtp");
    ASSERT_NE(sdtp, std::string::npos);
    size_t disposable = 0;
    for (size_t k = 0; k < f.video.size(); k++) {
        const UB b = file[sdtp + 8 + k];
        if (f.video[k].idr) {
            EXPECT_EQ(b, 0x04) << k;
        }
        disposable += b == 0x08;
    }
    // x264's B frames (no pyramid) are the non-reference pictures; ffprobe counts them.
    EXPECT_EQ(std::to_string(disposable) + "\n",
              sh("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + es + "' | grep -c B"));
    // mvhd's next_track_ID (its last word): two tracks, so 3.
    const size_t mvhd = bytes.find("mvhd");
    ASSERT_NE(mvhd, std::string::npos);
    EXPECT_EQ(rd_be32(&file[mvhd - 4 + 104]), 3u);
    // exiftool's view of the media data: it starts at a cluster boundary and its size is the
    // media written.
    const std::string md = sh("exiftool -s -s -s -n -MediaDataOffset -MediaDataSize '" + mp4 + "'");
    EXPECT_EQ(std::stoull(md) % cluster, 0u) << md;
    EXPECT_EQ(std::stoull(md.substr(md.find('\n') + 1)), sz - 8) << md;
    // mediainfo and exiftool, independently.
    EXPECT_EQ(sh("mediainfo --Inform='General;%Format%|%Format_Profile%|%IsStreamable%' '" + mp4 + "'"),
              "MPEG-4|JVT|Yes\n");
    EXPECT_EQ(sh("mediainfo --Inform='Video;%Format%|%FrameCount%|%Width%x%Height%|%FrameRate%|%Format_Settings_GOP%' '" +
                 mp4 + "'"),
              std::string("AVC|90|320x240|29.970|M=") + (M > 1 ? "3" : "1") + ", N=15\n");
    EXPECT_EQ(sh("mediainfo --Inform='Audio;%Format%|%SamplingRate%|%Channels%' '" + mp4 + "'"), "AAC|48000|2\n");
    const std::string ex = sh("exiftool -s -s -s -MajorBrand -HandlerDescription -CompressorName -XResolution "
                              "-BitDepth -AudioChannels -AudioSampleRate '" + mp4 + "'");
    EXPECT_EQ(ex, "MP4 Base w/ AVC ext [ISO 14496-12:2005]\nZelvarine AAC\nZelvarine AVC encoder\n72\n24\n2\n48000\n") << ex;
    char exstamp[64];
    snprintf(exstamp, sizeof exstamp, "%04d:%02d:%02d %02d:%02d:%02d\n", when.year, when.mon + 1, when.mday, when.hour,
             when.min, when.sec);
    EXPECT_EQ(sh("exiftool -s -s -s -api QuickTimeUTC=0 -CreateDate '" + mp4 + "'"), exstamp);
}

INSTANTIATE_TEST_SUITE_P(M, IsoH264, ::testing::Values(0, 2));

// The header-at-open layout: ftyp and an mdat header first, the movie box after the media,
// and the mdat size patched at close.
TEST_F(IsoMux, HeaderAtOpenPatchesTheMdatSize)
{
    feeder f;
    const std::string es = clip(f, 45, 2, 1.6);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_HEADER_AT_OPEN, 1), 0);
        describe(f, "d:\\MOV0002.MP4");
        EXPECT_EQ(record(), 0);
    });
    fsck();
    const std::string mp4 = extract("MOV0002.MP4");
    EXPECT_EQ(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep -o \"type:'[a-z]*' parent:'root'\""),
              "type:'ftyp' parent:'root'\ntype:'mdat' parent:'root'\ntype:'moov' parent:'root'\n");
    const std::vector<UB> b = read_host_file(mp4);
    ASSERT_GT(b.size(), 40u);
    const UW mdat = UW(b[32]) << 24 | UW(b[33]) << 16 | UW(b[34]) << 8 | b[35];
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "mdat");
    EXPECT_EQ(std::string(b.begin() + 32 + mdat + 4, b.begin() + 32 + mdat + 8), "moov");
    EXPECT_EQ(sh("mediainfo --Inform='General;%IsStreamable%' '" + mp4 + "'"), "No\n");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
}

// Splits: -4 at the IDR frame that reaches the frame budget, -3 at the first IDR frame past the
// size limit, each with the IDR frame left queued for the next file; the files' frames in turn
// are the source's.
TEST_F(IsoMux, SplitsLeaveTheIdrQueuedAndLoseNoFrame)
{
    feeder f;
    const std::string es = clip(f, 300, 2, 10.1);
    make_card("-F 16 -s 8", 64 * 1024);
    std::vector<int> ends;
    std::vector<size_t> first;
    with_card([&] {
        services();
        const char *names[] = {"d:\\SPL0001.MP4", "d:\\SPL0002.MP4", "d:\\SPL0003.MP4"};
        uint64_t vbase = 0, abase = 0;
        for (int n = 0; n < 3; n++) {
            describe(f, names[n], movie_desc{320, 240, 30000, 1001, 3, n == 0 ? 150u : 3000u});
            if (n == 1) fmt_mc_set_u32(m(), FMT_MV_SIZE_KB, 40);
            fmt_mc_set_u64(m(), FMT_MV_BASE, vbase), fmt_mc_set_u64(m(), FMT_MV_ABASE, abase);
            first.push_back(f.v);
            ASSERT_EQ(open_file(), 0);
            const int r = run();
            ends.push_back(r);
            if (r != FMT_RES_EOS) {
                // The mux manager ends the tracks of a file it splits.
                vbase = fmt_mc_u64(m(), FMT_MV_VNEXT), abase = fmt_mc_u64(m(), FMT_MV_ANEXT);
                fmt_mc_set_u64(m(), FMT_MV_VNEXT, ~0ull), fmt_mc_set_u64(m(), FMT_MV_ANEXT, ~0ull);
            }
            ASSERT_EQ(close_file(), 0);
        }
    });
    EXPECT_EQ(ends, (std::vector<int>{FMT_RES_FRAME_LIMIT, FMT_RES_SIZE_LIMIT, FMT_RES_EOS}));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1], 150u);   // the IDR frame that reached the budget opens file 2
    EXPECT_TRUE(f.video[first[2]].idr);
    fsck();
    std::vector<std::string> all;
    for (const char *n : {"SPL0001.MP4", "SPL0002.MP4", "SPL0003.MP4"}) {
        const std::string p = extract(n);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + p + "' -f null - 2>&1"), "") << n;
        const std::vector<std::string> one = frame_md5s(p);
        all.insert(all.end(), one.begin(), one.end());
    }
    EXPECT_EQ(all, frame_md5s(es));
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// A stream 5 bytes longer than the media written (as after a pre-allocation) ends with an 8-byte
// "free" box, so every byte of the file belongs to a box.
TEST_F(IsoMux, TailBeyondTheMediaIsCoveredByAFreeBox)
{
    feeder f;
    const std::string es = clip(f, 15, 0);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, "d:\\TAIL0001.MP4", movie_desc{320, 240, 30000, 1001, 1, 3000, false});
        EXPECT_EQ(record([&] { EXPECT_EQ(str_fio_ops.write(h, 5, "xxxxx"), 5); }), 0);
    });
    fsck();
    const std::string mp4 = extract("TAIL0001.MP4");
    const std::vector<UB> b = read_host_file(mp4);
    ASSERT_GT(b.size(), 8u);
    EXPECT_EQ(std::string(b.end() - 8, b.end()), std::string("\0\0\0\x08" "free", 8));
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// PCM sound in its QuickTime descriptions: 16-bit big-endian "twos" at 48 kHz (68-byte stsd),
// little-endian "sowt", 24-bit "in24" with its "wave" box (106 bytes; "enda" 1 declares the
// samples little-endian) and "lpcm" version 2 at
// 96 kHz (88 bytes); decoded, the samples are those fed, byte for byte.
TEST_F(IsoMux, PcmSoundDescriptions)
{
    struct { UW rate, bits; UH order; const char *codec, *raw; UW stsd; } cases[] = {
        {48000, 16, 0, "pcm_s16be", "s16be", 68}, {48000, 16, 0x0400, "pcm_s16le", "s16le", 68},
        {48000, 24, 0, "pcm_s24le", "s24le", 106}, {96000, 16, 0, "pcm_s16le", "s16le", 88}};
    constexpr int N = sizeof cases / sizeof cases[0];
    feeder f;
    const std::string es = clip(f, 30, 0);
    make_card("-F 16 -s 8", 64 * 1024);
    std::vector<std::vector<UB>> fed(2 * N);
    // The same descriptions in MP4 and MOV (where the sound track also has its data handler).
    const char *ext[] = {".MP4", ".MOV"};
    with_card([&] {
        services();
        for (int k = 0; k < 2 * N; k++) {
            const auto &c = cases[k % N];
            feeder g;
            g.video = f.video;
            const UW spf = 1024, frames = UW(uint64_t(30) * 1001 * c.rate / 30000 / spf);
            for (UW i = 0; i < frames; i++) {
                const UW bytes = c.bits / 8;
                std::vector<UB> b(spf * 2 * bytes);
                for (UW s = 0; s < b.size(); s++) b[s] = UB(s % bytes == 0 ? (s >> 4) + i : s);
                g.audio.push_back(b);
                fed[k].insert(fed[k].end(), b.begin(), b.end());
            }
            mux = k < N ? &fmt_mp4mux_ops : &fmt_movmux_ops;
            describe(g, "d:\\PCM000" + std::to_string(k) + ext[k / N]);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_TAG, 1), fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, c.rate);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_BITS, c.bits);
            fmt_mc_set_u16(m(), FMT_MV_AUDIO_SPF, UH(spf)), fmt_mc_set_u16(m(), FMT_MV_AUDIO_ORDER, c.order);
            EXPECT_EQ(record(), 0);
        }
    });
    fsck();
    for (int k = 0; k < 2 * N; k++) {
        const auto &c = cases[k % N];
        const std::string mp4 = extract("PCM000" + std::to_string(k) + ext[k / N]);
        EXPECT_EQ(sh("ffprobe -v warning -select_streams a -show_entries stream=codec_name,sample_rate,channels -of "
                     "csv=p=0 '" + mp4 + "' 2>&1"),
                  std::string(c.codec) + "," + std::to_string(c.rate) + ",2\n");
        EXPECT_NE(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep \"type:'stsd'\" | grep 'sz: " +
                     std::to_string(c.stsd) + " '"),
                  "");
        sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:a -f " + c.raw + " '" + dir + "/a.raw'");
        EXPECT_EQ(read_host_file(dir + "/a.raw"), fed[k]) << k;
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
    }
    (void)es;
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// An extra text track (one GPS sentence a second): its samples carry a 16-bit length, it is
// track 3 after video and sound, and the sentences come back out of the file as written.
TEST_F(IsoMux, TextTrackCarriesLengthPrefixedSamples)
{
    feeder f;
    const std::string es = clip(f, 90, 2, 3.1);
    for (int i = 0; i < 3; i++) f.text.push_back("$GPRMC,00000" + std::to_string(i) + ",A,4807.038,N,01131.000,E*6A");
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, "d:\\TEXT0001.MP4");
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);   // one sample a second
        EXPECT_EQ(record(), 0);
        EXPECT_EQ(fmt_mc_u32(m(), FMT_MV_MISC0 + 8), 3u);
        EXPECT_FALSE(logged("isomux: movie box", 512));   // the estimate held the real box
    });
    fsck();
    const std::string mp4 = extract("TEXT0001.MP4");
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    EXPECT_EQ(sh("ffprobe -v error -select_streams s -show_entries stream=index,codec_tag_string,nb_frames -of csv=p=0 '" +
                 mp4 + "'"),
              "2,text,3\n");
    EXPECT_EQ(sh("ffprobe -v error -select_streams s -show_entries packet=pts,size -of csv=p=0 '" + mp4 + "'"),
              "0," + std::to_string(f.text[0].size() + 2) + "\n30000," + std::to_string(f.text[1].size() + 2) +
                  "\n60000," + std::to_string(f.text[2].size() + 2) + "\n");
    sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:s -c copy -f data '" + dir + "/t.raw'");
    std::string want;
    for (const std::string &t : f.text) want += std::string{char(t.size() >> 8), char(t.size())} + t;
    const std::vector<UB> got = read_host_file(dir + "/t.raw");
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
}

// A text track's sample stands for the second that ends when it is taken: while it is not
// queued, the video goes on as long as its next frame ends within that second, and then waits
// for it (without and with sound beside). The file then holds every frame and sample in place.
class IsoTextPace : public IsoMux, public ::testing::WithParamInterface<double> {};

TEST_P(IsoTextPace, SampleNotYetTakenHoldsTheVideoOnlyAtItsSecondsEnd)
{
    const double sound = GetParam();
    feeder f;
    const std::string es = clip(f, 90, 0, sound);
    for (int i = 0; i < 3; i++) f.text.push_back("$GPRMC,00000" + std::to_string(i) + ",A,4807.038,N,01131.000,E*6A");
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        movie_desc d;
        d.M = 1, d.audio = sound > 0;
        describe(f, "d:\\TEXT0001.MP4", d);
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);   // one sample a second
        ASSERT_EQ(open_file(), 0);
        // Frame k (1001 ticks at 30000) ends at (k + 1) x 1001: frames 0 to 58 end by 2 s,
        // frames 0 to 88 by 3 s.
        for (const auto &[taken, frames] : {std::pair<size_t, UW>{1, 59}, {2, 89}}) {
            f.t_end = taken;
            EXPECT_EQ(run(), FMT_RES_NOTHING);
            EXPECT_EQ(fmt_mc_u32(m(), FMT_MV_VCFNO), frames) << taken;
            EXPECT_EQ(fmt_mc_u32(m(), FMT_MV_MISC0 + 8), UW(taken)) << taken;
        }
        f.t_end = ~size_t(0);
        EXPECT_EQ(run(), FMT_RES_EOS);
        EXPECT_EQ(close_file(), 0);
    });
    fsck();
    const std::string mp4 = extract("TEXT0001.MP4");
    EXPECT_EQ(sh("ffprobe -v error -select_streams s -show_entries packet=pts -of csv=p=0 '" + mp4 + "'"), "0\n30000\n60000\n");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(Sound, IsoTextPace, ::testing::Values(0.0, 3.1),
                         [](const ::testing::TestParamInfo<double> &i) { return i.param > 0 ? "WithSound" : "VideoOnly"; });

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// The timecode track: its one sample (the start frame number) opens the media data, the video
// and sound tracks refer to it, and ffprobe shows the start as a timecode; a text track follows it.
TEST_F(IsoMux, TimecodeTrackGivesTheStartTimecode)
{
    feeder f;
    const std::string es = clip(f, 45, 2, 1.6);
    f.text = {"$GPRMC,000000,A,4807.038,N,01131.000,E*6A"};
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_TIMECODE, 1), 0);
        ASSERT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_TIMECODE_START, 54000), 0);   // 30 minutes at 30 fps
        describe(f, "d:\\TMCD0001.MP4");
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);
        EXPECT_EQ(record(), 0);
        EXPECT_FALSE(logged("ERROR: FREE SIZE IS ABNORMAL!", 512));
    });
    fsck();
    const std::string mp4 = extract("TMCD0001.MP4");
    // ffprobe names the timecode track a data stream it has no decoder for (as for any tmcd).
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "Unsupported codec with id 0 for input stream 2\n");
    EXPECT_EQ(sh("ffprobe -v error -show_entries stream=index,codec_tag_string:stream_tags=timecode -of csv=p=0 '" +
                 mp4 + "'"),
              "0,avc1,00:30:00:00\n1,mp4a,00:30:00:00\n2,tmcd,00:30:00:00\n3,text\n");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
    EXPECT_EQ(sh("mediainfo --Inform='Other;%Type%|%TimeCode_FirstFrame%' '" + mp4 + "'"), "Time code|00:30:00:00\n");
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// IMA ADPCM blocks (ffmpeg's adpcm_ima_wav, 1024-byte blocks of 1017 samples): the 124-byte
// description, and the decoded sound equals that of the WAVE file the blocks came from.
TEST_F(IsoMux, ImaAdpcmSoundDecodesAsItsSource)
{
    feeder f;
    const std::string es = clip(f, 45, 0);
    const std::string wav = dir + "/a.wav";
    int st = 0;
    sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1.6 -ac 2 -c:a adpcm_ima_wav '" + wav +
           "' 2>&1",
       &st);
    ASSERT_EQ(st, 0);
    const std::vector<UB> w = read_host_file(wav);
    size_t data = 12;
    while (data + 8 < w.size() && std::string(w.begin() + long(data), w.begin() + long(data) + 4) != "data")
        data += 8 + (w[data + 4] | size_t(w[data + 5]) << 8 | size_t(w[data + 6]) << 16);
    ASSERT_LT(data + 8, w.size());
    for (size_t at = data + 8; at + 1024 <= w.size(); at += 1024) f.audio.emplace_back(w.begin() + long(at), w.begin() + long(at) + 1024);
    make_card("-F 16 -s 8", 64 * 1024);
    // In MP4 and in MOV (with its sound data handler).
    const char *names[] = {"ADPC0001.MP4", "ADPC0002.MOV"};
    with_card([&] {
        services();
        for (int i = 0; i < 2; i++) {
            f.v = f.a = 0, mux = i ? &fmt_movmux_ops : &fmt_mp4mux_ops;
            describe(f, std::string("d:\\\\") + names[i]);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_TAG, 0x11), fmt_mc_set_u32(m(), FMT_MV_AUDIO_BITS, 4);
            fmt_mc_set_u16(m(), FMT_MV_AUDIO_SPF, 1017);
            EXPECT_EQ(record(), 0);
        }
    });
    fsck();
    for (const char *name : names) {
        const std::string mp4 = extract(name);
        EXPECT_EQ(sh("ffprobe -v warning -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                     mp4 + "' 2>&1"),
                  "adpcm_ima_wav,48000,2\n");
        EXPECT_NE(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep \"type:'stsd'\" | grep 'sz: 124 '"), "");
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
        // The blocks that end by the video's end (1.5015 s): 70 of 1017 samples.
        sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:a -f s16le '" + dir + "/m.raw'");
        sh("ffmpeg -v error -y -i '" + wav + "' -f s16le '" + dir + "/w.raw'");
        std::vector<UB> want = read_host_file(dir + "/w.raw");
        want.resize(70 * 1017 * 4);
        EXPECT_EQ(read_host_file(dir + "/m.raw"), want) << name;
    }
    (void)es;
}

}  // namespace
}  // namespace isotest
