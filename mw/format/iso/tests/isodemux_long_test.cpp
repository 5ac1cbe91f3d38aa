// A file longer than the demuxer's video window (16384 frames): ten minutes at 30000/1001,
// played forward, is fed whole and in order across the window reloads.
#include "isodemux_fixture.h"
#include "model_h264.h"

namespace isotest {
namespace {

// A user-data SEI that carries the frame number, so that repeated pictures are told apart.
std::vector<UB> number_sei(UW n)
{
    std::vector<UB> b = {0, 0, 0, 1, 6, 5, 20};
    for (int i = 0; i < 16; i++) b.push_back(UB(0xa0 + i));   // the payload's UUID
    // Every byte with its top bit set: no start-code emulation.
    for (int sh : {21, 14, 7, 0}) b.push_back(UB(0x80 | (n >> sh & 0x7f)));
    b.push_back(0x80);   // stop bit
    return b;
}
UW sei_number(const std::vector<UB> &b)
{
    for (size_t i = 0; i + 7 + 16 + 4 <= b.size(); i++)
        if (b[i] == 6 && b[i + 1] == 5 && b[i + 2] == 20 && b[i + 3] == 0xa0 && b[i + 18] == 0xaf) {
            UW n = 0;
            for (size_t k = 0; k < 4; k++) n = n << 7 | (b[i + 19 + k] & 0x7f);
            return n;
        }
    return ~0u;
}

// Ten minutes (18000 frames, more than one window) of one model GOP (64x64, M 1, N 30, every GOP
// an IDR) written again and again by the muxer, each picture numbered by an SEI, with 8 kHz
// mono AAC (a second of it again and again): forward play feeds every picture once, in order,
// each the bytes the muxer was given (the IDR pictures behind their presentation-time NAL), one
// end of sequence at the end, and every sound frame in order.
TEST_F(IsoDemux, ATenMinuteFileIsFedWholeAcrossWindowReloads)
{
    hosttools::require({"ffmpeg", "mcopy"});
    constexpr UW FRAMES = 18000, GOP = 30;
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    std::vector<std::vector<UB>> aac;
    with_card([&] {
        demux_services();
        const std::vector<soc::dspm::h264_picture> gop = model_pictures(
            {.width = 64, .height = 64, .fps_num = 30000, .fps_den = 1001, .bitrate = 100000, .M = 1, .N = GOP}, GOP);
        ASSERT_EQ(gop.size(), GOP);
        for (UW i = 0; i < FRAMES; i++) {
            const std::vector<UB> &pic = gop[i % GOP].bytes;
            // The SEI goes in front of the slice (after the parameter sets of an IDR picture).
            size_t slice = 0;
            for (size_t k = 0; k + 4 < pic.size(); k++)
                if (pic[k] == 0 && pic[k + 1] == 0 && pic[k + 2] == 0 && pic[k + 3] == 1 &&
                    ((pic[k + 4] & 0x1f) == 1 || (pic[k + 4] & 0x1f) == 5)) {
                    slice = k;
                    break;
                }
            access_unit au;
            au.bytes.assign(pic.begin(), pic.begin() + long(slice));
            const std::vector<UB> sei = number_sei(i);
            au.bytes.insert(au.bytes.end(), sei.begin(), sei.end());
            au.bytes.insert(au.bytes.end(), pic.begin() + long(slice), pic.end());
            au.idr = i % GOP == 0;
            au.display = i;
            f.video.push_back(std::move(au));
        }
        aac = encode_aac(dir, 1.0, 8000, 1);
        ASSERT_FALSE(aac.empty());
        const size_t sound = size_t(FRAMES / 29.97 * 8000 / 1024);
        for (size_t i = 0; i < sound; i++) f.audio.push_back(aac[i % aac.size()]);
        describe(f, "d:\\LONG.MP4", movie_desc{64, 64, 30000, 1001, 1, FRAMES});
        fmt_mc_set_u16(m(), FMT_MV_GOP_N, UH(GOP));
        fmt_mc_set_u32(m(), FMT_MV_AUDIO_CH, 1), fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, 8000);
        fmt_mc_set_u32(m(), FMT_MV_AUDIO_BITRATE, 16000);
        ASSERT_EQ(record(), 0) << coretest::kernel_console();

        player p;
        ASSERT_EQ(p.parse("d:\\LONG.MP4"), 0) << coretest::kernel_console();
        ASSERT_EQ(p.w(ISODEMUX_MV_VFRAMES), FRAMES);
        int calls = 0, r = 0;
        while (!p.ended() && calls < 20000 && (r = p.process(ISODEMUX_START, 50)) >= 0) calls++;
        ASSERT_GE(r, 0) << coretest::kernel_console();
        ASSERT_TRUE(p.ended());
        EXPECT_EQ(p.m()->error, 0u);
        UW n = 0, eos = 0;
        for (size_t i = 0; i < p.sink.pics.size(); i++) {
            if (p.sink.kinds[i] == AVI_PIC_EOS) {
                eos++;
                continue;
            }
            const std::vector<UB> &b = p.sink.pics[i];
            ASSERT_EQ(p.sink.frames[i], n) << i;
            ASSERT_EQ(sei_number(b), n) << i;
            const std::vector<UB> &want = f.video[n].bytes;
            const size_t from = f.video[n].idr ? 22 : 0;   // behind the presentation-time NAL
            // The muxer pads the slice with zeros to a whole word (trailing zero bytes).
            const std::vector<UB> got(b.begin() + long(std::min(from, b.size())), b.end());
            ASSERT_GE(got.size(), want.size()) << n;
            ASSERT_LT(got.size() - want.size(), 4u) << n;
            ASSERT_EQ(std::vector<UB>(got.begin(), got.begin() + long(want.size())), want) << n;
            for (size_t k = want.size(); k < got.size(); k++) ASSERT_EQ(got[k], 0) << n;
            n++;
        }
        EXPECT_EQ(n, FRAMES);
        EXPECT_EQ(eos, 1u);
        // The muxer drops the sound beyond the video's end.
        const UW kept = p.w(FMT_MV_AUDIO_FRAMES);
        EXPECT_GE(kept + 4, sound);
        ASSERT_EQ(p.sink.sound.size(), kept);
        for (size_t i = 0; i < kept; i++) ASSERT_EQ(p.sink.sound[i], aac[i % aac.size()]) << i;
    });
}

}  // namespace
}  // namespace isotest
