// The IAV objects: the ring arithmetic with its pointer-names-the-last-byte convention, the
// take-in of DSP descriptors with EOS and pause markers, the consumers' peek and remove, the
// producer side, and the refusals of bad ids and bad set-ups.
#include <gtest/gtest.h>

#include "audio/au_iav.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

// The tests play both ends of an object's ring. dsp_desc() writes a descriptor as the DSP would,
// iavobj_update_buffer_wp() takes it in, and the peek and remove calls then consume it. A
// descriptor isn't visible to consumers until it has been taken in, one for each update call.
// Pointers name the last byte written or released, so a new object's pointers stand at the ring's
// limit and the first unit lands at its base. Results go to locals that the body holds by
// reference, and they are checked after go() returns.
class IavObj : public Iav {};

// Three objects are used, so that each part starts from untouched pointers: v for the DSP's
// descriptors, d for free space, and e for the step over the ring's end.
TEST_F(IavObj, RingArithmeticFollowsTheLastByteConvention)
{
    struct result {
        UW first_slot, first_wp, desc_base;
        UW wrap_wp, bits_base;
        int space_empty, space_20, len;
        UW next_at_limit_m1, limit, wp_after_one;
    } r{};
    go([&] {
        up();
        // The first descriptor of a new object lands at the ring base.
        const UW v = make(VIDEO_ENCODE_ID, 1000, 8);
        // A copy taken once for the base and limit, which stay fixed. Pointers move, so they are
        // read through a new rec() each time.
        iav_obj o = rec(v);
        r.desc_base = o.desc_base;
        r.first_slot = dsp_desc(v, 0, 1, o.bits_base, 100);
        iavobj_update_buffer_wp(v);
        // One 32-byte descriptor was taken in, so the pointer names its last byte, base + 31.
        r.first_wp = rec(v).desc_wp;
        // A 100-byte unit with 40 bytes before the end wraps to base + 59.
        dsp_desc(v, 0, 2, o.bits_limit - 39, 100);
        iavobj_update_buffer_wp(v);
        // The unit starts at limit - 39 and so has 40 bytes up to and including the limit. The
        // other 60 fill base to base + 59, and the pointer names the last of them.
        r.wrap_wp = rec(v).bits_wp;
        r.bits_base = o.bits_base;

        // Free space of a decode feed: empty ring bits_len - 4, 20 bytes between the pointers 0.
        const UW d = make(VIDEO_DECODE_ID, 1000, 8);
        r.len = 1000;
        // An empty ring of 1000 bytes offers 996, never its full length.
        r.space_empty = iavobj_query_bits_spaceo(d);
        iavobj_update_bits_buffer_wp(d, 980);   // wp = base + 979, rp = limit: 20 bytes apart
        // The answer is not simply the gap less 4: here that would be 16, yet the space reported
        // is 0.
        r.space_20 = iavobj_query_bits_spaceo(d);

        // The ring's last byte is written too: with the write pointer at limit - 1 the next write
        // position is the limit, and one more byte puts the pointer there.
        const UW e = make(VIDEO_DECODE_ID, 1000, 8);
        o = rec(e);
        r.limit = o.bits_limit;
        iavobj_update_bits_buffer_wp(e, 1000);   // the limit again (a full lap)
        iavobj_update_bits_buffer_wp(e, 999);    // limit - 1
        // The getter gives the next position to write, one past the stored pointer. At limit - 1
        // that is the limit itself, not the base.
        r.next_at_limit_m1 = iavobj_get_bitsbuffer_wp(e);
        iavobj_update_bits_buffer_wp(e, 1);
        r.wp_after_one = rec(e).bits_wp;
    });
    EXPECT_EQ(r.first_slot, r.desc_base);
    EXPECT_EQ(r.first_wp, r.desc_base + 31);
    EXPECT_EQ(r.wrap_wp, r.bits_base + 59);
    EXPECT_EQ(r.space_empty, r.len - 4);
    EXPECT_EQ(r.space_20, 0);
    EXPECT_EQ(r.next_at_limit_m1, r.limit);
    EXPECT_EQ(r.wp_after_one, r.limit);
}

// One run goes through the refusals in an order that matters: the pool is filled, then slots are
// freed, and the purpose is left unset until the threshold call has been refused for it.
TEST_F(IavObj, BadIdsAndBadSetUpsAreRefusedWithTheirMessages)
{
    int bad_desc = 1, tenth = 0, del_bad = 0, del_free = 0, ext_idx = 0, fourth_ext = 0, thresh = 0, audio = 0;
    int created = 0, del_ok = -1, ext_ok = -1;
    go([&] {
        up();
        // 100 bytes are not a whole number of 32-byte descriptors. This failure answers 0 where
        // the other refusals answer -1, so a caller has to test for an id above 0.
        bad_desc = iavobj_create(1000, 100);
        UW ids[9];
        for (UW &i : ids) {
            i = UW(iavobj_create(64, 64));
            created += i > 0;
        }
        // Nine objects fill the pool, so the tenth finds no place.
        tenth = iavobj_create(64, 64);
        del_bad = iavobj_delete(10);
        del_ok = iavobj_delete(ids[8]);
        // The same id a second time: it is in range, but its object is gone.
        del_free = iavobj_delete(ids[8]);
        thresh = iavobj_set_frame_thresh(3, ids[0], 30);   // purpose still 0
        ASSERT_EQ(set_iavobj_mode(VIDEO_ENCODE_ID, ids[0]), 0);
        ext_ok = iavobj_set_ext_mailbox(4, 1, ids[0]);
        // Index 1 was accepted just above on the same object, so the index alone is what is
        // refused.
        ext_idx = iavobj_set_ext_mailbox(4, 2, ids[0]);
        // Three objects may be in external use. The mailbox set on ids[0] doesn't take one of
        // those places, since these three still succeed and only ids[4] is turned away.
        for (UW k = 1; k <= 3; k++) ASSERT_EQ(iavobj_set_ext_use_mode(ids[k]), 0);
        fourth_ext = iavobj_set_ext_use_mode(ids[4]);
        // 101 bytes do not divide into 64 / 32 = 2 chunks.
        iavobj_delete(ids[7]);
        // Creation accepts the odd length; it is refused only when the object is given an audio
        // purpose, as 101 bytes leave a remainder over 2 chunks.
        const int a = iavobj_create(101, 64);
        audio = set_iavobj_mode(AUDIO_DECODE_ID, UW(a));
    });
    EXPECT_EQ(bad_desc, 0);   // "no object"
    EXPECT_TRUE(log_has("iavobj_create: desc_buf_len is not multiple of bits_info_t"));
    EXPECT_EQ(created, 9);
    EXPECT_EQ(tenth, -1);
    EXPECT_EQ(del_bad, -1);
    EXPECT_TRUE(log_has("iavobj ID is invalid: iavobj_delete(), id:10"));
    EXPECT_EQ(del_ok, 0);
    EXPECT_EQ(del_free, -1);
    EXPECT_EQ(thresh, -1);
    EXPECT_TRUE(log_has("iavobj_set_frame_thresh API: please set_iav_mode first."));
    EXPECT_EQ(ext_ok, 0);
    EXPECT_EQ(ext_idx, -1);
    EXPECT_EQ(fourth_ext, -1);
    EXPECT_TRUE(log_has("iavobj_set_ext_use_mode API, obj full 3"));
    EXPECT_EQ(audio, -1);
    EXPECT_TRUE(log_has("set_iavobj_mode, Invalid audio bits buffer size!!"));
}

// A frame and two end marks are taken in, with stream 0 encoding and stream 1 paused. Only the end
// mark of the paused stream may change.
TEST_F(IavObj, AnEosOfAPausedStreamBecomesAPauseMarkerAndIsNotCounted)
{
    UW marker_size = 0, marker_fno = 1, eos_size = 0, eos_fno = 0;
    // Starts at a value that can't pass, as 1 is expected; marker_fno above starts at 1 for the
    // same reason, as 0 is expected.
    uint64_t frames = 9;
    UW start_or = 0;
    go([&] {
        up();
        const UW v = make(VIDEO_ENCODE_ID, 4096, 8);
        const iav_obj o = rec(v);
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        iav_set_stream_state(1, IAV_STRM_PAUSED);
        // The second argument counts slots from the write pointer. All three descriptors are
        // written before any is taken in, so they use 0, 1 and 2.
        const UW s0 = dsp_desc(v, 0, 1, o.bits_base, 100, 0);
        const UW s1 = dsp_desc(v, 1, BI_FRAME_NUM_EOS, 0xffffffffu, BI_SIZE_EOS, 1);
        const UW s2 = dsp_desc(v, 2, BI_FRAME_NUM_EOS, 0xffffffffu, BI_SIZE_EOS, 0);
        for (int i = 0; i < 3; i++) iavobj_update_buffer_wp(v);
        // Read after the take-in, which rewrites the descriptor in place, its address included.
        start_or = word_at(s0, BI_START_ADDR);
        marker_size = pic_size_at(s1);
        marker_fno = word_at(s1, BI_FRAME_NUM);
        eos_size = pic_size_at(s2);
        eos_fno = word_at(s2, BI_FRAME_NUM);
        // Summed over both streams, the total is 1: the real frame counts, while neither the end
        // mark nor the pause marker does.
        frames = iavobj_get_enc_frame_count(0) + iavobj_get_enc_frame_count(1);
    });
    EXPECT_EQ(start_or & 0xe0000000u, 0xc0000000u);   // an ARM address once taken in
    EXPECT_EQ(marker_size, BI_SIZE_PAUSE);
    EXPECT_EQ(marker_fno, 0u);
    EXPECT_EQ(eos_size, BI_SIZE_EOS);
    EXPECT_EQ(eos_fno, BI_FRAME_NUM_EOS);
    EXPECT_EQ(frames, 1u);
}

// Two units of 100 and 50 bytes are looked at without being consumed, and then removed one after
// the other until the ring is empty.
TEST_F(IavObj, ConsumersPeekAndRemoveAndPeekingPastTheWrittenAnswersNoFrame)
{
    UW peek1 = 0, peek2 = 0, past = 9, rp_after = 0, want_rp = 0, none = 0;
    int unsaved = -1, removed = -1, empty = 0;
    go([&] {
        up();
        const UW v = make(VIDEO_ENCODE_ID, 4096, 8);
        const iav_obj o = rec(v);
        dsp_desc(v, 0, 1, o.bits_base, 100);
        dsp_desc(v, 1, 2, o.bits_base + 100, 50);
        iavobj_update_buffer_wp(v);
        iavobj_update_buffer_wp(v);
        bits_info_t d{};
        // Positions count from 1, the oldest unit not yet removed. Peeking leaves the read pointer
        // alone, so both units still count as unsaved afterwards: 100 + 50 = 150.
        iavobj_peek_frame_desc(v, 1, &d);
        peek1 = d.pic_size;
        iavobj_peek_frame_desc(v, 2, &d);
        peek2 = d.pic_size;
        // d still holds the second unit's 50 bytes here, so the size of 0 comes from this call and
        // not from the initialiser.
        iavobj_peek_frame_desc(v, 3, &d);
        past = d.pic_size;
        unsaved = check_unsaved_encoded_data_size(v);
        removed = iavobj_remove_frame(v);
        rp_after = rec(v).bits_rp;
        // Removing the 100-byte unit leaves the read pointer on its last byte, base + 99.
        want_rp = o.bits_base + 99;
        iavobj_remove_all_frame(v);
        // Nothing is left after the removal of all frames, so this one is refused and logged.
        empty = iavobj_remove_frame(v);
        none = UW(check_avail_desc_info(v));
    });
    EXPECT_EQ(peek1, 100u);
    EXPECT_EQ(peek2, 50u);
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(unsaved, 150);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(rp_after, want_rp);
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(log_has("No frame to be removed"));
}

// Frames enter through the audio layer here and not as DSP descriptors. The object has exactly 4
// chunks and 4 descriptors, so the order of puts and removals decides what still fits.
TEST_F(IavObj, TheAudioLayerFillsChunksAndAPauseFlagTurnsItsEosIntoAMarker)
{
    UW base = 0, starts[3] = {}, sizes[3] = {}, types[3] = {}, marker = 0, first_byte = 0;
    int unregistered = 0, too_big = 0, full = 0, count = -1;
    go([&] {
        const UB pcm[512] = {0x5a};
        // Clears the registration, so the put below fails for want of a ring layer. It has to come
        // before up(), which registers one.
        au_iav_register(nullptr);
        unregistered = au_iav_put_frame(1, pcm, 300, 512, 0, 0);
        up();   // the IAV layer registers its ring operations
        const UW a = make(AUDIO_ENCODE_ID, 4 * 512, 4);
        set_audio_chunk_size(0, 512);
        base = rec(a).bits_base;
        // One byte more than the chunk is refused and uses no room: the next frame still starts at
        // the ring's base.
        too_big = au_iav_put_frame(a, pcm, 513, 512, 0, 0);
        // Sizes are 300, 301 and 302, yet each frame starts on a chunk boundary, 512 bytes after
        // the one before. Only the third carries the last-frame flag.
        for (UW i = 0; i < 3; i++) ASSERT_EQ(au_iav_put_frame(a, pcm, 300 + i, 512, i * 1920, i == 2), 0);
        // The 1 is added so that success, 0, differs from the variable's starting value.
        full = au_iav_put_frame(a, pcm, 10, 512, 0, 0) + 1;   // one slot left: still room
        for (UW i = 0; i < 3; i++) {
            bits_info_t d{};
            iavobj_peek_frame_desc(a, i + 1, &d);
            starts[i] = d.start_addr, sizes[i] = d.pic_size, types[i] = d.pic_type;
        }
        // Reads the ring through the descriptor's address, which shows that the samples themselves
        // were put there.
        first_byte = *reinterpret_cast<const UB *>(uintptr_t(starts[0]));
        // Four frames fill all four descriptors, so one must go before the end mark can have a
        // place.
        iavobj_remove_frame(a);
        set_arm_enc_pause_state(a, 1);
        ASSERT_EQ(au_iav_put_eos(a, 9999), 0);
        bits_info_t d{};
        // Three frames remain after the removal, which puts the marker at position 4.
        iavobj_peek_frame_desc(a, 4, &d);
        marker = d.pic_size;
        // An accumulated count: the frame removed above is still in it.
        count = int(iavobj_get_accumulate_enc_frame_count(a, 0));
    });
    EXPECT_EQ(unregistered, -1);
    EXPECT_TRUE(log_has("<AUD> au_iav_put_frame: no IAV layer registered"));
    EXPECT_EQ(too_big, -1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(starts[0], base);
    EXPECT_EQ(starts[1], base + 512);
    EXPECT_EQ(starts[2], base + 1024);
    EXPECT_EQ(sizes[0], 300u);
    EXPECT_EQ(sizes[2], 302u);
    EXPECT_EQ(types[0], 0u);
    EXPECT_EQ(types[2], 1u);   // the job's last frame
    EXPECT_EQ(first_byte, 0x5au);
    EXPECT_EQ(marker, BI_SIZE_PAUSE);
    EXPECT_EQ(count, 4);   // the frames, not the marker
}

// Stream 0 is dropped from an interleaved ring. The kept units lie apart, so the drop has to move
// bytes and descriptors to leave one unbroken run that ends at the last unit.
TEST_F(IavObj, DroppingThePrimaryStreamKeepsTheOthersWithTheirBytesAgainstTheLast)
{
    int dropped = -1, held = -1;
    bits_info_t a{}, b{};
    UB a_byte = 0, b_byte = 0;
    UW a_end = 0, b_start = 0, rp = 0;
    go([&] {
        up();
        const UW v = make(VIDEO_ENCODE_ID, 1000, 8);
        const iav_obj o = rec(v);
        // Units of 100 bytes, streams 0, 1, 0, 1; each unit's bytes hold its number.
        UW last = 0;
        for (UW i = 0; i < 4; i++) {
            const UW start = o.bits_base + 100 * i;
            // A different fill for each unit, so that a moved unit can be told by its bytes and
            // not just by its descriptor.
            std::memset(reinterpret_cast<void *>(uintptr_t(start)), int(i + 1), 100);
            last = dsp_desc(v, 0, i + 1, start, 100, i % 2);
            iavobj_update_buffer_wp(v);
        }
        // last is the slot address of the fourth descriptor. Units 1 and 3 go; unit 2 moves from
        // base + 100 to base + 200, and unit 4 stays at base + 300.
        dropped = iavobj_remove_pri_stream_frames(v, last);
        held = check_avail_desc_info(v);
        iavobj_peek_frame_desc(v, 1, &a);
        iavobj_peek_frame_desc(v, 2, &b);
        a_byte = *reinterpret_cast<const UB *>(uintptr_t(a.start_addr));
        // The last byte of unit 4, to show that moving unit 2 up against it did not overwrite its
        // end.
        b_byte = *reinterpret_cast<const UB *>(uintptr_t(b.start_addr + 99));
        a_end = a.start_addr + 99;
        b_start = b.start_addr;
        rp = rec(v).bits_rp;
    });
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(a.frame_num, 2u);   // the stream-1 units, in order
    EXPECT_EQ(b.frame_num, 4u);
    EXPECT_EQ(a_byte, 2);          // unit 2's bytes moved up with it
    EXPECT_EQ(b_byte, 4);
    EXPECT_EQ(a_end + 1, b_start); // right below the last unit
    // The read pointer names the byte just before the first kept unit, base + 199, so the space of
    // the dropped units is free again.
    EXPECT_EQ(rp + 1, a.start_addr);
}

}  // namespace
