// A recording made through the encode API played back through the decode API against the DSP
// model: fed as a player feeds it (a time-stamp NAL before each key picture), decoded picture by
// picture at PTS pace, paused, stepped and resumed, at twice the speed, its paused picture
// captured as JPEGs, stopped keeping the last picture; a stream that is no H.264 reported as
// decode errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp/cmd_dec.h"
#include "dsp/idsp_batch.h"
#include "record_fixture.h"
#include "testsupport/tool_judge.h"

using namespace dsptest;

namespace {

// The tests feed in steps of 15 or 3 pictures; both divide 45, so no feed runs past the last
// picture.
constexpr UW PICS = 45;   // three GOPs

// A test calls record_and_start() first, then feed() for ranges of pictures, and compares
// now_seen() with shown_order(). All of it runs inside run(); the checks on the collected values
// come afterwards.
class Playback : public Record {
protected:
    recording rec_;
    UW v_ = 0;   // the decode object

    // PICS pictures recorded, the DSP switched to DECODE, a decode object with a bits ring of
    // `ring` bytes bound and the decoder started.
    void record_and_start(UW ring = 64 * 16384)
    {
        // An ASSERT in a helper returns from that helper alone. The wrapper makes its failure end
        // this function too, instead of going on with half a recording.
        ASSERT_NO_FATAL_FAILURE(begin(&rec_));
        take_until([&] { return rec_.consumed >= PICS; });
        end();
        // More pictures may come in before the recording ends, so the count can exceed PICS; the
        // tests use the first PICS of them.
        ASSERT_GE(rec_.pts.size(), PICS);
        ASSERT_GE(switch_mode(DSP_OP_DECODE, DSP_MODE_DECODE), 0);
        // The switch is carried out by the DSP after the call has returned, so the mode is checked
        // after a delay.
        dly_tsk(200);
        ASSERT_EQ(get_dsp_operation_mode(), DSP_MODE_DECODE);
        // Room for 64 descriptors, more than the 45 pictures, so the descriptor count does not
        // limit a test that feeds everything at once.
        const int id = iavobj_create(ring, 64 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        v_ = UW(id);
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        put32(setup + IAV_DEC_SETUP_REC_OBJ, v_);
        // Names the ring to the decoder and so has to come before the start; the DSP later checks
        // feeds against this ring.
        ASSERT_GE(set_video_decode_info(setup), 0);
        UB dec[32] = {};
        ASSERT_GE(start_video_decode(dec), 0);
    }

    // Pictures [from, to) into the ring in one feed, a key picture after its time-stamp NAL; the
    // last picture of the recording ends with an end-of-sequence NAL.
    void feed(UW from, UW to)
    {
        // The recording is one run of bytes, so a picture's offset is the sum of the sizes before
        // it.
        UW off = 0;
        for (UW i = 0; i < from; i++) off += rec_.sizes[i];
        // Must be read before put_bytes() moves the write pointer, as the update at the end names
        // the feed by its first byte.
        const UW start = iavobj_get_bitsbuffer_wp(v_);
        for (UW i = from; i < to; i++) {
            std::vector<UB> b;
            if (rec_.types[i] == PIC_TYPE_IDR || rec_.types[i] == PIC_TYPE_I) put_pts_nal(b, rec_.pts[i]);
            b.insert(b.end(), rec_.bytes.begin() + off, rec_.bytes.begin() + off + rec_.sizes[i]);
            off += rec_.sizes[i];
            // 0x0a is NAL type 10, end of sequence, behind a four-byte start code. It is added
            // after picture 44 only, so feeds that stop earlier leave the sequence open.
            if (i == PICS - 1) b.insert(b.end(), {0, 0, 0, 1, 0x0a});
            put_bytes(b);
        }
        // One update for the whole feed, made after its bytes are in the ring, with the number of
        // pictures it holds.
        ASSERT_EQ(iavobj_update_bits_buffer_frame(v_, start, to - from), 0);
    }

    // The bytes at the write pointer, wrapping at the ring's end.
    void put_bytes(const std::vector<UB> &b)
    {
        iav_obj o{};
        iavobj_get(v_, &o);
        UW at = iavobj_get_bitsbuffer_wp(v_);
        for (UB c : b) {
            *reinterpret_cast<UB *>(uintptr_t(at)) = c;
            // bits_limit is the address of the last byte in the ring, not one past it, so that
            // byte is still written before the position returns to bits_base.
            at = at == o.bits_limit ? o.bits_base : at + 1;
        }
        // The write pointer moves after the bytes are stored, and by their plain count; it has to
        // end at the same wrapped address as the local position.
        ASSERT_EQ(iavobj_update_bits_buffer_wp(v_, UW(b.size())), 0);
    }

    // The pictures' times in display order.
    std::vector<UW> shown_order() const
    {
        // The times are stored in the order of recording, which need not be the order of display;
        // sorting them gives the latter. After n pictures the last one shown is then entry n - 1.
        std::vector<UW> p(rec_.pts.begin(), rec_.pts.begin() + PICS);
        std::sort(p.begin(), p.end());
        return p;
    }

    struct seen {
        UW decoded = 0, latest = 0;
        bool operator==(const seen &o) const { return decoded == o.decoded && latest == o.latest; }
    };
    static seen now_seen() { return {UW(get_decode_pic_number()), get_decode_latest_pts_nolock()}; }
};

TEST_F(Playback, ARecordedStreamFedBackIsDecodedPictureByPictureAtPtsPace)
{
    // undecoded starts at 1 so that the expected 0 must come from the decoder.
    UW state = 0, errors = 0, undecoded = 1;
    seen early, all;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        for (UW f = 0; f < PICS; f += 15) {
            ASSERT_NO_FATAL_FAILURE(feed(f, f + 15));
            dly_tsk(100);
        }
        early = now_seen();   // about 300 ms of pictures at 30 a second
        // All 45 pictures take 1.5 seconds at normal speed, so this leaves ample time.
        dly_tsk(3000);
        all = now_seen();
        state = UW(get_dsp_decode_state());
        errors = get_decode_error_count();
        undecoded = UW(check_undecode_data_size(v_));
    }));
    const std::vector<UW> order = shown_order();
    // Nine pictures fit into 300 ms at 30 a second; the range of 7 to 11 allows two either way for
    // start-up and timing.
    EXPECT_GE(early.decoded, 7u);
    EXPECT_LE(early.decoded, 11u);
    EXPECT_EQ(early.latest, order[early.decoded - 1]);
    EXPECT_EQ(all.decoded, PICS);
    EXPECT_EQ(all.latest, order.back());
    EXPECT_EQ(state, DEC_ST_RUN);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(undecoded, 0u);   // every byte fed taken in
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(Playback, AStreamFedThroughARingSmallerThanItWrapsAtTheSetUpsLimitAndIsDecodedWhole)
{
    UW decoded = 0, errors = 1, undecoded = 1, wraps = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        // 65536 bytes, less than the recording, so the write pointer has to go round more than
        // once.
        ASSERT_NO_FATAL_FAILURE(record_and_start(8 * 8192));
        UW last_wp = iavobj_get_bitsbuffer_wp(v_);
        // Three pictures last 100 ms at 30 a second, the same as the delay below, so feeding keeps
        // step with decoding and ring space is freed in time.
        for (UW f = 0; f < PICS; f += 3) {
            ASSERT_NO_FATAL_FAILURE(feed(f, f + 3));
            const UW wp = iavobj_get_bitsbuffer_wp(v_);
            // A write pointer lower than after the previous feed means that this feed passed the
            // ring's end; the comparison adds 1 or 0.
            wraps += wp < last_wp;
            last_wp = wp;
            dly_tsk(100);   // the DSP takes the bytes in and the read pointer follows
        }
        dly_tsk(2000);
        decoded = UW(get_decode_pic_number());
        errors = get_decode_error_count();
        undecoded = UW(check_undecode_data_size(v_));
    }));
    EXPECT_GE(wraps, 2u);
    EXPECT_EQ(decoded, PICS);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(undecoded, 0u);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(Playback, AFeedOutsideTheRingTheSetUpNamedIsRefusedByTheDsp)
{
    UW decoded = 0;
    std::vector<std::string> errors;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        iav_obj o{};
        iavobj_get(v_, &o);
        // The command is built by hand: start address, end address, picture count. It bypasses the
        // object, whose write pointer stays where it was for the real feed later.
        UB upd[16] = {};
        put32(upd, o.bits_base);
        put32(upd + 4, o.bits_limit + 4096);   // past the ring's last byte
        put32(upd + 8, 1);
        // Success here means just that the command was sent. The refusal appears in the model's
        // error list once the DSP has handled it.
        ASSERT_GE(dsp_h264_decode_bits_fifo_update(upd), 0);
        dly_tsk(100);
        // Copied before clearing, so the last check of the test sees nothing but errors caused by
        // the real feed.
        errors = soc::dsp_model_errors();
        soc::dsp_model_errors_clear();
        ASSERT_NO_FATAL_FAILURE(feed(0, PICS));   // the real feed is still taken
        dly_tsk(2000);
        decoded = UW(get_decode_pic_number());
    }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("outside the bits ring"), std::string::npos) << errors[0];
    EXPECT_EQ(decoded, PICS);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(Playback, PauseFreezesStepShowsOnePictureResumeGoesOnAndSpeedDoublesThePace)
{
    seen paused, held, step1, step2, resumed, fast, all;
    int second_pause = 0, step_playing = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        for (UW f = 0; f < PICS; f += 15) ASSERT_NO_FATAL_FAILURE(feed(f, f + 15));
        dly_tsk(200);
        // A step is valid in pause alone, so this one must be tried before the pause; it has to
        // fail and leave playback running.
        step_playing = set_video_trick_play(IAV_TRICK_STEP);
        ASSERT_GE(set_video_trick_play(IAV_TRICK_PAUSE), 0);
        second_pause = set_video_trick_play(IAV_TRICK_PAUSE);
        // Gives the pause time to reach the DSP. Sampling at once could still catch a picture
        // shown after the sample.
        dly_tsk(100);
        paused = now_seen();
        // Half a second would bring about 15 more pictures if the decoder were still running.
        dly_tsk(500);
        held = now_seen();
        ASSERT_GE(set_video_trick_play(IAV_TRICK_STEP), 0);
        dly_tsk(100);
        step1 = now_seen();
        ASSERT_GE(set_video_trick_play(IAV_TRICK_STEP), 0);
        dly_tsk(100);
        step2 = now_seen();
        ASSERT_GE(set_video_trick_play(IAV_TRICK_RESUME), 0);
        dly_tsk(300);
        resumed = now_seen();
        // The speed is a little-endian 16-bit value: 0x00, 0x02 is 0x0200 = 512, against 256 for
        // normal speed. The zero in byte 3 means forward.
        UB speed[8] = {0x00, 0x02};   // 512: twice the normal speed, forward
        ASSERT_GE(set_video_decode_direction_speed(speed), 0);
        dly_tsk(300);
        fast = now_seen();
        dly_tsk(2000);
        all = now_seen();
    }));
    const std::vector<UW> order = shown_order();
    EXPECT_EQ(step_playing, -1);
    EXPECT_EQ(second_pause, -1);
    EXPECT_TRUE(log_has("ERR : PLAYBACK_PAUSE command unsuitable"));
    // Has to be an ASSERT: with a count of 0 the next line would index before the start of the
    // order.
    ASSERT_GT(paused.decoded, 0u);
    EXPECT_EQ(paused.latest, order[paused.decoded - 1]);
    EXPECT_TRUE(held == paused) << "a paused decoder shows no new picture";
    EXPECT_EQ(step1.decoded, paused.decoded + 1);
    // If the pause came after 6 pictures, entry 5 was on screen; this step must show entry 6 and
    // the next one entry 7.
    EXPECT_EQ(step1.latest, order[paused.decoded]);
    EXPECT_EQ(step2.decoded, paused.decoded + 2);
    EXPECT_EQ(step2.latest, order[paused.decoded + 1]);
    // 300 ms at 30 pictures a second, then 300 ms at 60.
    const UW normal = resumed.decoded - step2.decoded, doubled = fast.decoded - resumed.decoded;
    EXPECT_GE(normal, 6u);   // the resume reaches the DSP with the next command batch
    EXPECT_LE(normal, 10u);
    // 300 ms at 60 pictures a second is 18, with one picture of tolerance either way.
    EXPECT_GE(doubled, 17u);
    EXPECT_LE(doubled, 19u);
    EXPECT_EQ(fast.latest, order[fast.decoded - 1]);
    EXPECT_EQ(all.decoded, PICS);
    EXPECT_EQ(all.latest, order.back());
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(Playback, BackwardTheKeyPicturesFedLastFirstAreShownLastFirst)
{
    std::vector<seen> steps;
    std::vector<UW> keys;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        // 0x0100 = 256 is normal speed, and the 1 in byte 3 turns the direction round. It is set
        // before the first feed so that no picture is decoded forward.
        UB speed[8] = {0x00, 0x01, 0, 1};   // 256, backward
        ASSERT_GE(set_video_decode_direction_speed(speed), 0);
        for (UW i = 0; i < PICS; i++)
            if (rec_.types[i] == PIC_TYPE_IDR || rec_.types[i] == PIC_TYPE_I) keys.push_back(i);
        // Counts an unsigned index down: the test sees k before the decrement and the body after
        // it, so three keys give 2, 1, 0 and an empty list gives no pass.
        for (size_t k = keys.size(); k-- > 0;) {
            // One key picture per feed; the delay after it lets that picture appear before the
            // next is offered, so each sample belongs to one key.
            ASSERT_NO_FATAL_FAILURE(feed(keys[k], keys[k] + 1));
            dly_tsk(500);
            steps.push_back(now_seen());
        }
    }));
    // With a single key picture the order could not be told.
    ASSERT_GE(keys.size(), 2u);
    for (size_t k = 0; k < steps.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(steps[k].decoded, k + 1);
        // For keys at 0, 15 and 30, the first sample must show the time of picture 30, the second
        // that of 15 and the third that of 0.
        EXPECT_EQ(steps[k].latest, rec_.pts[keys[keys.size() - 1 - k]]);
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(Playback, AStopKeepingTheLastPictureIdlesWithItAndASecondSuchStopPostsNothing)
{
    int state_kept = -1, state_cleared = -1, again = -1;
    UW latest = 0;
    size_t stops = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        ASSERT_NO_FATAL_FAILURE(feed(0, 15));
        dly_tsk(300);
        // The first byte chooses whether the last picture stays on screen.
        const UB keep[3] = {1, 0, 0}, clear[3] = {0, 0, 0};
        ASSERT_GE(stop_video_decode(keep), 0);
        dly_tsk(100);
        state_kept = get_dsp_decode_state();
        latest = get_decode_latest_pts_nolock();
        // Remembers the length of the command trace, so that the first stop, already in it, is not
        // counted.
        const size_t before = soc::dsp_model_trace().size();
        // The decoder already idles with its picture, so the call succeeds without sending a stop
        // command.
        again = stop_video_decode(keep);
        dly_tsk(100);
        for (size_t i = before; i < soc::dsp_model_trace().size(); i++) stops += soc::dsp_model_trace()[i].code == CMD_DECODE_STOP;
        // A stop that clears the picture is a real change from this state and must take effect.
        ASSERT_GE(stop_video_decode(clear), 0);
        dly_tsk(100);
        state_cleared = get_dsp_decode_state();
    }));
    EXPECT_EQ(state_kept, int(DEC_ST_IDLE_LAST_PIC));
    EXPECT_NE(latest, 0u);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(stops, 0u);
    EXPECT_EQ(state_cleared, int(DEC_ST_IDLE));
}

TEST_F(Playback, AStreamThatIsNoH264IsReportedAsDecodeErrors)
{
    UW errors = 0, pictures = 1;
    std::vector<UW> counts;   // total_error_count of each DECODE_ERROR
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        const ID q = mq_cre(32);
        // Ties the queue to the decode object, which is how the DECODE_ERROR messages reach the
        // test.
        ASSERT_EQ(iavobj_set_frame_thresh(H(q), v_, 1), 0);
        // Slices that name no parameter set the decoder has seen, one picture each, in two feeds.
        for (int f = 0; f < 2; f++) {
            const UW start = iavobj_get_bitsbuffer_wp(v_);
            for (int i = 0; i < 12; i++) {
                // 0x41 is NAL type 1, a slice of a non-IDR picture. No parameter sets are fed
                // before it, so it cannot be decoded.
                std::vector<UB> b = {0, 0, 0, 1, 0x41, 0x9a, 0x24, 0x6c};
                // Neighbouring bytes differ by 37 modulo 256, so two zeros never stand together
                // and the filler cannot contain a start code by chance.
                for (int k = 0; k < 200; k++) b.push_back(UB(k * 37 + i));
                put_bytes(b);
            }
            ASSERT_EQ(iavobj_update_bits_buffer_frame(v_, start, 12), 0);
            dly_tsk(300);
        }
        errors = get_decode_error_count();
        pictures = UW(get_decode_pic_number());
        UW mid, p1, p2;
        while (mq_prcv_msg(q, &mid, &p1, &p2) == 0)
            if (mid == DECODE_ERROR) {
                // The second parameter carries the error total at the time of the report; the gaps
                // between these totals are checked below.
                counts.push_back(p2);
                EXPECT_NE(p1, 0u) << "error_status";
            }
    }));
    EXPECT_GE(errors, 20u);
    EXPECT_EQ(pictures, 0u);
    // Reported at the first error, then again only after ten more.
    ASSERT_GE(counts.size(), 2u);
    // Totals of 1, 11 and 21 would pass. A larger gap is allowed, since several errors may arrive
    // between two DSP messages.
    for (size_t i = 1; i < counts.size(); i++) EXPECT_GE(counts[i], counts[i - 1] + 10);
}

TEST_F(Playback, ThePausedPictureCapturedGivesMainThumbnailAndScreennailJpegsAndAnEos)
{
    // Holds a copy of the JPEG bytes, because the descriptor is removed from the ring straight
    // after reading.
    struct pic {
        UW type = 0, size = 0, start = 0;
        std::vector<UB> bytes;
    };
    std::vector<pic> pics;
    iav_obj o{};
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(record_and_start());
        ASSERT_NO_FATAL_FAILURE(feed(0, 15));
        dly_tsk(200);
        // The capture takes the picture on screen, so playback is frozen first.
        ASSERT_GE(set_video_trick_play(IAV_TRICK_PAUSE), 0);
        dly_tsk(100);
        set_main_jpeg_qmatrix(2, 11);
        const int id = iavobj_create(16384 * 40, 16 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        UB cap[IAV_CAP_VIDEO_REC_SIZE] = {};
        put32(cap + IAV_CAP_VIDEO_REC_OBJ, UW(id));
        // Width in the low half and height in the high half of each word; the shift binds tighter
        // than the OR.
        put32(cap + 16, 160 | 120u << 16);   // thumbnail (command offsets 20, 22)
        put32(cap + 32, 320 | 240u << 16);   // main (command offsets 36, 38)
        put32(cap + 48, 96 | 72u << 16);     // screennail (command offsets 52, 54)
        ASSERT_EQ(set_capture_video_pic_info(cap), 0);
        ASSERT_GE(capture_video_pic_on_decode(), 0);
        dly_tsk(200);
        iavobj_get(UW(id), &o);
        // Looks at the first descriptor, copies it and removes it, so the next one becomes first.
        // A picture size of 0 means that none is left.
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(UW(id), 1, &d);
            if (d.pic_size == 0) break;
            pic p{d.pic_type, d.pic_size, d.start_addr, {}};
            // For an EOS the size is a marker and not a length, so it must not be used to copy
            // bytes.
            if (d.pic_size != BI_SIZE_EOS) {
                const UB *b = reinterpret_cast<const UB *>(uintptr_t(d.start_addr));
                p.bytes.assign(b, b + d.pic_size);
            }
            pics.push_back(p);
            iavobj_remove_frame(UW(id));
        }
    }));
    ASSERT_EQ(pics.size(), 4u);
    // One past the last byte, since bits_limit is itself part of the ring.
    const UW end = o.bits_limit + 1;
    // The main picture starts at the ring's base. The two small ones have fixed places counted
    // back from its end: the thumbnail at IAV_CAP_TAIL, the screennail IAV_CAP_THUMB bytes after
    // it.
    const struct {
        UW type, start;
        const char *size;
    } want[] = {{PIC_TYPE_JPEG, o.bits_base, "320 x 240"},
                {PIC_TYPE_THUMB, end - IAV_CAP_TAIL, "160 x 120"},
                {PIC_TYPE_SCREEN, end - (IAV_CAP_TAIL - IAV_CAP_THUMB), "96 x 72"}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pics[i].type, want[i].type);
        EXPECT_EQ(pics[i].start, want[i].start);
        // The judge returns its complaint as text, so an empty string means a valid JPEG of the
        // given dimensions.
        EXPECT_EQ(testsupport::judge_jpeg(pics[i].bytes, want[i].size), "");
    }
    EXPECT_EQ(pics[3].size, BI_SIZE_EOS);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
