// The recorder's H.264 configuration and encode-start records reach the stream: a short
// recording by the DSP model from records the encoder-parameter rules filled, judged by ffprobe
// and by ffmpeg's trace of the parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/cmd_sys.h"
#include "dsp/iav_enc.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
#include "record_fixture.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "recorder/ext_track.h"
#include "recorder/rec_enc.h"
#include "recorder/rec_vpipe.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_bits.h"
#include "testsupport/temp_dir.h"

using namespace dsptest;

namespace {

class RecStream : public Record {
protected:
    // The DSP in ENCODE and one stream at w x h from the recorder's records.
    void begin_with(recording *r, UW w, UW h, UW main_w, UW main_h, UH aspect, UB m, UB n)
    {
        r_ = r;
        streams_ = 1;
        keep_ = 12;
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const int id = iavobj_create(64 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        id_ = UW(id);
        UB pre[PREPROC_REQ_SIZE] = {};
        put16(pre + 12, w);
        put16(pre + 14, h);
        put16(pre + PREPROC_REQ_VIN_FR, 30);
        ASSERT_GE(set_video_preproc(pre), 0);

        G_rec_video.display_aspect = aspect;
        G_rec_video.vui_switch = 1;
        rec_h264_config cfg{};
        rec_h264_default_config(&cfg);
        const rec_gop_setting gop = {0, m, n, n, 0};
        rec_set_gop(&gop, &cfg);
        cfg.average_bitrate = 2000000;
        cfg.driver_words[0] = 30;   // frame rate 30 / 1
        cfg.driver_words[1] = 1;
        cfg.field_enc = 1;
        cfg.vin_rate = 30;
        cfg.frame_rate = 30;
        cfg.iav_obj = id_;
        cfg.stream_count = 1;
        ASSERT_GE(set_video_encode_info(&cfg), 0);
        rec_h264_start st{};
        rec_start_record_default(&st);
        rec_movie_info mi{};
        rec_set_vui(&st, w, h, main_w, main_h, &cfg, &mi);
        st.stream_count = 1;
        r->start = start_video_encode(&st);
        iavobj_get(id_, &o_);
    }

    // Twelve pictures of a 16:9 recording at w x h (main window main_w x main_h) as a file.
    std::string clip(const testsupport::temp_dir &dir, const char *name, UW w, UW h, UW main_w, UW main_h, UB m, UB n)
    {
        hosttools::require({"ffprobe", "ffmpeg"});
        recording r;
        run([&] {
            ASSERT_NO_FATAL_FAILURE(begin_with(&r, w, h, main_w, main_h, 0x1009, m, n));
            take_until([&] { return r.consumed >= 12; });
            end();
        });
        EXPECT_GE(r.start, 0);
        EXPECT_GE(r.consumed, 12u);
        EXPECT_TRUE(soc::dsp_model_errors().empty());
        const std::string f = write_clip(dir, name, r.bytes);
        EXPECT_FALSE(f.empty());
        return f;
    }
};

// The SPS fields named by `fields` (a grep pattern) as "name value" lines of ffmpeg's trace.
std::string sps_fields(const std::string &f, const std::string &fields)
{
    return hosttools::sh("ffmpeg -v trace -i '" + f + "' -c copy -bsf:v trace_headers -f null - 2>&1 | grep -E '" +
                         fields + "' | sed -E 's/.*\\] +[0-9]+ +//' | awk '{print $1, $NF}' | sort -u");
}

TEST_F(RecStream, CroppingAndVuiOfTheRecordsAreInTheStream)
{
    testsupport::temp_dir dir("recstream");
    std::string f;
    ASSERT_NO_FATAL_FAILURE(f = clip(dir, "crop.h264", 1920, 1088, 1920, 1080, 1, 8));
    EXPECT_EQ(hosttools::sh("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                            "-of csv=p=0 '" + f + "'"),
              "1920,1080\n");
    const std::string trace = sps_fields(f, "frame_cropping_flag|frame_crop_bottom_offset|timing_info_present_flag|"
                                            "overscan_appropriate_flag|pic_height_in_map_units_minus1");
    for (const char *want : {"frame_cropping_flag 1", "frame_crop_bottom_offset 4",
                             "pic_height_in_map_units_minus1 67",   // 1088 coded
                             "timing_info_present_flag 1", "overscan_appropriate_flag 1"})
        EXPECT_NE(trace.find(want), std::string::npos) << want << "\n" << trace;
}

TEST_F(RecStream, TheSampleAspectRatioOfTheTableIsInTheStream)
{
    testsupport::temp_dir dir("recstream");
    std::string f;
    ASSERT_NO_FATAL_FAILURE(f = clip(dir, "sar.h264", 720, 480, 720, 480, 3, 15));
    EXPECT_EQ(hosttools::sh("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio,"
                            "display_aspect_ratio -of csv=p=0 '" + f + "'"),
              "720,480,32:27,16:9\n");
    const std::string trace = sps_fields(f, "aspect_ratio_idc|sar_width|sar_height|max_num_reorder_frames");
    // One picture reordered (M 3 without a B pyramid), as the VUI table chose.
    for (const char *want : {"aspect_ratio_idc 255", "sar_width 32", "sar_height 27", "max_num_reorder_frames 1"})
        EXPECT_NE(trace.find(want), std::string::npos) << want << "\n" << trace;
}

// The reordering a stream needs, from its own slice headers: each picture's order count (from
// pic_order_cnt_lsb as a decoder rebuilds it, reset at an IDR picture; with order count type 2
// the decoding order), and the largest number of pictures that come before one in decoding order
// and after it in output order.
int reordering_needed(const std::string &f)
{
    std::istringstream in(hosttools::sh(
        "ffmpeg -v trace -i '" + f + "' -c copy -bsf:v trace_headers -f null - 2>&1 | grep -E "
        "' (nal_unit_type|nal_ref_idc|first_mb_in_slice|pic_order_cnt_type|pic_order_cnt_lsb|"
        "log2_max_pic_order_cnt_lsb_minus4) ' | "
        "sed -E 's/.*\\] +[0-9]+ +//' | awk '{print $1, $NF}'"));
    std::vector<std::vector<long>> periods;   // order counts in decoding order, one list per IDR period
    long max_lsb = 16, prev_msb = 0, prev_lsb = 0, nal_type = 0, ref = 0, type = 0;
    bool first_slice = false;
    auto picture = [&](long poc) {
        if (nal_type == 5) periods.emplace_back(), prev_msb = prev_lsb = 0;
        if (periods.empty()) return false;   // no IDR picture first
        periods.back().push_back(poc);
        return true;
    };
    for (std::string name; in >> name;) {
        long v = 0;
        in >> v;
        if (name == "log2_max_pic_order_cnt_lsb_minus4") max_lsb = 1L << (v + 4);
        else if (name == "nal_unit_type") nal_type = v;
        else if (name == "nal_ref_idc") ref = v;
        else if (name == "pic_order_cnt_type") type = v;
        else if (name == "first_mb_in_slice") {
            first_slice = v == 0;
            if (first_slice && type == 2 && !picture(periods.empty() || nal_type == 5 ? 0 : long(periods.back().size())))
                return -1;
        } else if (name == "pic_order_cnt_lsb" && first_slice && type == 0) {
            if (nal_type == 5) prev_msb = prev_lsb = 0;
            long msb = prev_msb;
            if (v < prev_lsb && prev_lsb - v >= max_lsb / 2) msb += max_lsb;
            else if (v > prev_lsb && v - prev_lsb > max_lsb / 2) msb -= max_lsb;
            if (!picture(msb + v)) return -1;
            if (ref) prev_msb = msb, prev_lsb = v;
        }
    }
    int need = 0;
    for (const std::vector<long> &poc : periods)
        for (size_t i = 0; i < poc.size(); i++) {
            int later = 0;
            for (size_t j = 0; j < i; j++) later += poc[j] > poc[i];
            need = std::max(need, later);
        }
    return periods.empty() ? -1 : need;
}

// The reordering the encode-start record announces (1, from the tables) covers what the DSP
// model's stream needs, counted from its slice headers: one picture with B pictures (M 3), none
// without (M 1). The model's encoder writes the stream's own figure into the SPS (it leaves the
// record's field aside: 0 for M 1), which is exactly what the stream needs; ffprobe reads it, and
// ffmpeg never has to widen its reorder buffer while it decodes.
void expect_reordering(const std::string &f, int need)
{
    rec_h264_start st{};
    rec_start_record_default(&st);
    EXPECT_EQ(st.num_reorder_frames, 1);
    EXPECT_EQ(reordering_needed(f), need);
    EXPECT_LE(need, int(st.num_reorder_frames));
    const std::string n = std::to_string(need) + "\n";
    EXPECT_EQ(sps_fields(f, "max_num_reorder_frames"), "max_num_reorder_frames " + n);
    EXPECT_EQ(hosttools::sh("ffprobe -v error -select_streams v:0 -show_entries stream=has_b_frames -of csv=p=0 '" + f + "'"),
              n);
    EXPECT_EQ(hosttools::sh("ffmpeg -v warning -i '" + f + "' -f null - 2>&1 | grep -ci reorder"), "0\n");
}

TEST_F(RecStream, TheAnnouncedReorderingCoversTheStreamWithBPictures)
{
    testsupport::temp_dir dir("recstream");
    std::string f;
    ASSERT_NO_FATAL_FAILURE(f = clip(dir, "m3.h264", 720, 480, 720, 480, 3, 15));
    expect_reordering(f, 1);
}

TEST_F(RecStream, TheAnnouncedReorderingCoversTheStreamWithoutBPictures)
{
    testsupport::temp_dir dir("recstream");
    std::string f;
    ASSERT_NO_FATAL_FAILURE(f = clip(dir, "m1.h264", 720, 480, 720, 480, 1, 15));
    expect_reordering(f, 0);
}

// The video-paced external data track beside the DSP model's encoder: one data frame for each
// encoded picture, stamped with the encoder's presentation stamp (ticks of the 12.288 MHz audio
// clock, a thirtieth of it apart at 30 pictures a second), numbered from 1, with the frame word the callback
// was handed, and the end mark after the recording ended.
UW paced_calls;
UW paced_word;
void paced_source(ext_frame_rec *r)
{
    static UB text[8];
    paced_calls++;
    paced_word = r->frame;
    const int n = snprintf(reinterpret_cast<char *>(text), sizeof text, "V%04u", unsigned(paced_calls % 10000));
    r->data = text;
    r->size = UW(n);
}

TEST_F(RecStream, VideoPacedTrackWritesAFrameForEachPicture)
{
    recording r;
    struct held_frame {
        UW num, pts, size;
    };
    std::vector<held_frame> frames;
    UW pictures = 0;
    run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_with(&r, 320, 240, 320, 240, 0x1009, 1, 8));
        ASSERT_EQ(mq_mem_init(), 0);
        ext_reset();
        ASSERT_EQ(ext_init(), 0);
        ASSERT_EQ(ext_register(), 0);
        const int obj = iavobj_create(32 << 10, 256 * BITS_INFO_SIZE);
        ASSERT_GT(obj, 0);
        ASSERT_EQ(iavobj_set_ext_use_mode(UW(obj)), 0);
        paced_calls = 0;
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_VIDEO, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, UW(obj), 0), 0);
        const UW rate[3] = {15, 1, 0};   // an interval of half a picture time: every picture is due once
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_RATE, static_cast<UW>(reinterpret_cast<uintptr_t>(rate)), 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_EXT_ENC_CALLBACK,
                              static_cast<UW>(reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(paced_source))), 0),
                  0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        take_until([&] { return r.consumed >= 60; });
        pictures = r.consumed;
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_END, 0, 0), 0);
        end();
        const int n = check_avail_desc_info(UW(obj));
        for (int k = 1; k <= n; k++) {
            bits_info_t d{};
            if (iavobj_peek_frame_desc(UW(obj), UW(k), &d) == -1) break;
            frames.push_back({d.frame_num, d.pts, d.pic_size});
        }
    });
    ASSERT_GE(frames.size(), 50u);
    EXPECT_EQ(frames.back().size, EXT_SIZE_END);
    frames.pop_back();
    EXPECT_NEAR(double(frames.size()), double(pictures), 3.0);
    EXPECT_EQ(frames.size(), paced_calls);
    EXPECT_EQ(paced_word & 0xc0000000u, 0xc0000000u);   // the encoder's count with bits 31 and 30
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].num, i + 1) << i;
        EXPECT_EQ(frames[i].size, 5u) << i;
        if (i) {
            EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 12288000u / 30) << i;   // the model's audio clock
        }
    }
}

// A changed output while the DSP model encodes, with the re-init switch on: the pipeline set-up
// puts the DSP into timer mode (the command on the model's trace, the model's mode then timer
// mode), hands the resource mode over and leaves the pipe not busy; without the switch the same
// change sends no timer-mode command.
TEST_F(RecStream, PipelineReinitWhileEncodingEntersTimerMode)
{
    recording r;
    size_t timer_cmds_reinit = 0, timer_cmds_plain = 0;
    int mode_after = -1;
    run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_with(&r, 320, 240, 320, 240, 0x1009, 1, 8));
        take_until([&] { return r.consumed >= 10; });
        ASSERT_EQ(get_dsp_encode_op_mode(), VIDEO_MODE);
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        cfg.main_w = cfg.enc_w = 320;
        cfg.main_h = cfg.enc_h = 240;
        auto timer_cmds = [] {
            size_t n = 0;
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) n += t.code == dsp_layout_h264_enc_use_timer.code;
            return n;
        };
        // Without the re-init switch: the preview re-applied only.
        G_rec_vpipe = rec_vpipe_state{};
        G_rec_vpipe.preview_src = cfg.preview_src;
        G_rec_vpipe.output_changed = 1;
        soc::dsp_model_trace_clear();
        ASSERT_EQ(rec_setup_video_pipeline(1, &cfg), 0);
        timer_cmds_plain = timer_cmds();
        // With it: the re-init in timer mode.
        G_rec_vpipe.output_changed = 1;
        G_rec_vpipe.reinit = 1;
        soc::dsp_model_trace_clear();
        ASSERT_EQ(rec_setup_video_pipeline(1, &cfg), 0);
        timer_cmds_reinit = timer_cmds();
        mode_after = get_dsp_encode_op_mode();
        EXPECT_EQ(G_rec_vpipe.busy, 0);
        EXPECT_EQ(G_rec_vpipe.output_changed, 0);
        EXPECT_EQ(G_rec_vpipe.res.main_w, 320);
    });
    EXPECT_EQ(timer_cmds_plain, 0u);
    EXPECT_EQ(timer_cmds_reinit, 1u);
    EXPECT_EQ(mode_after, TIMER_MODE);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
