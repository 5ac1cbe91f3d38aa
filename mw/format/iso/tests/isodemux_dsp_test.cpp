// The demuxer's feed decoded by the DSP model where the player will stand: the sink bound to the
// decode object's bits ring, fed through the IAV decode API; the pictures the model shows are the
// file's own, as ffmpeg decodes the file.
#include "dsp_player.h"
#include "isodemux_fixture.h"
#include "model_h264.h"

namespace isotest {
namespace {

class IsoDemuxDsp : public IsoDemux {
protected:
    void SetUp() override
    {
        IsoDemux::SetUp();
        card_run_to_body_end = true;   // the DSP never idles
    }

    // An own recording of the model's pictures (320x240, N 15, an IDR every other GOP) with AAC.
    void own_model(feeder &f, const std::string &name, UW M, UW frames)
    {
        f.v = f.a = f.t = 0;
        f.video = model_units({.width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = M,
                               .N = 15, .idr_interval = 2}, frames);
        f.audio = encode_aac(dir, frames / 30.0);
        describe(f, name, movie_desc{320, 240, 30000, 1001, M});
        fmt_mc_set_u32(m(), FMT_MV_IDR, 2);
        // The model's first GOP is whole (its IDR's leading pictures shown first), as the camera's.
        *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 0;
        ASSERT_EQ(record(), 0);
    }

    // The DSP in DECODE with a decode object as the sink of a player over `name`, its pictures'
    // MD5s kept.
    void to_dsp(player &p, dsp_sink &d, const char *name, UW ring = 32 * 16384)
    {
        ASSERT_TRUE(dsp_in_decode()) << coretest::kernel_console();
        ASSERT_TRUE(d.open(ring));
        soc::dsp_model_keep_picture_md5s(true);
        ASSERT_EQ(p.parse(name), 0) << coretest::kernel_console();
        fmt_mc_set_u32(p.m(), FMT_MV_AVI_SINK, u(&d.s));
    }

    // Normal play of the whole file into the DSP: every picture shown once, in display order, as
    // ffmpeg decodes the file; every sound frame handed over; no decode error. A ring of
    // `ring` bytes smaller than the file fills (the demuxer resumes where it stopped) and wraps.
    void forward_matches(const char *name, const std::string &host, UW ring = 32 * 16384)
    {
        std::vector<std::string> want = frame_md5s(host);
        for (std::string &w : want) w.erase(0, w.find_first_not_of(' '));
        ASSERT_FALSE(want.empty());
        player p;
        dsp_sink d;
        ASSERT_NO_FATAL_FAILURE(to_dsp(p, d, name, ring));
        ASSERT_GE(play_to_dsp(p, d, ISODEMUX_START), 0) << coretest::kernel_console();
        if (ring < 64 * 1024) {
            EXPECT_GE(d.wraps, 2u);
        }
        EXPECT_EQ(d.frames.size(), want.size());
        EXPECT_EQ(d.eos, 1u);
        EXPECT_EQ(d.sound.size(), size_t(probed(host).n("audio.nb_frames")));
        EXPECT_EQ(shown_pictures(want.size()), want);
        EXPECT_EQ(get_decode_error_count(), 0u);
        EXPECT_EQ(check_undecode_data_size(d.v), 0);
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    }

    // An own recording of the model's pictures (60 frames, GOP M = `M`) played into the DSP.
    void own_forward_matches(UW M)
    {
        hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
        const std::string name = "OWN" + std::to_string(M) + ".MP4";
        make_card("-F 16 -s 8", 64 * 1024);
        feeder f;
        with_card([&] {
            demux_services();
            ASSERT_NO_FATAL_FAILURE(own_model(f, "d:\\" + name, M, 60));
            forward_matches(("d:\\" + name).c_str(), extract(name));
        });
    }
};

TEST_F(IsoDemuxDsp, ForwardFeedOfAnFfmpegFileIsDecodedToTheFilesFrames)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string ff = ffmake(dir, "fw.mp4", "-c:a aac", 90);
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "FW.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        forward_matches("d:\\FW.MP4", ff, 6 * IAV_DEC_FIFO_BLOCK);
    });
}

TEST_F(IsoDemuxDsp, ForwardFeedOfAnOwnRecordingIsDecodedToTheFilesFrames) { own_forward_matches(1); }

// The whole file played from its start feeds every picture, whatever the coded order of its
// GOPs: the model's M = 3 recording (I P B B) too.
TEST_F(IsoDemuxDsp, ForwardFeedOfAnOwnRecordingWithBPicturesIsDecodedToTheFilesFrames) { own_forward_matches(3); }

}  // namespace
}  // namespace isotest
