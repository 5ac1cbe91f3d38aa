// The DSP model's H.264 encoder: the stream shape the firmware's consumers rely on, judged by
// ffprobe and ffmpeg, and byte-for-byte repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "../h264_enc.h"
#include "../h264_leading.h"
#include "host_tools.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace soc::dspm;

// A moving picture of w x h in I420: diagonal bars shifting 4 pixels a frame.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t n)
{
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2, 128);
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t c = 0; c < w; c++) p[size_t(r) * w + c] = uint8_t((c + r + 4 * n) / 16 % 2 ? 200 : 50);
    return p;
}

std::vector<h264_picture> encode(const h264_settings &s, uint32_t in_w, uint32_t in_h, uint32_t frames)
{
    h264_encoder e;
    EXPECT_EQ(e.open(s), "");
    std::vector<h264_picture> out;
    const int64_t step = int64_t(90000) * s.fps_den / s.fps_num;
    for (uint32_t i = 0; i < frames; i++) {
        const std::vector<uint8_t> p = picture(in_w, in_h, i);
        EXPECT_TRUE(e.encode(p.data(), in_w, in_h, int64_t(i) * step, out));
    }
    EXPECT_TRUE(e.flush(out));
    return out;
}

// The NAL units of one picture: {type, size without its start code}; a start code other than
// the 4-byte form gives type -1.
std::vector<std::pair<int, size_t>> nals(const std::vector<uint8_t> &b)
{
    std::vector<std::pair<int, size_t>> v;
    size_t i = 0;
    while (i + 4 < b.size()) {
        if (!(b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1)) return {{-1, i}};
        size_t j = i + 4;
        while (j + 4 <= b.size() && !(b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 0 && b[j + 3] == 1)) j++;
        if (j + 4 > b.size()) j = b.size();
        v.push_back({b[i + 4] & 0x1f, j - i - 4});
        i = j;
    }
    return v;
}

// The stream in file f decoded by ffmpeg: each of its `frames` pictures within 30 dB of the
// input it was coded from.
void expect_each_picture_decodes_to_its_input(const std::string &dir, const std::string &f, const h264_settings &s,
                                              uint32_t frames)
{
    const std::string yuv = dir + "/f.yuv";
    ASSERT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'"), "");
    std::FILE *dec = std::fopen(yuv.c_str(), "rb");
    ASSERT_TRUE(dec);
    std::vector<uint8_t> got(size_t(s.width) * s.height * 3 / 2);
    for (uint32_t i = 0; i < frames; i++) {
        ASSERT_EQ(std::fread(got.data(), 1, got.size(), dec), got.size()) << i;
        const std::vector<uint8_t> want = picture(s.width, s.height, i);
        double err = 0;
        for (size_t k = 0; k < size_t(s.width) * s.height; k++) err += (double(got[k]) - want[k]) * (double(got[k]) - want[k]);
        const double psnr = 10 * std::log10(255.0 * 255.0 / (err / (double(s.width) * s.height) + 1e-9));
        EXPECT_GT(psnr, 30) << "picture " << i;
    }
    EXPECT_EQ(std::fread(got.data(), 1, got.size(), dec), 0u) << "more pictures than were coded";
    std::fclose(dec);
}

std::string write_stream(const std::string &f, const std::vector<h264_picture> &out)
{
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    EXPECT_TRUE(fp);
    if (!fp) return f;
    for (const h264_picture &p : out) std::fwrite(p.bytes.data(), 1, p.bytes.size(), fp);
    std::fclose(fp);
    return f;
}

// The pictures in display order (30 fps stamps) have the types the GOP gives them.
void expect_display_order_follows_the_gop(const h264_settings &s, const std::vector<h264_picture> &out)
{
    std::vector<uint32_t> by_pts(out.size());
    for (const h264_picture &p : out) by_pts[size_t(p.pts / 3000)] = p.pic_type;
    for (uint32_t i = 0; i < out.size(); i++) EXPECT_EQ(by_pts[i], h264_encoder::type_at(s, i)) << i;
}

TEST(H264Encoder, EveryPictureIsOneSliceWithFourByteStartCodesAndEveryIdrCarriesItsParameterSets)
{
    h264_settings s;
    s.width = 320;
    s.height = 240;
    s.idr_interval = 2;
    // 61 pictures end on an anchor: a stream's last B pictures would be coded as P.
    const std::vector<h264_picture> out = encode(s, 640, 480, 61);
    ASSERT_EQ(out.size(), 61u);
    std::string types;
    for (const h264_picture &p : out) {
        const auto v = nals(p.bytes);
        ASSERT_FALSE(v.empty());
        ASSERT_NE(v[0].first, -1) << "a start code other than 00 00 00 01";
        int slices = 0;
        for (const auto &[t, size] : v) {
            if (t == 1 || t == 5) slices++;
            if (t == 7 || t == 8) {
                EXPECT_LE(size, 64u);
            }
            EXPECT_NE(t, 6) << "no SEI";
        }
        EXPECT_EQ(slices, 1);
        if (p.pic_type == H264_PIC_IDR) {
            ASSERT_GE(v.size(), 3u);
            EXPECT_EQ(v[0].first, 7);
            EXPECT_EQ(v[1].first, 8);
            EXPECT_EQ(v[2].first, 5);
        } else {
            EXPECT_EQ(v.size(), 1u);
        }
        types += "?DIPB"[p.pic_type];
    }
    // The camera's coded order: every I and IDR picture followed by the two pictures shown
    // before it (after an I the B pictures of an open GOP, after an IDR its leading P pictures),
    // an IDR every 30 pictures.
    EXPECT_EQ(types.substr(0, 32), "DPPPBBPBBPBBPBBIBBPBBPBBPBBPBBDP");
    // Display order follows the forced GOP.
    expect_display_order_follows_the_gop(s, out);
}

TEST(H264Encoder, FfprobeCountsTheFramesAndSizeAndFfmpegDecodesWithoutAWord)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    testsupport::temp_dir dir("h264enc");
    h264_settings s;
    s.width = 352;
    s.height = 288;
    s.fps_num = 30000;
    s.fps_den = 1001;
    s.bitrate = 1000000;
    const std::vector<h264_picture> out = encode(s, 352, 288, 45);
    const std::string f = write_stream(dir.path() + "/f.h264", out);
    size_t bytes = 0;
    for (const h264_picture &p : out) bytes += p.bytes.size();
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height,profile -of csv=p=0 '" + f + "'"),
              "Main,352,288,45\n");
    const std::string pattern = hosttools::sh("ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 '" +
                                              f + "' | tr -d '\\n'");
    // Display order: each IDR (an I to ffprobe) after its two leading P pictures.
    EXPECT_EQ(pattern, "PPIBBPBBPBBPBBPPPIBBPBBPBBPBBPPPIBBPBBPBBPBBP");
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    // Every picture decodes to its own input (no reference missed or taken wrongly: the leading
    // pictures lean on the IDR alone, the open GOPs' B pictures on the GOP before).
    expect_each_picture_decodes_to_its_input(dir.path(), f, s, 45);
    // The rate control keeps to the average bit rate within a margin.
    const double secs = 45 * 1001.0 / 30000.0, rate = bytes * 8 / secs;
    EXPECT_LT(rate, 1.5 * s.bitrate) << rate;
    EXPECT_GT(rate, 0.3 * s.bitrate) << rate;
}

// A stream stopped before, at or just after its first IDR (the pictures shown before an IDR wait
// for it) still gives every picture, and ffmpeg decodes them all.
TEST(H264Encoder, AStreamStoppedAroundItsFirstIdrGivesEveryPicture)
{
    hosttools::require({"ffprobe"});
    testsupport::temp_dir dir("h264short");
    h264_settings s;
    s.width = 160;
    s.height = 96;
    for (uint32_t n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        const std::vector<h264_picture> out = encode(s, 160, 96, n);
        ASSERT_EQ(out.size(), n);
        EXPECT_EQ(out[0].pic_type, H264_PIC_IDR);
        const std::string f = write_stream(dir.path() + "/s" + std::to_string(n) + ".h264", out);
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                                "-of csv=p=0 '" + f + "'"),
                  std::to_string(n) + "\n");
    }
}

// N not a multiple of M: the IDR's GOP is closed (IDR P B B, the GOP before an IDR ending on an
// anchor), the GOPs that start with an I open (the B picture shown before the I follows it and
// leans on both GOPs); every picture decodes to its own input.
TEST(H264Encoder, WithNNoMultipleOfMTheIdrGopIsClosedAndTheOthersOpen)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    testsupport::temp_dir dir("h264nm");
    h264_settings s;
    s.width = 176;
    s.height = 144;
    s.bitrate = 1000000;
    s.N = 8;
    s.idr_interval = 3;
    // 49 pictures end on the third IDR.
    const std::vector<h264_picture> out = encode(s, 176, 144, 49);
    ASSERT_EQ(out.size(), 49u);
    std::string types;
    for (const h264_picture &p : out) types += "?DIPB"[p.pic_type];
    EXPECT_EQ(types, "DPBBPBBIBPBBPBBIBPBBPBBPDPBBPBBIBPBBPBBIBPBBPBBPD");
    expect_display_order_follows_the_gop(s, out);
    const std::string f = write_stream(dir.path() + "/f.h264", out);
    EXPECT_EQ(hosttools::sh("ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 '" + f +
                            "' | tr -d '\\n'"),
              "IBBPBBPBIBBPBBPBIBBPBBPPIBBPBBPBIBBPBBPBIBBPBBPPI");
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    expect_each_picture_decodes_to_its_input(dir.path(), f, s, 49);
}

TEST(H264Encoder, TheSameInputGivesTheSameBytesAndMOneMakesNoBPictures)
{
    h264_settings s;
    s.width = 160;
    s.height = 96;
    const std::vector<h264_picture> a = encode(s, 160, 96, 20), b = encode(s, 160, 96, 20);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i].bytes, b[i].bytes) << i;
    s.M = 1;
    for (const h264_picture &p : encode(s, 160, 96, 20)) EXPECT_NE(p.pic_type, H264_PIC_B);
    h264_encoder e;
    s.width = 161;
    EXPECT_NE(e.open(s), "");
    EXPECT_FALSE(e.is_open());
}

// The stream the next test compares across processes: 90 pictures of a moving 640 x 360 scene
// with the recording's GOP and rate control, written to the file ZQ_H264_REPEAT_OUT names.
TEST(H264Encoder, RepeatabilityStreamIntoAFile)
{
    const char *to = std::getenv("ZQ_H264_REPEAT_OUT");
    if (!to) GTEST_SKIP() << "run by TheSameInputGivesTheSameBytesInTwoProcesses";
    h264_settings s;
    s.width = 640;
    s.height = 360;
    s.bitrate = 1000000;
    std::FILE *fp = std::fopen(to, "wb");
    ASSERT_TRUE(fp);
    for (const h264_picture &p : encode(s, 640, 360, 90)) std::fwrite(p.bytes.data(), 1, p.bytes.size(), fp);
    std::fclose(fp);
}

// Frame threads and the rate control make the bytes a function of the input alone: two
// processes (fresh threads, fresh timing) give the same stream.
TEST(H264Encoder, TheSameInputGivesTheSameBytesInTwoProcesses)
{
    testsupport::temp_dir dir("h264rep");
    std::string streams[2];
    for (int i = 0; i < 2; i++) {
        const std::string f = dir.path() + "/s" + std::to_string(i) + ".h264";
        int st = -1;
        hosttools::sh("ZQ_H264_REPEAT_OUT='" + f + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=H264Encoder.RepeatabilityStreamIntoAFile >/dev/null 2>&1",
                      &st);
        ASSERT_EQ(st, 0);
        streams[i] = hosttools::sh("md5sum < '" + f + "'");
        EXPECT_GT(hosttools::sh("stat -c %s '" + f + "'"), "1");
    }
    EXPECT_EQ(streams[0], streams[1]);
}

// The check that two IDRs carry the same slice data. A still picture's IDRs do: their headers
// differ (idr_pic_id 0 and 1, two bits apart, so the data starts at another place in a byte) and
// their slice data is the same. A picture against itself or its next IDR, and either with a
// byte of its slice data changed (one near its start, one inside, its last before the stop bit)
// or cut short; and two IDRs of a moving picture.
TEST(H264Encoder, TwoIdrsAreTheSameSliceDataOnlyBitForBit)
{
    h264_settings s;
    s.width = 320;
    s.height = 192;
    s.N = 6;
    const auto idrs_of = [&](bool moving) {
        h264_encoder e;
        EXPECT_EQ(e.open(s), "");
        std::vector<h264_picture> out, idrs;
        for (uint32_t i = 0; i < 13; i++) {
            const std::vector<uint8_t> p = picture(s.width, s.height, moving ? i : 0);
            EXPECT_TRUE(e.encode(p.data(), s.width, s.height, int64_t(i) * 3000, out));
        }
        EXPECT_TRUE(e.flush(out));
        for (const h264_picture &p : out)
            if (p.pic_type == H264_PIC_IDR) idrs.push_back(p);
        return idrs;
    };
    const std::vector<h264_picture> still = idrs_of(false), moving = idrs_of(true);
    ASSERT_GE(still.size(), 2u);
    ASSERT_GE(moving.size(), 2u);
    h264_params ps;
    ASSERT_TRUE(h264_params_parse(still[0].bytes, ps));
    EXPECT_FALSE(h264_same_slice_data(moving[0].bytes, ps, moving[1].bytes, ps));
    EXPECT_NE(still[0].bytes.size(), still[1].bytes.size());
    struct change {
        const char *what;
        size_t from_slice, from_end;   // the byte changed: so far into the slice NAL, or before its end
        uint8_t mask;
    };
    const change changes[] = {
        {"near the slice data's start", 8, 0, 0x10},
        {"inside", 4000, 0, 0x01},
        {"the last byte before the stop bit", 0, 2, 0x80},
    };
    for (const h264_picture *other : {&still[0], &still[1]}) {
        const std::vector<uint8_t> &a = still[0].bytes, &b = other->bytes;
        const char *pair = other == &still[0] ? "itself" : "the next IDR";
        EXPECT_TRUE(h264_same_slice_data(a, ps, b, ps)) << pair;
        const auto v = nals(b);   // the slice NAL unit is the last one; its last byte holds the stop bit
        ASSERT_FALSE(v.empty());
        ASSERT_GT(v.back().second, 8000u);
        const size_t slice_at = b.size() - v.back().second;
        for (const change &c : changes) {
            std::vector<uint8_t> changed = b;
            const size_t at = c.from_end ? b.size() - c.from_end : slice_at + c.from_slice;
            changed[at] ^= c.mask;
            if (changed[at] <= 3 || b[at] <= 3) changed[at] = b[at] ^ 0x40;   // no emulation-prevention byte made or lost
            EXPECT_FALSE(h264_same_slice_data(a, ps, changed, ps)) << pair << ": " << c.what;
            EXPECT_FALSE(h264_same_slice_data(changed, ps, a, ps)) << pair << ": " << c.what;
        }
        const std::vector<uint8_t> shorter(b.begin(), b.end() - 1);
        EXPECT_FALSE(h264_same_slice_data(a, ps, shorter, ps)) << pair;
    }
}

}  // namespace

// A steady scene (one picture held, then another, then the first again): an IDR whose input is
// the last one's takes its leading pictures from the last set, and the stream is byte for byte
// the one coded afresh; ffmpeg decodes both to the same pictures.
TEST(H264Encoder, ASteadyPicturesLeadingPicturesAreTakenAgainWithTheSameBytes)
{
    hosttools::require({"ffmpeg"});
    h264_settings s;
    s.width = 320;
    s.height = 192;
    s.N = 6;   // an IDR every 6 pictures, each with two leading pictures
    const auto run = [&](bool reuse, uint64_t *reused) {
        h264_settings t = s;
        t.reuse_steady = reuse;
        h264_encoder e;
        EXPECT_EQ(e.open(t), "");
        std::vector<h264_picture> out;
        for (uint32_t i = 0; i < 120; i++) {
            const std::vector<uint8_t> p = picture(s.width, s.height, i >= 50 && i < 80 ? 1 : 0);
            EXPECT_TRUE(e.encode(p.data(), s.width, s.height, int64_t(i) * 3000, out));
        }
        *reused = e.leading_reused();
        EXPECT_TRUE(e.flush(out));
        return out;
    };
    uint64_t fresh_reused = 0, reused = 0;
    const std::vector<h264_picture> fresh = run(false, &fresh_reused), steady = run(true, &reused);
    EXPECT_EQ(fresh_reused, 0u);
    // 20 IDR pictures; after each change of picture (and while the quantisers settle) one is coded afresh.
    EXPECT_GE(reused, 10u);
    ASSERT_EQ(fresh.size(), steady.size());
    for (size_t i = 0; i < fresh.size(); i++) {
        EXPECT_EQ(fresh[i].bytes, steady[i].bytes) << i;
        EXPECT_EQ(fresh[i].pts, steady[i].pts) << i;
        EXPECT_EQ(fresh[i].pic_type, steady[i].pic_type) << i;
    }
    testsupport::temp_dir dir("h264steady");
    const std::string a = write_stream(dir.path() + "/fresh.h264", fresh), b = write_stream(dir.path() + "/steady.h264", steady);
    const auto md5 = [&](const std::string &f) {
        return hosttools::sh("ffmpeg -v error -i '" + f + "' -f framemd5 - | grep -v '^#'");
    };
    const std::string ma = md5(a);
    EXPECT_EQ(std::count(ma.begin(), ma.end(), '\n'), 120);
    EXPECT_EQ(md5(b), ma);
}
