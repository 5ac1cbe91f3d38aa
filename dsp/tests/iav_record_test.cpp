// Recordings through the IAV video encode API against the DSP model: pre-processing, encoder
// set-up and start, the frames taken from the descriptors as a consumer takes them, pause and
// resume, the stop; the bytes of the descriptors as a .h264 file, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp_state.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

constexpr UW ENC_W = 320, ENC_H = 240, FRAMES = 300;

// What the consumer took.
struct recording {
    std::vector<UB> bytes;          // the first coded pictures (Record::keep_)
    std::vector<UB> types;          // every picture's descriptor type, in coded order
    std::vector<UW> pts;
    std::vector<UW> sizes;          // of the pictures in `bytes`
    UW consumed = 0, eos = 0, pauses = 0, bad_num = 0;
    int start = -1, stop = -1, pause = -2, resume = -2;
};

class Record : public Vdsp {
protected:
    UW id_ = 0, streams_ = 1, keep_ = FRAMES;   // keep_: coded pictures kept per stream
    iav_obj o_{};
    recording *r_ = nullptr;   // one per stream

    // The DSP in ENCODE and a recording of `streams` streams (M 3, N 15, 1 Mbit/s, 30/1) started;
    // stream 0 at ENC_W x ENC_H, the others at the input's size.
    void begin(recording *r, UW streams = 1)
    {
        r_ = r;
        streams_ = streams;
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const int id = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        id_ = UW(id);
        r->start = start_h264_encode(id_, ENC_W, ENC_H, streams);
        iavobj_get(id_, &o_);
    }

    UB unit_byte(UW a, UW i) const
    {
        a += i;
        if (a > o_.bits_limit) a = o_.bits_base + (a - o_.bits_limit - 1);
        return *reinterpret_cast<const UB *>(uintptr_t(a));
    }

    // Every descriptor there is, taken as a consumer takes it.
    void consume()
    {
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(id_, 1, &d);
            if (d.pic_size == 0) return;
            const UW s = (d.stream_word >> 6) & 3;
            if (s >= streams_) {
                ADD_FAILURE() << "a descriptor of stream " << s;
                iavobj_remove_frame(id_);
                continue;
            }
            recording &rec = r_[s];
            if (d.frame_num == BI_FRAME_NUM_EOS) {
                rec.eos++;
            } else if (d.pic_size == BI_SIZE_PAUSE) {
                rec.pauses++;
            } else {
                rec.consumed++;
                rec.bad_num += d.frame_num != rec.consumed;
                rec.types.push_back(d.pic_type);
                rec.pts.push_back(d.pts);
                if (rec.consumed <= keep_) rec.sizes.push_back(d.pic_size);
                if (rec.consumed <= keep_)
                    for (UW i = 0; i < d.pic_size; i++) rec.bytes.push_back(unit_byte(d.start_addr, i));
            }
            iavobj_remove_frame(id_);
        }
    }

    // Frames taken until `until` holds (or about a minute of virtual time).
    void take_until(const std::function<bool()> &until)
    {
        for (int i = 0; i < 2000 && !until(); i++) {
            dly_tsk(33);
            consume();
        }
    }

    // Every stream stopped in one call; frames taken until each stream's EOS.
    void end()
    {
        UB stop[3][8] = {};
        for (UW i = 0; i < streams_; i++) {
            put32(stop[i], 1);
            stop[i][5] = UB(i);
        }
        stop[0][6] = UB(streams_);
        r_->stop = stop_video_encode(stop);
        take_until([&] {
            for (UW i = 0; i < streams_; i++)
                if (r_[i].eos == 0) return false;
            return true;
        });
    }

    // The scenario as the board's only task, with more virtual time than the usual bound.
    void run(std::function<void()> body) { run_encoding(std::move(body), 60000); }
};

TEST_F(Record, ThreeHundredFramesThroughTheEncodeApiMakeTheConfiguredStream)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    recording r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= FRAMES; });
        end();
    }));
    EXPECT_GE(r.start, 0);
    EXPECT_GE(r.stop, 0);
    ASSERT_GE(r.consumed, FRAMES);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(r.eos, 1u);
    // Coded order: an anchor, then the B pictures before it; time stamps at 90 kHz and 30 fps.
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

TEST_F(Record, APauseEndsTheStreamWithAMarkerAndTheResumeStartsAgainWithAnIdr)
{
    recording r;
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 40; });
        UB pause[8] = {};
        put32(pause, 1);
        pause[6] = 1;
        r.pause = pause_video_encode(pause);
        take_until([&] { return r.pauses != 0 && iav_get_stream_state(0) == IAV_STRM_PAUSED; });
        before = r.types.size();
        UB resume[4] = {0, 0, 1, 0};
        r.resume = resume_video_encode(resume);
        take_until([&] { return r.types.size() >= before + 20; });
        end();
    }));
    EXPECT_GE(r.pause, 0);
    EXPECT_GE(r.resume, 0);
    EXPECT_EQ(r.pauses, 1u);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);   // the resumed pictures go on counting
    ASSERT_GT(r.types.size(), before);
    EXPECT_EQ(r.types[before], PIC_TYPE_IDR);
}

// Two streams share the object's rings: each stream's pictures, told apart by the descriptors'
// stream id, make a stream of its own size with its own frame numbers and its own EOS.
TEST_F(Record, TwoStreamsSharingTheObjectEachMakeTheirOwnStream)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    constexpr UW N = 60;
    recording r[2];
    keep_ = N;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(r, 2));
        take_until([&] { return r[0].consumed >= N && r[1].consumed >= N; });
        end();
    }));
    testsupport::temp_dir dir("record2");
    const char *const want[2] = {"320,240,30/1,60\n", "640,360,30/1,60\n"};
    for (UW s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        EXPECT_GE(r[s].consumed, N);
        EXPECT_EQ(r[s].bad_num, 0u);   // each stream counts its own pictures from 1
        EXPECT_EQ(r[s].eos, 1u);
        ASSERT_FALSE(r[s].types.empty());
        EXPECT_EQ(r[s].types[0], PIC_TYPE_IDR);
        // The first N coded pictures: four whole closed GOPs.
        const std::string f = dir.path() + "/s" + std::to_string(s) + ".h264";
        std::FILE *fp = std::fopen(f.c_str(), "wb");
        ASSERT_TRUE(fp);
        std::fwrite(r[s].bytes.data(), 1, r[s].bytes.size(), fp);
        std::fclose(fp);
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + f + "'"),
                  want[s]);
        EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The model's frames (its VDSP interrupts) during `span` ms from just after one of them.
UW frames_in(UW span)
{
    const uint64_t f0 = soc::dsp_model_state().frames;
    for (int i = 0; i < 1000 && soc::dsp_model_state().frames == f0; i++) dly_tsk(1);
    const uint64_t f1 = soc::dsp_model_state().frames;
    dly_tsk(span);
    return UW(soc::dsp_model_state().frames - f1);
}

// After a recording, timer mode runs the DSP's frames at the timer's pace, without pictures:
// 33 ms shifted right by the scaler, then the interval's ticks of the 12.288 MHz clock.
TEST_F(Record, TimerModeRunsTheFramesAtTheTimersPace)
{
    recording r;
    int timer = -2, interval = -2, nowait = -2;
    UW op = 0, at30 = 0, at16 = 0, at4 = 0, waited = ~0u;
    UW after_eos = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 30; });
        at30 = frames_in(330);   // the input's 30 fps: 33.3 ms
        end();   // the recording ends first, as before any mode change
        const UW pictures = r.consumed;
        UB rec[16] = {};
        rec[0] = 1;   // timer_scaler: 33 >> 1 = 16 ms
        timer = set_video_timer_mode(rec);
        op = UW(get_dsp_encode_op_mode());
        dly_tsk(40);   // the new period from the next frame on
        at16 = frames_in(160);
        interval = set_timer_mode_interval(3);   // 49152 ticks: 4 ms
        dly_tsk(40);
        at4 = frames_in(40);
        consume();
        after_eos = r.consumed - pictures;
        // Already in timer mode, without waiting: answered at once.
        const UW t0 = ms();
        rec[11] = 1;
        rec[12] = 1;
        nowait = set_video_timer_mode(rec);
        waited = ms() - t0;
    }));
    EXPECT_GE(timer, 0);
    EXPECT_EQ(op, UW(TIMER_MODE));
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(after_eos, 0u);   // no pictures in timer mode
    EXPECT_EQ(at30, 9u);   // 330 ms at 33.3 ms
    EXPECT_EQ(at16, 10u);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(at4, 10u);
    EXPECT_GE(nowait, 0);
    EXPECT_EQ(waited, 0u);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The private time-stamp NAL the demuxers put before each key picture: duration d and time
// scale s (90 kHz here), the time t at 90 kHz cut to 31 bits, M 3 and N 15.
void put_pts_nal(std::vector<UB> &b, UW t)
{
    const UW d = 3000, s = 90000;
    const UB n[22] = {0, 0, 0, 1, 0x7a, 1, 1, UB(d >> 26 & 0x3f), UB(d >> 18), UB((d >> 16 & 3) << 6 | 0x20 | (d >> 11 & 0x1f)),
                      UB(d >> 3), UB((d & 7) << 5 | 0x10 | (s >> 28 & 0xf)), UB(s >> 20), UB((s >> 16 & 0xf) << 4 | 8 | (s >> 13 & 7)),
                      UB(s >> 5), UB((s & 0x1f) << 3 | 4 | (t >> 30 & 1)), UB(t >> 22), UB((t >> 16 & 0x3f) << 2 | 2 | (t >> 15 & 1)),
                      UB(t >> 7), UB((t & 0x7f) << 1 | 1), 3, 15 << 4};
    b.insert(b.end(), n, n + sizeof n);
}

TEST_F(Record, ARecordedStreamFedBackThroughTheDecodeApiIsDecodedPictureByPicture)
{
    constexpr UW PICS = 45;   // three GOPs
    recording r;
    static UW decoded, latest, state, rp, wp, errors;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= PICS; });
        end();
        // To DECODE the way the mode switch does it.
        ASSERT_GE(switch_mode(DSP_OP_DECODE, DSP_MODE_DECODE), 0);
        dly_tsk(200);
        ASSERT_EQ(get_dsp_operation_mode(), DSP_MODE_DECODE);
        const int id = iavobj_create(64 * 16384, 64 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        const UW v = UW(id);
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        put32(setup + IAV_DEC_SETUP_REC_OBJ, v);
        ASSERT_GE(set_video_decode_info(setup), 0);
        UB dec[32] = {};
        ASSERT_GE(start_video_decode(dec), 0);
        // Each picture into the ring, a key picture after its time-stamp NAL, 15 pictures a feed;
        // the stream ends with an end-of-sequence NAL.
        UW off = 0, feed_start = 0;
        for (UW i = 0; i < PICS; i++) {
            std::vector<UB> b;
            if (r.types[i] == PIC_TYPE_IDR || r.types[i] == PIC_TYPE_I) put_pts_nal(b, r.pts[i]);
            b.insert(b.end(), r.bytes.begin() + off, r.bytes.begin() + off + r.sizes[i]);
            off += r.sizes[i];
            if (i == PICS - 1) b.insert(b.end(), {0, 0, 0, 1, 0x0a});
            const UW at = iavobj_get_bitsbuffer_wp(v);
            if (i % 15 == 0) feed_start = at;
            std::memcpy(reinterpret_cast<void *>(uintptr_t(at)), b.data(), b.size());
            ASSERT_EQ(iavobj_update_bits_buffer_wp(v, UW(b.size())), 0);
            if (i % 15 == 14) {
                ASSERT_EQ(iavobj_update_bits_buffer_frame(v, feed_start, 15), 0);
                dly_tsk(100);
            }
        }
        dly_tsk(3000);
        decoded = UW(get_decode_pic_number());
        latest = get_decode_latest_pts_nolock();
        state = UW(get_dsp_decode_state());
        errors = get_decode_error_count();
        rp = UW(check_undecode_data_size(v));
        wp = 0;
    }));
    ASSERT_GE(r.pts.size(), PICS);
    UW last = 0;
    for (UW i = 0; i < PICS; i++) last = std::max(last, r.pts[i]);
    EXPECT_EQ(decoded, PICS);
    EXPECT_EQ(latest, last);
    EXPECT_EQ(state, DEC_ST_RUN);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(rp, wp);   // every byte fed taken in (nothing left undecoded)
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
