// The IAV layer against the DSP model: a recording into a small video object that wraps many
// times, consumed as the data-ready messages announce it; every announced frame is there, in
// order, with its bytes, and the stop ends the stream with one EOS.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/idsp_batch.h"
#include "soc/actions.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

class IavModel : public Vdsp {
protected:
    // The DSP in ENCODE with the IAV layer up and a video object of the given rings recording
    // (GOP N 10, IDR every second I), its data-ready messages going to q.
    void record(UW bits, UW descs, ID *q, UW *v, iav_obj *o);
    void fall_behind(bool stall, struct behind_result *r);
    // The DSP in ENCODE at a 320 x 240 input with the IAV layer up, the main quantisation slot
    // set (start, mod) and a picture object of the given rings.
    void jpeg_encode_up(UB q_start, UB q_mod, UW bits, UW descs, int *id)
    {
        soc::dsp_vin_set_format({320, 240, 30});
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        set_main_jpeg_qmatrix(q_start, q_mod);
        *id = iavobj_create(bits, descs);
        ASSERT_GT(*id, 0);
    }
};

dsp_cmd encoding_setup(const iav_obj &o, UB n, UW idr)
{
    dsp_cmd c{};
    dsp_wr32(c.b, CMD_H264_ENCODING_SETUP);
    c.b[ES_N] = n;
    dsp_wr32(c.b + ES_BITS_BASE, dsp_addr(o.bits_base));
    dsp_wr32(c.b + ES_BITS_LIMIT, dsp_addr(o.bits_limit));
    dsp_wr32(c.b + ES_INFO_BASE, dsp_addr(o.desc_base));
    dsp_wr32(c.b + ES_INFO_LIMIT, dsp_addr(o.desc_limit));
    dsp_wr32(c.b + ES_IDR_INTERVAL, idr);
    dsp_wr32(c.b + 8, 100000);   // average_bitrate: small pictures, so that a unit fits the small rings
    return c;
}

void IavModel::record(UW bits, UW descs, ID *q, UW *v, iav_obj *o)
{
    soc::dsp_vin_set_format({160, 96, 30});
    boot();
    ASSERT_TRUE(to_encode());
    writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);   // the moving scene, as the sensor's video-input layer turns it on
    dly_tsk(100);   // the command timer runs once the VDSP task has run
    ASSERT_EQ(iav_init(), 0);
    *q = mq_cre(64);
    const int id = iavobj_create(bits, descs * BITS_INFO_SIZE);
    ASSERT_GT(id, 0);
    *v = UW(id);
    ASSERT_EQ(set_iavobj_mode(VIDEO_ENCODE_ID, *v), 0);
    ASSERT_EQ(iavobj_set_frame_thresh(H(*q), *v, 3), 0);
    iav_set_stream_state(0, IAV_STRM_ENCODING);
    iavobj_get(*v, o);
    soc::dsp_model_codec_clear();
    const dsp_cmd setup = encoding_setup(*o, 10, 2);
    ASSERT_GE(dsp_post_cmd(0, &setup, 0), 0);
    dsp_cmd start{};
    dsp_wr32(start.b, CMD_H264_ENCODE);
    ASSERT_GE(dsp_post_cmd(0, &start, 0), 0);
}

// Byte i of a unit that may wrap in the bits ring.
UB unit_byte(const iav_obj &o, UW start, UW i)
{
    UW a = start + i;
    if (a > o.bits_limit) a = o.bits_base + (a - o.bits_limit - 1);
    return *reinterpret_cast<const UB *>(uintptr_t(a));
}

TEST_F(IavModel, ARecordingIsTakenInFrameByFrameAsTheCountersSayAndEndsWithOneEos)
{
    UW announced = 0, consumed = 0, bad_order = 0, bad_bytes = 0, bad_type = 0, eos = 0, end_notice = 0;
    uint64_t encoded = 0;
    int left = -1;
    go([&] {
        ID q = 0;
        UW v = 0;
        iav_obj o{};
        // 12 KB and 24 descriptors: the recording below wraps both rings many times.
        ASSERT_NO_FATAL_FAILURE(record(12 * 1024, 24, &q, &v, &o));

        UW expect = 1;
        auto consume = [&](UW n) {
            for (UW i = 0; i < n; i++) {
                bits_info_t d{};
                iavobj_peek_frame_desc(v, 1, &d);
                if (d.pic_size == 0) return;
                if (d.frame_num == BI_FRAME_NUM_EOS) {
                    eos++;
                } else {
                    bad_order += d.frame_num != expect;
                    const UW want = (expect - 1) % 20 == 0 ? PIC_TYPE_IDR : (expect - 1) % 10 == 0 ? PIC_TYPE_I : PIC_TYPE_P;
                    bad_type += d.pic_type != want;
                    expect++;
                    bad_bytes += unit_byte(o, d.start_addr, 0) != 0 || unit_byte(o, d.start_addr, 3) != 1 ||
                                 unit_byte(o, d.start_addr, 2) != 0;
                    consumed++;
                }
                iavobj_remove_frame(v);
            }
        };
        auto serve = [&] {
            UW id, p1, p2;
            while (mq_prcv_msg(q, &id, &p1, &p2) == 0) {
                if (id != VIDEO_DATA_READY) continue;
                if (p1 == IAV_NOTIFY_END) {
                    end_notice++;
                    consume(o.total_desc_count);
                } else {
                    announced += p1;
                    consume(p1);
                }
            }
        };
        for (int i = 0; i < 60; i++) {   // two seconds at 30 frames a second
            dly_tsk(33);
            serve();
        }
        dsp_cmd stop{};
        dsp_wr32(stop.b, CMD_ENCODING_STOP);
        ASSERT_GE(dsp_post_cmd(0, &stop, 0), 0);
        for (int i = 0; i < 10; i++) {
            dly_tsk(33);
            serve();
        }
        encoded = soc::dsp_model_codec().h264_pictures;
        left = check_avail_desc_info(v);
    });
    EXPECT_GT(encoded, 50u);
    EXPECT_EQ(consumed, encoded);
    EXPECT_LE(announced, consumed);
    EXPECT_EQ(bad_order, 0u);
    EXPECT_EQ(bad_type, 0u);
    EXPECT_EQ(bad_bytes, 0u);
    EXPECT_EQ(eos, 1u);
    EXPECT_EQ(end_notice, 1u);
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

struct behind_result {
    bool overlap = false;
    uint64_t stalled = 0, encoded = 0;
    int held = -1;
};

// Thirty frames into an 8-descriptor ring that nobody reads.
void IavModel::fall_behind(bool stall, behind_result *r)
{
    soc::dsp_model_faults().enc_stall = stall;
    go([&] {
        ID q = 0;
        UW v = 0;
        iav_obj o{};
        ASSERT_NO_FATAL_FAILURE(record(64 * 1024, 8, &q, &v, &o));
        dly_tsk(1000);
        r->held = check_avail_desc_info(v);
        r->stalled = soc::dsp_model_codec().stalled;
        r->encoded = soc::dsp_model_codec().h264_pictures;
    });
    r->overlap = log_has("video encode desc buffer overlap", 400);
}

TEST_F(IavModel, AConsumerThatFallsBehindIsOverwrittenAndTheOverlapReported)
{
    behind_result r;
    fall_behind(false, &r);
    EXPECT_TRUE(r.overlap);
    EXPECT_EQ(r.stalled, 0u);
    EXPECT_GT(r.encoded, 20u);   // about 30 frames, less the encoder's few pictures of delay
}

TEST_F(IavModel, WithTheStallFaultTheEncoderWaitsForTheConsumer)
{
    behind_result r;
    fall_behind(true, &r);
    EXPECT_FALSE(r.overlap);
    EXPECT_GT(r.stalled, 0u);
    EXPECT_EQ(r.held, 7);
    EXPECT_EQ(r.encoded, 7u);
}

TEST_F(IavModel, ADecodeFeedIsReadByTheDspAndItsBytesGoBackToTheProducer)
{
    UW announced = 0, decoded = 0;
    int after_first = -1, after_second = -1, space = -1;
    go([&] {
        base_init();
        ASSERT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
        ASSERT_EQ(boot_dsp(DSP_MODE_DECODE), 0);
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const ID q = mq_cre(32);
        const int id = iavobj_create(16 * 1024, 32 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        const UW v = UW(id);
        ASSERT_EQ(set_iavobj_mode(VIDEO_DECODE_ID, v), 0);
        ASSERT_EQ(iavobj_set_frame_thresh(H(q), v, 1), 0);
        auto feed = [&](UW n) {
            const UW at = iavobj_get_bitsbuffer_wp(v);
            std::memset(reinterpret_cast<void *>(uintptr_t(at)), 0x11, n);
            EXPECT_EQ(iavobj_update_bits_buffer_wp(v, n), 0);
            return at;
        };
        // The first feed starts the decoder, later ones update its FIFO.
        const UW start = feed(3000);
        dsp_cmd d{};
        dsp_wr32(d.b, CMD_H264_DECODE);
        dsp_wr32(d.b + DF_BITS_START, dsp_addr(start));
        dsp_wr32(d.b + DF_BITS_END, dsp_addr(iavobj_get_bitsbuffer_wp(v) - 1));
        dsp_wr32(d.b + DF_NUM_PICS, 3);
        ASSERT_GE(dsp_post_cmd(0, &d, 0), 0);
        dly_tsk(300);
        after_first = check_undecode_data_size(v);
        const UW more = feed(2000);
        ASSERT_EQ(iavobj_update_bits_buffer_frame(v, more, 2), 0);
        dly_tsk(300);
        after_second = check_undecode_data_size(v);
        space = iavobj_query_bits_spaceo(v);
        UW mid, p1, p2;
        while (mq_prcv_msg(q, &mid, &p1, &p2) == 0)
            if (mid == VIDEO_DATA_READY) announced += p1;
        decoded = UW(soc::dsp_model_codec().decoded);
    });
    EXPECT_EQ(after_first, 0);
    EXPECT_EQ(after_second, 0);
    EXPECT_EQ(space, 16 * 1024 - 4);   // all read: an empty ring again
    // The bytes hold no H.264 (no start code): read and given back, they make no picture. Real
    // streams fed back are decoded in dsp_record_tests.
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(announced, 0u);
    EXPECT_FALSE(log_has("iavobj rp check fail"));
}

TEST_F(IavModel, AStillCaptureGivesMainThumbnailAndScreennailJpegsAndAnEos)
{
    struct pic {
        UW type, size;
        std::vector<UB> bytes;
    };
    static std::vector<pic> pics;
    static UW eos_type, op_seen, idle_after;
    static int taken;
    pics.clear();
    go([this] {
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(2, 13, 16384 * 8, 32 * BITS_INFO_SIZE, &id));
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(id));
        setup[44] = 64, setup[46] = 48;   // screennail 64 x 48 (command offsets 48, 50)
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        iav_obj o{};
        iavobj_get(UW(id), &o);
        const UW info0 = UW(iavobj_get_desc_buffer_wp(UW(id)));
        UB cap[STILL_CAPTURE_REQ_SIZE] = {};
        put32(cap + 12, 320 | 240u << 16);   // main 320 x 240 (command offsets 16, 18)
        put32(cap + 20, 64 | 48u << 16);     // screennail
        ASSERT_GE(start_still_capture(cap), 0);
        for (int i = 0; i < 20 && get_dsp_encode_op_mode() != RJPEG_MODE; i++) dly_tsk(10);
        op_seen = UW(get_dsp_encode_op_mode());
        dly_tsk(300);
        idle_after = UW(get_dsp_encode_state());
        taken = check_avail_desc_info(UW(id));
        // The descriptors as the DSP wrote them, from the set-up's start.
        UW slot = info0;
        for (int i = 0; i < 4; i++, slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW ts = dsp_rd32(d + BI_TYPE_SIZE);
            if (i == 3) {
                eos_type = dsp_rd32(d + BI_FRAME_NUM);
                break;
            }
            pic p{ts & 7u, bi_pic_size(ts), {}};
            const UB *b = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(d + BI_START_ADDR))));
            p.bytes.assign(b, b + std::min<UW>(p.size, o.bits_limit + 1 - UW(uintptr_t(b))));
            pics.push_back(p);
        }
    });
    EXPECT_EQ(op_seen, UW(RJPEG_MODE));
    EXPECT_EQ(idle_after, UW(ENC_IDLE_STATE));
    ASSERT_EQ(pics.size(), 3u);
    const UW types[] = {PIC_TYPE_JPEG, PIC_TYPE_THUMB, PIC_TYPE_SCREEN};
    const char *sizes[] = {"320 x 240", "160 x 120", "64 x 48"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pics[i].type, types[i]);
        ASSERT_EQ(pics[i].bytes.size(), pics[i].size);
        EXPECT_EQ(testsupport::judge_jpeg(pics[i].bytes, sizes[i]), "");
    }
    EXPECT_EQ(eos_type, BI_FRAME_NUM_EOS);
    EXPECT_EQ(taken, 4);   // the message processing took in the three pictures and the EOS
}

// A still session ends with its picture object's end marker; a recording after it still ends
// with its own: the video stop takes in the video stream's end marker (the still's end is not
// counted as one of the video streams').
TEST_F(IavModel, ARecordingAfterAStillEndsWithItsOwnEos)
{
    static UW eos, end_notice, consumed;
    eos = end_notice = consumed = 0;
    go([this] {
        int pid = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(2, 13, 16384 * 8, 32 * BITS_INFO_SIZE, &pid));
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(pid));
        setup[44] = 64, setup[46] = 48;
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        UB cap[STILL_CAPTURE_REQ_SIZE] = {};
        put32(cap + 12, 320 | 240u << 16);
        put32(cap + 20, 64 | 48u << 16);
        ASSERT_GE(start_still_capture(cap), 0);
        dly_tsk(400);
        ASSERT_EQ(check_avail_desc_info(UW(pid)), 4) << "the still's pictures and its end taken in";
        // The recording on its own object.
        const ID q = mq_cre(64);
        const int vid = iavobj_create(64 * 1024, 64 * BITS_INFO_SIZE);
        ASSERT_GT(vid, 0);
        const UW v = UW(vid);
        ASSERT_EQ(set_iavobj_mode(VIDEO_ENCODE_ID, v), 0);
        ASSERT_EQ(iavobj_set_frame_thresh(H(q), v, 3), 0);
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        iav_obj o{};
        iavobj_get(v, &o);
        const dsp_cmd es = encoding_setup(o, 10, 2);
        ASSERT_GE(dsp_post_cmd(0, &es, 0), 0);
        dsp_cmd start{};
        dsp_wr32(start.b, CMD_H264_ENCODE);
        ASSERT_GE(dsp_post_cmd(0, &start, 0), 0);
        auto consume = [&](UW n) {
            for (UW i = 0; i < n; i++) {
                bits_info_t d{};
                iavobj_peek_frame_desc(v, 1, &d);
                if (d.pic_size == 0) return;
                if (d.frame_num == BI_FRAME_NUM_EOS)
                    eos++;
                else
                    consumed++;
                iavobj_remove_frame(v);
            }
        };
        auto serve = [&] {
            UW id, p1, p2;
            while (mq_prcv_msg(q, &id, &p1, &p2) == 0) {
                if (id != VIDEO_DATA_READY) continue;
                if (p1 == IAV_NOTIFY_END) {
                    end_notice++;
                    consume(o.total_desc_count);
                } else {
                    consume(p1);
                }
            }
        };
        for (int i = 0; i < 30; i++) {
            dly_tsk(33);
            serve();
        }
        dsp_cmd stop{};
        dsp_wr32(stop.b, CMD_ENCODING_STOP);
        ASSERT_GE(dsp_post_cmd(0, &stop, 0), 0);
        for (int i = 0; i < 10; i++) {
            dly_tsk(33);
            serve();
        }
    });
    EXPECT_GT(consumed, 10u);
    EXPECT_EQ(end_notice, 1u);
    EXPECT_EQ(eos, 1u) << "the recording's end marker";
}

TEST_F(IavModel, AnMjpegCaptureEncodesEveryFrameItsRateLetsThroughUntilTheStopAndItsEos)
{
    struct pic {
        UW num, type, pts, stream;
        std::vector<UB> bytes;
    };
    std::vector<pic> pics;
    UW op_seen = 0, idle_after = 0;
    go([&] {
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(4, 9, 16384 * 32, 64 * BITS_INFO_SIZE, &id));
        std::string said;
        ASSERT_EQ(soc::action_run("scene chart colour", said), "");
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(id));
        setup[29] = 1;   // is_mjpeg (command word 32, bit 8)
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        const UW info0 = UW(iavobj_get_desc_buffer_wp(UW(id)));
        UB mj[24] = {};
        mj[16] = 1, mj[17] = 2;   // M 1 of N 2: every other frame
        put32(mj + 20, 1);        // stream 1
        ASSERT_GE(start_mjpeg_capture(mj), 0);
        for (int i = 0; i < 20 && get_dsp_encode_op_mode() != MJPEG_MODE; i++) dly_tsk(10);
        op_seen = UW(get_dsp_encode_op_mode());
        dly_tsk(400);
        ASSERT_GE(stop_jpeg_encode(), 0);
        dly_tsk(100);
        idle_after = UW(get_dsp_encode_state());
        for (UW slot = info0;; slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW ts = dsp_rd32(d + BI_TYPE_SIZE);
            pic p{dsp_rd32(d + BI_FRAME_NUM), ts & 7u, dsp_rd32(d + BI_PTS), dsp_rd32(d + BI_STREAM) >> BI_STREAM_SHIFT, {}};
            if (p.num != BI_FRAME_NUM_EOS) {
                const UB *b = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(d + BI_START_ADDR))));
                p.bytes.assign(b, b + bi_pic_size(ts));
            }
            pics.push_back(p);
            if (p.num == BI_FRAME_NUM_EOS || pics.size() > 40) break;
        }
    });
    EXPECT_EQ(op_seen, UW(MJPEG_MODE));
    EXPECT_EQ(idle_after, UW(ENC_IDLE_STATE));
    ASSERT_GE(pics.size(), 5u);   // about 6 pictures in 400 ms, then the EOS
    EXPECT_LE(pics.size(), 9u);
    EXPECT_EQ(pics.back().num, BI_FRAME_NUM_EOS);
    EXPECT_EQ(pics.back().stream, 1u);
    for (size_t i = 0; i + 1 < pics.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pics[i].num, i + 1);
        EXPECT_EQ(pics[i].type, UW(PIC_TYPE_JPEG));
        EXPECT_EQ(pics[i].stream, 1u);
        if (i) {
            EXPECT_EQ(pics[i].pts - pics[i - 1].pts, 6000u);   // every other frame at 30 a second
        }
    }
    EXPECT_EQ(testsupport::judge_jpeg(pics[0].bytes, "320 x 240"), "");
    // The frames show the scene's colour chart in its colours.
    EXPECT_EQ(testsupport::judge_chart_colours(pics[0].bytes), "");
    EXPECT_EQ(testsupport::judge_chart_colours(pics[pics.size() - 2].bytes), "");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// An MJPEG stream beside a running H.264 stream in the video's own object (the movie layout with
// an MJPEG second stream): both streams' pictures share the rings, the second stream's counter
// counts the JPEGs, and the stop of both streams gives each its EOS. The JPEGs in a row are an
// MJPEG stream ffprobe reads at the input's size, the H.264 units a stream of as many frames.
TEST_F(IavModel, AnMjpegStreamBesideH264SharesTheVideoObjectAndEachStreamEndsWithItsEos)
{
    std::vector<UB> jpegs, h264;
    UW n_jpeg = 0, n_h264 = 0, sec_count = 0, idle_after = 0;
    std::vector<UW> eos_streams;
    go([&] {
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(4, 9, 16384 * 96, 256 * BITS_INFO_SIZE, &id));
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(id));
        setup[29] = 1;   // is_mjpeg
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        const UW info0 = UW(iavobj_get_desc_buffer_wp(UW(id)));
        UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
        put32(mj, 0xffffffffu);      // the DSP keeps its own FIFO positions
        put32(mj + 4, 0xffffffffu);
        put32(mj + 8, 1);            // from the first frame
        put32(mj + MJPEG_ENCODE_REQ_STREAM, 1);
        ASSERT_GE(start_h264_encode(UW(id), 320, 240, 1, 1000000, 30, false, mj), 0);
        EXPECT_EQ(get_stream_count(), 2);
        dly_tsk(1000);
        UB stop[2][8] = {};
        stop[0][6] = 2;
        stop[1][5] = 1;
        ASSERT_GE(stop_video_encode(stop), 0);
        dly_tsk(1000);
        idle_after = UW(get_dsp_encode_state());
        sec_count = get_total_encode_mjpeg_sec_cnt();
        iav_obj o{};
        iavobj_get(UW(id), &o);
        for (UW slot = info0; slot + BITS_INFO_SIZE - 1 <= o.desc_limit && eos_streams.size() < 2; slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW num = dsp_rd32(d + BI_FRAME_NUM), ts = dsp_rd32(d + BI_TYPE_SIZE);
            const UW stream = dsp_rd32(d + BI_STREAM) >> BI_STREAM_SHIFT;
            if (!num) break;
            if (num == BI_FRAME_NUM_EOS) {
                eos_streams.push_back(stream);
                continue;
            }
            const UB *b = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(d + BI_START_ADDR))));
            std::vector<UB> &to = stream == 1 ? jpegs : h264;
            (stream == 1 ? n_jpeg : n_h264)++;
            if (stream == 1) {
                EXPECT_EQ(ts & 7u, UW(PIC_TYPE_JPEG));
            }
            to.insert(to.end(), b, b + bi_pic_size(ts));
        }
    });
    EXPECT_EQ(idle_after, UW(ENC_IDLE_STATE));
    EXPECT_EQ(eos_streams, (std::vector<UW>{1, 0}));   // the stop takes stream 1 first
    EXPECT_GE(n_jpeg, 25u);   // one a frame over about a second
    EXPECT_EQ(sec_count, n_jpeg);
    EXPECT_GE(n_h264, 30u);
    EXPECT_EQ(n_h264 % 15, 0u);   // the H.264 stream ends on its GOP
    const auto mj = testsupport::judge_bytes(
        "ffprobe -v error -f mjpeg -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0", jpegs);
    EXPECT_EQ(mj.second, "mjpeg,320,240," + std::to_string(n_jpeg) + "\n");
    const auto hv = testsupport::judge_bytes(
        "ffprobe -v error -f h264 -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0", h264);
    EXPECT_EQ(hv.second, "h264," + std::to_string(n_h264) + "\n");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The movie's MJPEG second stream pauses with the H.264 encoder: at the pause both streams'
// end marks become pause marks, no JPEG is coded while paused, the resume of the H.264 stream
// takes the MJPEG one on in the same rings, and the stop then ends each with its EOS.
TEST_F(IavModel, AnMjpegStreamBesideH264PausesAndResumesWithIt)
{
    struct mark {
        UW stream, size;
        bool operator==(const mark &o) const { return stream == o.stream && size == o.size; }
    };
    std::vector<mark> marks;
    std::vector<UW> jpegs_between;   // stream 1's pictures before, between and after the marks
    UW sec_at_pause = 0, sec_after_pause = 0, sec_end = 0;
    int paused = -9, resumed = -9;
    go([&] {
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(4, 9, 16384 * 96, 256 * BITS_INFO_SIZE, &id));
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        UB setup[JPEG_ENC_REQ_SIZE] = {};
        put32(setup + IAV_JENC_REC_OBJ, UW(id));
        setup[29] = 1;   // is_mjpeg
        ASSERT_GE(set_jpeg_encode_info(setup, 0), 0);
        const UW info0 = UW(iavobj_get_desc_buffer_wp(UW(id)));
        UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
        put32(mj, 0xffffffffu);
        put32(mj + 4, 0xffffffffu);
        put32(mj + 8, 1);
        put32(mj + MJPEG_ENCODE_REQ_STREAM, 1);
        ASSERT_GE(start_h264_encode(UW(id), 320, 240, 1, 1000000, 30, false, mj), 0);
        dly_tsk(700);
        UB pause[2][8] = {};
        put32(pause[0], 1);   // pause at the end mark
        pause[0][6] = 2;
        pause[1][5] = 1;
        paused = pause_video_encode(pause);
        dly_tsk(700);   // the GOP's end, then nothing
        sec_at_pause = get_total_encode_mjpeg_sec_cnt();
        dly_tsk(500);
        sec_after_pause = get_total_encode_mjpeg_sec_cnt();
        UB resume[4] = {0, 0, 1, 0};
        resumed = resume_video_encode(resume);
        dly_tsk(700);
        UB stop[2][8] = {};
        stop[0][6] = 2;
        stop[1][5] = 1;
        ASSERT_GE(stop_video_encode(stop), 0);
        dly_tsk(1000);
        sec_end = get_total_encode_mjpeg_sec_cnt();
        iav_obj o{};
        iavobj_get(UW(id), &o);
        jpegs_between.push_back(0);
        for (UW slot = info0; slot + BITS_INFO_SIZE - 1 <= o.desc_limit; slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW num = dsp_rd32(d + BI_FRAME_NUM), size = bi_pic_size(dsp_rd32(d + BI_TYPE_SIZE));
            const UW stream = dsp_rd32(d + BI_STREAM) >> BI_STREAM_SHIFT;
            if (!num && size != BI_SIZE_PAUSE) break;   // (a pause marker carries no number)
            if (size == BI_SIZE_EOS || size == BI_SIZE_PAUSE) {
                marks.push_back({stream, size});
                if (stream == 1) jpegs_between.push_back(0);
            } else if (stream == 1) {
                jpegs_between.back()++;
            }
        }
    });
    EXPECT_GE(paused, 0);
    EXPECT_GE(resumed, 0);
    EXPECT_EQ(sec_after_pause, sec_at_pause) << "no JPEG while paused";
    EXPECT_GT(sec_end, sec_at_pause);
    EXPECT_EQ(marks, (std::vector<mark>{{0, BI_SIZE_PAUSE}, {1, BI_SIZE_PAUSE}, {1, BI_SIZE_EOS}, {0, BI_SIZE_EOS}}));
    ASSERT_EQ(jpegs_between.size(), 3u);
    EXPECT_GE(jpegs_between[0], 20u);
    EXPECT_GE(jpegs_between[1], 15u) << "the MJPEG stream goes on after the resume";
    EXPECT_EQ(jpegs_between[2], 0u);
    EXPECT_EQ(jpegs_between[0] + jpegs_between[1], sec_end);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// A photo asked for with the encoder's start (the still-in-recording word): the model codes the
// input's picture of an early frame as the main picture, the thumbnail and the screennail of the
// request's sizes into the video's own rings, one descriptor each (types 5, 6, 7 on stream 0)
// between the H.264 pictures, the encoder going on as before; the message's counters count them.
// Each JPEG is whole at its size (jpeginfo, djpeg), and each is the recording's first picture:
// at 32 x 24 box means its PSNR against the first H.264 frame is at least 26 dB (about 29 in the
// run; a picture coded with the input's chroma planes taken as interleaved scores about 24).
TEST_F(IavModel, APhotoAskedForWithTheEncoderStartIsCodedIntoTheVideoRingsBesideH264)
{
    std::vector<UB> h264;
    std::vector<std::pair<UW, std::vector<UB>>> jpegs;   // type, bytes
    UW h264_before_photo = 0, n_h264 = 0, eos = 0, jpeg_cnt = 0, state_after = 0;
    std::vector<UW> photo_streams;
    int started = -9;
    go([&] {
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(jpeg_encode_up(4, 9, 16384 * 96, 256 * BITS_INFO_SIZE, &id));
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        UB req[40] = {};
        put16(req + 0, 320);   // main_jpg_w, main_jpg_h
        put16(req + 2, 240);
        put16(req + 4, 320);   // encode_w, encode_h
        put16(req + 6, 240);
        put32(req + 24, 1);    // is_screennail_ena
        put16(req + 28, 160);  // screen_jpg_w, screen_jpg_h
        put16(req + 30, 120);
        put16(req + 36, 96);   // thumbnail_w, thumbnail_h
        put16(req + 38, 72);
        started = start_h264_encode(UW(id), 320, 240, 1, 1000000, 30, false, nullptr, req);
        dly_tsk(600);
        jpeg_cnt = get_total_encode_jpeg_cnt();
        UB stop[8] = {};
        stop[6] = 1;   // one stream: the photos share the video's rings
        ASSERT_GE(stop_video_encode(stop), 0);
        dly_tsk(1000);
        state_after = UW(get_dsp_encode_state());
        iav_obj o{};
        iavobj_get(UW(id), &o);
        for (UW slot = o.desc_base; slot + BITS_INFO_SIZE - 1 <= o.desc_limit; slot += BITS_INFO_SIZE) {
            const UB *d = reinterpret_cast<const UB *>(uintptr_t(slot));
            const UW num = dsp_rd32(d + BI_FRAME_NUM), ts = dsp_rd32(d + BI_TYPE_SIZE);
            if (!num) break;
            if (num == BI_FRAME_NUM_EOS) {
                eos++;
                continue;
            }
            const UB *b = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(d + BI_START_ADDR))));
            const UW type = ts & 7u;
            if (type >= PIC_TYPE_JPEG) {
                if (jpegs.empty()) h264_before_photo = n_h264;
                jpegs.push_back({type, std::vector<UB>(b, b + bi_pic_size(ts))});
                photo_streams.push_back(dsp_rd32(d + BI_STREAM) >> BI_STREAM_SHIFT);
            } else {
                n_h264++;
                h264.insert(h264.end(), b, b + bi_pic_size(ts));
            }
        }
    });
    EXPECT_GE(started, 0);
    EXPECT_EQ(state_after, UW(ENC_IDLE_STATE));
    EXPECT_EQ(eos, 1u);
    EXPECT_EQ(jpeg_cnt, 2u);   // the main picture and the thumbnail, as the counter's getter adds them
    ASSERT_EQ(jpegs.size(), 3u);
    EXPECT_EQ(photo_streams, (std::vector<UW>{0, 0, 0}));
    EXPECT_LE(h264_before_photo, 2u) << "the photo is of the recording's first frames";
    EXPECT_GE(n_h264, 15u);
    EXPECT_EQ(n_h264 % 15, 0u);   // the H.264 stream goes on and ends on its GOP
    const UW types[3] = {PIC_TYPE_JPEG, PIC_TYPE_THUMB, PIC_TYPE_SCREEN};
    const char *sizes[3] = {"320 x 240", "96 x 72", "160 x 120"};
    testsupport::temp_dir tmp("iav-piv-");
    std::ofstream(tmp.path() + "/video.h264", std::ios::binary).write(reinterpret_cast<const char *>(h264.data()), long(h264.size()));
    for (UW i = 0; i < 3 && i < jpegs.size(); i++) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(jpegs[i].first, types[i]);
        EXPECT_EQ(testsupport::judge_jpeg(jpegs[i].second, sizes[i]), "");
        const std::string jpg = tmp.path() + "/p" + std::to_string(i) + ".jpg";
        std::ofstream(jpg, std::ios::binary).write(reinterpret_cast<const char *>(jpegs[i].second.data()), long(jpegs[i].second.size()));
        // Both at 32 x 24 box means: the comparison weighs the picture's colours and layout, not
        // how each coder and scaler kept the scene's fine stripes.
        const auto psnr = testsupport::tool_output("ffmpeg -v info -nostats -i '" + jpg + "' -f h264 -i '" + tmp.path() +
                                                       "/video.h264' -lavfi '[0]scale=32:24:flags=area[p];[1]select=eq(n\\,0),"
                                                       "scale=32:24:flags=area[f];[p][f]psnr' -f null - 2>&1 | grep -o 'average:[0-9.]*'");
        ASSERT_EQ(psnr.second.rfind("average:", 0), 0u) << psnr.second;
        EXPECT_GE(std::stod(psnr.second.substr(8)), 26.0) << psnr.second;
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
