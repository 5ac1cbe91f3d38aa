// The DSP message processing over messages written into the ring by hand, as the DSP writes
// them: counter deltas into the take-in, counter restarts, the merging of data-ready messages,
// EOS collection at stop and at pause, capture on decode and the decode error repeat; and the
// getters' answers by mode.
#include <gtest/gtest.h>

#include <vector>

#include <arch/cache.h>
#include <arch/mmu.h>

#include "dsp/iav_status.h"
#include "soc/cache.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

// The fields are filled by position, so their order matters: enc_msg{4, 0, ENC_OP_VIDEO,
// ENC_ST_IDLE} is an H.264 total of 4 with the encoder idle. The counters are running totals, not
// increments; the code under test works out the difference between messages.
struct enc_msg {
    UW h264 = 0, mjpeg = 0;
    UW op = ENC_OP_VIDEO;
    UW state = ENC_ST_BUSY;
    UW pts = 0;
    UW prev_y = 0, prev_uv = 0, prev_pitch = 0;   // DSP addresses
};

// As with enc_msg, the state comes first, so dec_msg{DEC_ST_IDLE} changes nothing else. Since the
// counters are totals, a test can keep one dec_msg, raise a field and post it again; the fields
// left alone then show no change.
struct dec_msg {
    UW state = DEC_ST_RUN;
    UW fifo = 0;   // DSP address of the next byte read
    UW decoded = 0, jpeg_frames = 0, err = 0, err_count = 0;
    UW jpeg_size = 0, thumb = 0, screen = 0;
    UW rescale_pitch = 0xffffffffu;   // no rescaled picture
    UW pts = 0;
};

class IavMsg : public Iav {
protected:
    // Messages posted so far. It picks the ring slot and numbers the message, so both post()
    // overloads must take their slots from next_slot().
    UW tc = 0;

    // Slot and time code advance together: the first message goes into slot 0 with time code 1,
    // and after DSP_MSG_SLOTS messages slot 0 is used again.
    UB *next_slot()
    {
        UB *m = mem().ring + (tc % DSP_MSG_SLOTS) * DSP_MSG_SLOT_SIZE;
        // A slot is reused once the ring has gone round, so fields that post() does not write must
        // be zeroed or they would hold values of an earlier message.
        std::memset(m, 0, DSP_MSG_SLOT_SIZE);
        dsp_wr32(m + DSP_MSG_TIMECODE, ++tc);
        return m;
    }

    // Fills the slot completely before the processing call, which runs in the caller's task. A
    // test can therefore read the effects as soon as post() returns.
    void post(const enc_msg &e)
    {
        UB *m = next_slot();
        dsp_wr32(m + DSP_MSG_OP_MODE, DSP_OP_ENCODE);
        dsp_wr32(m + EM_TOTAL_H264, e.h264);
        dsp_wr32(m + EM_TOTAL_MJPEG, e.mjpeg);
        dsp_wr32(m + EM_ENC_OP_MODE, e.op);
        // The state is a single byte in the message, unlike the 32-bit fields around it; a 32-bit
        // store here would also overwrite the three bytes after it.
        m[EM_ENC_STATE] = UB(e.state);
        dsp_wr32(m + EM_PTS_VAL, e.pts);
        dsp_wr32(m + EM_PREV_Y, e.prev_y);
        dsp_wr32(m + EM_PREV_UV, e.prev_uv);
        dsp_wr32(m + EM_PREV_PITCH, e.prev_pitch);
        iav_process_dsp_msg();
    }

    void post(const dec_msg &d)
    {
        UB *m = next_slot();
        dsp_wr32(m + DSP_MSG_OP_MODE, DSP_OP_DECODE);
        m[DM_STATE] = UB(d.state);
        dsp_wr32(m + DM_H264_BITS_FIFO, d.fifo);
        dsp_wr32(m + DM_DECODED_PICS, d.decoded);
        dsp_wr32(m + DM_JPEG_FRAMES, d.jpeg_frames);
        dsp_wr32(m + DM_ERROR_STATUS, d.err);
        dsp_wr32(m + DM_ERROR_COUNT, d.err_count);
        dsp_wr32(m + DM_JPEG_BITS_FIFO, d.jpeg_size);
        dsp_wr32(m + DM_THUMB_SIZE, d.thumb);
        dsp_wr32(m + DM_SCREEN_SIZE, d.screen);
        dsp_wr32(m + DM_RESCALE_PITCH, d.rescale_pitch);
        dsp_wr32(m + DM_LATEST_PTS, d.pts);
        iav_process_dsp_msg();
    }

    // The messages waiting in a queue: (id, param1) pairs, taken out.
    static std::vector<std::pair<UW, UW>> drain(ID q)
    {
        // The receive polls rather than waits, so an empty queue ends the loop at once and gives
        // an empty vector. The second parameter is dropped.
        std::vector<std::pair<UW, UW>> v;
        UW id, p1, p2;
        while (mq_prcv_msg(q, &id, &p1, &p2) == 0) v.push_back({id, p1});
        return v;
    }

    // n DSP-written frames of stream s after the write pointer (k slots on), numbered from fno.
    static void frames(UW v, UW k, UW n, UW fno, UW size = 100, UW stream = 0)
    {
        // The start address comes from the frame number, modulo 2048, so it stays in the first
        // 2048 bytes above the base: frame 21 of size 100 starts at 2100 % 2048 = 52. Frames may
        // overlap, which does no harm as these tests look at descriptors and not at picture bytes.
        const iav_obj o = rec(v);
        for (UW i = 0; i < n; i++) dsp_desc(v, k + i, fno + i, o.bits_base + (fno + i) * size % 2048, size, stream);
    }
};

TEST_F(IavMsg, CounterDeltasTakeInExactlyThatManyDescriptorsAndARestartIsNeverNegative)
{
    // The start values are ones the checks reject. A failed ASSERT inside the lambda leaves the
    // lambda alone, and the checks after go() still run, so a value never filled in has to show up
    // as a failure.
    int after3 = -1, after_reset = -1, after2 = -1;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        const UW v = make(VIDEO_ENCODE_ID, 4096, 16);
        frames(v, 0, 8, 1);   // more written than the message reports
        // A total of 0 comes first so that the next total, 3, is a growth of exactly 3.
        post(enc_msg{0, 0, ENC_OP_VIDEO, ENC_ST_BUSY});
        post(enc_msg{3});
        after3 = check_avail_desc_info(v);
        post(enc_msg{0});   // the counter went back: nothing taken, nothing negative
        after_reset = check_avail_desc_info(v);
        // Counted from the restart at 0, this total adds 2 to the 3 already held. Measured against
        // the old total of 3 it would be 2 - 3, which wraps to a huge number in unsigned
        // arithmetic.
        post(enc_msg{2});
        after2 = check_avail_desc_info(v);
    });
    EXPECT_EQ(after3, 3);
    EXPECT_EQ(after_reset, 3);
    EXPECT_EQ(after2, 5);
}

TEST_F(IavMsg, VideoDataReadyMergesUpToOneSecondOfFramesThenQueuesAnother)
{
    std::vector<std::pair<UW, UW>> got;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        const ID q = mq_cre(8);
        const UW v = make(VIDEO_ENCODE_ID, 65536, 128);
        iav_set_frame_rate_code(1);   // 30 frames a second
        // With a threshold of 10, each of the five messages below brings just enough new frames
        // for a notification.
        iavobj_set_frame_thresh(H(q), v, 10);
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        frames(v, 0, 50, 1);
        post(enc_msg{0});
        // Takes the start message out, so that what is drained at the end is data-ready messages
        // alone.
        drain(q);   // VIDEO_ENC_START
        // The unread message grows from 10 to 20 to 30, which is one second at this frame rate.
        // The fourth batch does not fit in it and starts a second message, which the fifth raises
        // to 20.
        for (UW n = 10; n <= 50; n += 10) post(enc_msg{n});   // nobody reads meanwhile
        got = drain(q);
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(VIDEO_DATA_READY, UW(30)));
    EXPECT_EQ(got[1], std::make_pair(VIDEO_DATA_READY, UW(20)));
}

TEST_F(IavMsg, AFullQueueKeepsTheCountForTheNextMessage)
{
    std::vector<std::pair<UW, UW>> got;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        // A queue of one entry, so a single foreign message is enough to make the notification
        // fail.
        const ID q = mq_cre(1);
        const UW v = make(VIDEO_ENCODE_ID, 65536, 64);
        iavobj_set_frame_thresh(H(q), v, 5);
        frames(v, 0, 20, 1);
        post(enc_msg{0});
        ASSERT_EQ(mq_psnd_msg(q, 0x1234, 0, 0), 0);   // the queue is full of something else
        // Five frames reach the threshold, but the send finds no room. The count of 5 has to
        // survive for the next message.
        post(enc_msg{5});
        drain(q);
        // Five more frames arrive with the queue free again; the message must say 10, the 5 held
        // back plus the 5 new ones.
        post(enc_msg{10});
        got = drain(q);
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(VIDEO_DATA_READY, UW(10)));
}

TEST_F(IavMsg, StopCollectsOneEosPerStreamAndAPausedStreamsEosBecomesAMarker)
{
    int stop_avail = -1, pause_avail = -1;
    // marker_fno starts at 9 because the expected frame number is 0, which an untouched zero would
    // match by accident.
    UW eos_seen = 0, marker = 0, marker_fno = 9;
    UB st0 = 0;
    std::vector<std::pair<UW, UW>> stop_msgs;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        const ID q = mq_cre(8);
        const UW v = make(VIDEO_ENCODE_ID, 65536, 64);
        // Far above the number of frames written here, so frame counts alone never reach the
        // threshold and the last message at the stop is the end notification.
        iavobj_set_frame_thresh(H(q), v, 100);
        iav_set_stream_count(2);
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        iav_set_stream_state(1, IAV_STRM_ENCODING);
        // Two frames of each stream, then one EOS per stream, as the DSP ends a recording.
        frames(v, 0, 2, 1, 100, 0);
        frames(v, 2, 2, 1, 100, 1);
        // An EOS is an ordinary descriptor with special values for number, address and size.
        // dsp_desc returns where it was written, so the test can look at the same descriptor after
        // processing.
        const UW e0 = dsp_desc(v, 4, BI_FRAME_NUM_EOS, 0xffffffffu, BI_SIZE_EOS, 0);
        const UW e1 = dsp_desc(v, 5, BI_FRAME_NUM_EOS, 0xffffffffu, BI_SIZE_EOS, 1);
        post(enc_msg{0});
        drain(q);
        post(enc_msg{4});
        // The total stays at 4, since the DSP's counter leaves EOS descriptors out. It is the
        // change from busy to idle that has them collected, one for each of the two streams.
        post(enc_msg{4, 0, ENC_OP_VIDEO, ENC_ST_IDLE});
        stop_avail = check_avail_desc_info(v);
        // At a stop the descriptors keep their EOS size; this is what sets them apart from the
        // paused case below.
        eos_seen = (pic_size_at(e0) == BI_SIZE_EOS) + (pic_size_at(e1) == BI_SIZE_EOS);
        stop_msgs = drain(q);

        // A new recording of one stream, paused: its EOS becomes a pause marker.
        iav_set_stream_count(1);
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        // The slots count from the write pointer, which has moved past the six descriptors of the
        // first recording, so slot 0 here is the seventh descriptor.
        frames(v, 0, 3, 1, 100, 0);
        const UW e2 = dsp_desc(v, 3, BI_FRAME_NUM_EOS, 0xffffffffu, BI_SIZE_EOS, 0);
        post(enc_msg{3});
        // The pause must be requested before the idle message, because the stream's state at that
        // moment decides whether its EOS stays an EOS or becomes a marker.
        iav_set_stream_state(0, IAV_STRM_PAUSE_REQ);
        post(enc_msg{3, 0, ENC_OP_VIDEO, ENC_ST_IDLE});
        // Nothing was removed after the first recording, so its six descriptors are still counted:
        // 10 - 6 leaves the three frames and the marker.
        pause_avail = check_avail_desc_info(v) - stop_avail;
        marker = pic_size_at(e2);
        marker_fno = word_at(e2, BI_FRAME_NUM);
        st0 = iav_get_stream_state(0);
    });
    EXPECT_EQ(stop_avail, 6);   // four frames and two EOS, nothing past them
    EXPECT_EQ(eos_seen, 2u);
    ASSERT_FALSE(stop_msgs.empty());
    EXPECT_EQ(stop_msgs.back(), std::make_pair(VIDEO_DATA_READY, UW(IAV_NOTIFY_END)));
    EXPECT_EQ(pause_avail, 4);
    EXPECT_EQ(marker, BI_SIZE_PAUSE);
    EXPECT_EQ(marker_fno, 0u);
    EXPECT_EQ(st0, IAV_STRM_PAUSED);
}

TEST_F(IavMsg, CaptureOnDecodeYieldsFourDescriptorsAndDecodeErrorsRepeatAfterTen)
{
    int pic_avail = -1;
    UW sizes[4] = {};
    UW rp_next = 0, want_rp = 0;
    std::vector<std::pair<UW, UW>> pic_msgs, dec_msgs;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        const ID qv = mq_cre(16), qp = mq_cre(8);
        const UW vd = make(VIDEO_DECODE_ID, 8192, 8);
        const UW p = make(PIC_ENCODE_ID, 600000, 8);
        iavobj_set_frame_thresh(H(qv), vd, 1);
        iavobj_set_frame_thresh(H(qp), p, 1);
        const iav_obj o = rec(vd);
        iavobj_update_bits_buffer_wp(vd, 3000);   // the demuxer fed 3000 bytes
        // An idle message with all counters at zero comes first, so the totals in the messages
        // after it count from 0.
        post(dec_msg{DEC_ST_IDLE});
        dec_msg d;
        // The message carries a DSP address, while the read pointer is kept as a CPU address;
        // want_rp below is the same position without the conversion.
        d.fifo = dsp_addr(o.bits_base + 1000);
        d.decoded = 1;
        post(d);
        rp_next = iavobj_get_bitsbuffer_rp(vd);
        want_rp = o.bits_base + 1000;
        // The rise from 0 to 1 announces one capture. The picture total and the bits position are
        // left as they were, so this message brings nothing new for the video.
        d.jpeg_frames = 1;
        d.jpeg_size = 50000, d.thumb = 6000, d.screen = 24000;
        post(d);
        pic_avail = check_avail_desc_info(p);
        bits_info_t b{};
        // Peeking counts from 1 and removes nothing. The order is main picture, thumbnail,
        // screennail, EOS.
        for (UW i = 0; i < 4; i++) {
            iavobj_peek_frame_desc(p, i + 1, &b);
            sizes[i] = b.pic_size;
        }
        pic_msgs = drain(qp);
        drain(qv);
        // Errors: reported at once, then only once the count has grown by ten.
        for (UW c : {1u, 5u, 10u, 11u, 20u, 21u}) {
            // Count 1 is reported; 5 and 10 are only 4 and 9 above it; 11 is 10 above and is
            // reported; 20 is 9 above 11; 21 is reported.
            d.err = 7, d.err_count = c;
            post(d);
        }
        dec_msgs = drain(qv);
    });
    EXPECT_EQ(rp_next, want_rp);
    EXPECT_EQ(pic_avail, 4);
    EXPECT_EQ(sizes[0], 50000u);
    EXPECT_EQ(sizes[1], 6000u);
    EXPECT_EQ(sizes[2], 24000u);
    EXPECT_EQ(sizes[3], BI_SIZE_EOS);
    ASSERT_EQ(pic_msgs.size(), 2u);
    // The three pictures are counted in one message and the EOS is left out of that count; it has
    // an end notification of its own.
    EXPECT_EQ(pic_msgs[0], std::make_pair(IMAGE_DATA_READY, UW(3)));
    EXPECT_EQ(pic_msgs[1], std::make_pair(IMAGE_DATA_READY, UW(IAV_NOTIFY_END)));
    std::vector<UW> errs;
    for (auto &m : dec_msgs)
        if (m.first == DECODE_ERROR) errs.push_back(m.second);
    EXPECT_EQ(errs.size(), 3u);   // at counts 1, 11 and 21
}

TEST_F(IavMsg, GettersAnswerTheirFailureValueInTheWrongModeAndPollersTimeOut)
{
    int pts_in_enc = 0, h264_in_dec = -1, poll = 0, rescale = -1;
    UW h264_in_enc = 0;
    // A recognisable value in both outputs, so that a getter which writes them despite having no
    // picture is noticed.
    UW y = 0x1234, uv = 0x1234;
    UW t0 = 0, t1 = 0;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        post(enc_msg{7});
        show_dsp_encode_msg();
        pts_in_enc = get_decode_latest_pts();
        h264_in_enc = get_total_encode_h264_cnt();
        SYSTIM a{}, b{};
        get_tim(&a);
        // No message is posted during the wait, so the awaited state cannot arrive and the call
        // has to give up by itself.
        poll = polling_dsp_encode_state(4);
        get_tim(&b);
        t0 = a.ltime, t1 = b.ltime;
        set_dsp_operation_mode(DSP_MODE_DECODE);
        // The total of 7 from encode mode must not show through here; in decode mode the answer is
        // 0.
        h264_in_dec = int(get_total_encode_h264_cnt());
        dec_msg d;
        post(d);
        // The message just posted has the default pitch of 0xffffffff, meaning no rescaled
        // picture. The getter answers 0 and must leave y and uv alone.
        rescale = get_jpeg_rescale_info(nullptr, nullptr, nullptr, &y, &uv);
    });
    EXPECT_EQ(pts_in_enc, -1);
    EXPECT_EQ(h264_in_enc, 7u);
    EXPECT_TRUE(log_has("total_pic_encoded_h264_mode              = 7", 400));
    EXPECT_TRUE(log_has("enc_state                                = ENC_BUSY_STATE", 400));
    EXPECT_EQ(h264_in_dec, 0);
    EXPECT_EQ(poll, -1);
    EXPECT_GE(t1 - t0, 3000u);
    EXPECT_TRUE(log_has("polling_dsp_encode_state(4) time out"));
    EXPECT_EQ(rescale, 0);
    EXPECT_EQ(y, 0x1234u);   // untouched
    EXPECT_EQ(uv, 0x1234u);
}

TEST_F(IavMsg, APictureGetterInvalidatesExactlyPitchTimesHeight)
{
    // Each flag starts at the opposite of what is expected, so a probe that never ran fails its
    // check.
    bool y_in = false, uv_in = false, y_past = true, uv_past = true;
    UW y = 0, uv = 0, want_y = 0, pitch = 0, height = 0;
    int r = -1;
    go([&] {
        up();
        mmu_init();   // the cache model follows cacheable DRAM only
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        void *raw = nullptr, *buf = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&buf, &raw, 4096, 32, 1), 0);
        const UW b = UW(uintptr_t(buf));
        // The message gives addresses and pitch but no height; the getter takes that from these
        // settings.
        iav_preproc_info sizes{};
        sizes.preview_width_A = 64, sizes.preview_height_A = 4;
        iav_set_preproc_info(&sizes);
        // The DSP wrote the picture and the lines after it.
        soc::cache_device_writes(b, 4096);
        enc_msg e;
        // The UV plane starts 1024 bytes on, well past the 256 bytes of Y, so work on one plane
        // cannot hide an error in the other.
        e.prev_y = dsp_addr(b), e.prev_uv = dsp_addr(b + 1024), e.prev_pitch = 64;
        post(e);
        r = get_preview_a_pic_info(&y, &uv, &pitch, nullptr, &height);
        want_y = b;
        soc::cache_reports_clear();
        // A true answer means the CPU sees what the device wrote. Pitch 64 times height 4 is 256
        // bytes, and the UV plane is given the same amount.
        y_in = soc::cache_cpu_reads(b, 256);
        uv_in = soc::cache_cpu_reads(b + 1024, 256);
        // The next 32 bytes were also written by the device but lie outside the picture; they must
        // still read as stale, which shows that the invalidation stopped in time.
        y_past = soc::cache_cpu_reads(b + 256, 32);
        uv_past = soc::cache_cpu_reads(b + 1024 + 256, 32);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(y, want_y);
    EXPECT_EQ(uv, want_y + 1024);
    EXPECT_EQ(pitch, 64u);
    EXPECT_EQ(height, 4u);
    EXPECT_TRUE(y_in);
    EXPECT_TRUE(uv_in);
    EXPECT_FALSE(y_past);
    EXPECT_FALSE(uv_past);
}

TEST_F(IavMsg, TheAudioDecodeRunOutFiresAtTheLimitOnly)
{
    std::vector<std::pair<UW, UW>> low, high;
    go([&] {
        up();
        const ID q = mq_cre(4);
        const UW a = make(AUDIO_DECODE_ID, 4 * 512, 4);
        // Sets the limit at one descriptor; reaching it counts, as the check with one frame held
        // shows.
        ASSERT_EQ(iavobj_set_mem_runout(H(q), a, TYPE_DESC_BUF_NUM, 1), 0);
        for (int i = 0; i < 2; i++) {   // two frames held: above the limit
            ASSERT_NE(iavobj_get_desc_buffer_wp(a), -1);
            ASSERT_EQ(iavobj_update_desc_buffer_wp(a), 0);
        }
        iav_check_audio_dec_runout();
        // Two frames against a limit of 1, so this must come back empty.
        high = drain(q);
        iavobj_update_desc_buffer_rp(a);   // the decoder took one: one held
        iav_check_audio_dec_runout();
        low = drain(q);
    });
    EXPECT_TRUE(high.empty());
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0], std::make_pair(AUDIO_DEC_RUNOUT, UW(1)));
}

TEST_F(IavMsg, ADecodePtsTriggerFiresOnceInsideItsWindow)
{
    int fired = 0;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        ASSERT_EQ(iav_set_dec_msg_notify(0, 6000, 3000), 0);
        // An index outside the accepted range is refused with -1.
        EXPECT_EQ(iav_set_dec_msg_notify(2, 0, 0), -1);
        // The PTS values are 3003 apart, and 9009 lies beyond 6000 + 3000. The test counts how
        // often the trigger fires, not at which PTS.
        for (UW pts : {3003u, 6006u, 9009u}) {
            dec_msg d;
            d.pts = pts;
            post(d);
        }
        // The log is the sole evidence here: each trigger leaves one line about the absent
        // channel, so counting the lines counts the triggers.
        const std::string log = log_tail(100);
        // No audio decode channel exists here: the audio job API says so once per trigger.
        for (size_t at = log.find("channel_id 0 not created"); at != std::string::npos;
             at = log.find("channel_id 0 not created", at + 1))
            fired++;
    });
    EXPECT_EQ(fired, 1);
}

}  // namespace
