// A recording through the IAV video encode API against the DSP model: pre-processing, encoder
// set-up and start, the frames taken as the data-ready messages announce them, the stop; the
// bytes of the descriptors as a .h264 file, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

constexpr UW ENC_W = 320, ENC_H = 240, FRAMES = 300;

struct recording {
    std::vector<UB> bytes;          // the first FRAMES coded pictures
    std::vector<UB> types;          // their descriptor types, in coded order
    std::vector<UW> pts;
    UW consumed = 0, eos = 0, bad_num = 0;
    int start = -1, stop = -1;
};

class Record : public Vdsp {
protected:
    void run(recording *r);
};

void Record::run(recording *r)
{
    soc::dsp_vin_set_format({640, 360, 30});
    // Ten seconds of recording and more: beyond the usual scenario's bound of virtual time.
    start([&] {
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const ID q = mq_cre(64);
        const int id = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        UB pre[PREPROC_REQ_SIZE] = {};
        put16(pre + 12, ENC_W);   // encode_w (command byte 16)
        put16(pre + 14, ENC_H);
        put16(pre + PREPROC_REQ_VIN_FR, 30);
        ASSERT_GE(set_video_preproc(pre), 0);
        UB setup[120] = {};
        setup[1] = 3;                   // M
        setup[2] = 15;                  // N
        put32(setup + 4, 1000000);      // average_bitrate
        put32(setup + 44, 1);           // idr_interval
        put32(setup + 72, 30);          // frameRate_numerator
        put32(setup + 76, 1);           // frameRate_denominator
        setup[H264_ENC_REQ_MODE] = 1;
        put16(setup + H264_ENC_REQ_VIN_FR, 30);
        put16(setup + H264_ENC_REQ_ENC_FR, 30);
        put32(setup + 108, UW(id));
        setup[117] = 1;
        ASSERT_GE(set_video_encode_info(setup), 0);
        ASSERT_EQ(iavobj_set_frame_thresh(H(q), UW(id), 3), 0);
        iav_obj o{};
        iavobj_get(UW(id), &o);
        UB start[96] = {};
        start[88] = 1;
        r->start = start_video_encode(start);
        auto unit_byte = [&](UW a, UW i) {
            a += i;
            if (a > o.bits_limit) a = o.bits_base + (a - o.bits_limit - 1);
            return *reinterpret_cast<const UB *>(uintptr_t(a));
        };
        auto consume = [&] {
            for (;;) {
                bits_info_t d{};
                iavobj_peek_frame_desc(UW(id), 1, &d);
                if (d.pic_size == 0) return;
                if (d.frame_num == BI_FRAME_NUM_EOS) {
                    r->eos++;
                } else {
                    r->consumed++;
                    r->bad_num += d.frame_num != r->consumed;
                    if (r->consumed <= FRAMES) {
                        for (UW i = 0; i < d.pic_size; i++) r->bytes.push_back(unit_byte(d.start_addr, i));
                        r->types.push_back(d.pic_type);
                        r->pts.push_back(d.pts);
                    }
                }
                iavobj_remove_frame(UW(id));
            }
        };
        auto serve = [&] {
            UW mid, p1, p2;
            while (mq_prcv_msg(q, &mid, &p1, &p2) == 0) {}
            consume();
        };
        for (int i = 0; i < 2000 && r->consumed < FRAMES; i++) {
            dly_tsk(33);
            serve();
        }
        UB stop[8] = {};
        put32(stop, 1);
        stop[6] = 1;
        r->stop = stop_video_encode(stop);
        for (int i = 0; i < 30 && !r->eos; i++) {
            dly_tsk(33);
            serve();
        }
    });
    for (int i = 0; i < 3000 && !coretest::body_done(); i++) run_ms(10);
    ASSERT_TRUE(coretest::body_done()) << "the recording did not run to its end";
}

TEST_F(Record, ThreeHundredFramesThroughTheEncodeApiMakeTheConfiguredStream)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    recording r;
    ASSERT_NO_FATAL_FAILURE(run(&r));
    EXPECT_GE(r.start, 0);
    EXPECT_GE(r.stop, 0);
    ASSERT_GE(r.consumed, FRAMES);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(r.eos, 1u);
    // Coded order: an anchor, then the B pictures before it; time stamps at 90 kHz and 30 fps.
    ASSERT_GE(r.types.size(), 4u);
    EXPECT_EQ(r.types[0], PIC_TYPE_IDR);
    EXPECT_EQ(r.types[1], PIC_TYPE_P);
    EXPECT_EQ(r.types[2], PIC_TYPE_B);
    EXPECT_EQ(r.pts[1] - r.pts[0], 3u * 3000u);
    EXPECT_EQ(r.pts[2] - r.pts[0], 3000u);
    testsupport::temp_dir dir("record");
    const std::string f = dir.path() + "/f.h264";
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    ASSERT_TRUE(fp);
    std::fwrite(r.bytes.data(), 1, r.bytes.size(), fp);
    std::fclose(fp);
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 '" + f + "'"),
              "320,240,30/1,300\n");
    const std::string pattern = hosttools::sh("ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 '" +
                                              f + "' | tr -d '\\n'");
    std::string want;
    for (int g = 0; g < 19; g++) want += "IBBPBBPBBPBBPBP";
    EXPECT_EQ(pattern.substr(0, want.size()), want);
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
