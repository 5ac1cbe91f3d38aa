// Peek and release of video, audio, extra-track and image descriptors on rings holding several
// streams and kinds, marks and size-0 descriptors; frame counting with field pairs.
#include <gtest/gtest.h>

#include "mmgr_fixture.h"

using namespace mmgrtest;

namespace {

class MmgrPeek : public Mmgr {};

TEST_F(MmgrPeek, NothingWrittenGivesNoDataAndAnImageRingError)
{
    start([&] {
        up();
        const UW v = ring(), a = ring(AUDIO_ENCODE_ID), m = ring(), j = ring(PIC_ENCODE_ID);
        test_stream movie, sound, image;
        movie.setup(FMT_MEDIA_MOVIE, v);
        movie.s.src.audio_enabled = 1;
        movie.s.src.audio.iav = static_cast<UH>(a);
        movie.s.src.misc_count = 1;
        movie.s.src.misc[0].iav = static_cast<UH>(m);
        sound.setup(FMT_MEDIA_SOUND, a);
        image.setup(FMT_MEDIA_IMAGE, j, 3);
        mmgr_desc d{};
        struct {
            const char *what;
            int got, want;
        } cases[] = {
            {"video", mmgr_peek_video_impl(&movie.s, 1, &d), MMGR_NO_DATA},
            {"movie audio", mmgr_peek_audio_impl(&movie.s, 0, &d), MMGR_NO_DATA},
            {"misc", mmgr_peek_misc_impl(&movie.s, 0, 0, &d), MMGR_NO_DATA},
            {"sound", mmgr_peek_audio_impl(&sound.s, 0, &d), MMGR_NO_DATA},
            {"image", mmgr_peek_image_impl(&image.s, 1, &d), MMGR_ERR_RING},
            {"audio of an image", mmgr_peek_audio_impl(&image.s, 0, &d), MMGR_ERR_TYPE},
            {"release audio of an image", mmgr_release_audio_impl(&image.s), MMGR_ERR_TYPE},
            {"video of a sound", mmgr_peek_video_impl(&sound.s, 1, &d), MMGR_ERR_TYPE},
        };
        for (auto &c : cases)
            EXPECT_EQ(c.got, c.want) << c.what;
        // A written descriptor of size 0 is no frame yet.
        put(a, 1, PIC_TYPE_P, 0, 0);
        EXPECT_EQ(mmgr_peek_audio_impl(&sound.s, 0, &d), MMGR_NO_DATA);
        // A ring that cannot be read (a deleted object) is a ring error, not "no data".
        ASSERT_EQ(iavobj_delete(m), 0);
        EXPECT_EQ(mmgr_peek_misc_impl(&movie.s, 0, 0, &d), MMGR_ERR_RING);
        EXPECT_EQ(mmgr_peek_video_impl(&movie.s, 1, &d), MMGR_NO_DATA);
    });
    run_ms(100);
}

TEST_F(MmgrPeek, MarksAreReturnedWithTheirDescriptor)
{
    start([&] {
        up();
        struct {
            UW size;
            int want;
        } cases[] = {{BI_SIZE_PAUSE, MMGR_PAUSE}, {BI_SIZE_EOS, MMGR_END}};
        for (auto &c : cases) {
            const UW v = ring(), a = ring(AUDIO_ENCODE_ID);
            test_stream movie, sound;
            movie.setup(FMT_MEDIA_MOVIE, v);
            sound.setup(FMT_MEDIA_SOUND, a);
            put(v, 9, PIC_TYPE_P, 0, c.size);
            put(a, 9, PIC_TYPE_P, 0, c.size);
            mmgr_desc d{};
            EXPECT_EQ(mmgr_peek_video_impl(&movie.s, 1, &d), c.want) << std::hex << c.size;
            EXPECT_EQ(d.d.pic_size, c.size);
            EXPECT_EQ(d.d.frame_num, 9u);
            d = {};
            EXPECT_EQ(mmgr_peek_audio_impl(&sound.s, 0, &d), c.want) << std::hex << c.size;
            EXPECT_EQ(d.d.pic_size, c.size);
        }
    });
    run_ms(100);
}

TEST_F(MmgrPeek, VideoOfOneKindSkipsTheOthersAndGoesOnBehindAPauseMark)
{
    start([&] {
        up();
        const UW v = ring();
        // Stream 0 and stream 1 interleaved; a pause mark of stream 1 in front of its third frame.
        put(v, 1, PIC_TYPE_IDR, 0);
        put(v, 2, PIC_TYPE_IDR, 1);
        put(v, 3, PIC_TYPE_P, 0);
        put(v, 4, PIC_TYPE_P, 1);
        put(v, 5, PIC_TYPE_P, 1, BI_SIZE_PAUSE);
        put(v, 6, PIC_TYPE_P, 0);
        put(v, 7, PIC_TYPE_P, 1);
        test_stream second;
        second.setup(FMT_MEDIA_MOVIE, v, 1);
        mmgr_desc d{};
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 2u);
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 2, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 4u);
        // A peek never changes the counters: asking again gives the same.
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 2u);
        mmgr_release_video_impl(&second.s, &d);
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 4u);
        mmgr_release_video_impl(&second.s, &d);
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_PAUSE);
        EXPECT_EQ(d.d.frame_num, 5u);
        mmgr_release_video_impl(&second.s, &d);
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 7u);
        EXPECT_EQ(second.s.src.video.consumed, 3u);
        // Kind 0 sees its own frames only, and no pause (the mark is stream 1's).
        test_stream first;
        first.setup(FMT_MEDIA_MOVIE, v, 0);
        std::vector<UW> got;
        for (UW n = 1; n <= 4; n++)
            if (mmgr_peek_video_impl(&first.s, n, &d) == MMGR_OK) got.push_back(d.d.frame_num);
        EXPECT_EQ(got, (std::vector<UW>{1, 3, 6}));
        EXPECT_EQ(mmgr_peek_video_impl(&first.s, 4, &d), MMGR_NO_DATA);
        // A last-released descriptor the ring no longer holds (an inconsistent read pointer):
        // the place cannot be found, which is a ring error and changes nothing.
        test_stream lost;
        lost.setup(FMT_MEDIA_MOVIE, v, 0);
        lost.s.src.video.read_offset = 1;
        lost.s.src.last_released.slot = 0xdead0000u;
        lost.s.src.last_released.d.pic_size = FRAME_BYTES;
        EXPECT_EQ(mmgr_peek_video_impl(&lost.s, 1, &d), MMGR_ERR_RING);
        EXPECT_EQ(mmgr_count_video_frames(&lost.s, &d), -1);
        lost.s.src.last_released = mmgr_desc{};   // a descriptor that reads as empty
        EXPECT_EQ(mmgr_peek_video_impl(&lost.s, 1, &d), MMGR_ERR_RING);
        EXPECT_EQ(lost.s.src.video.read_offset, 1u);
    });
    run_ms(100);
}

TEST_F(MmgrPeek, AudioAndMiscIndexDirectlyBehindTheConsumed)
{
    start([&] {
        up();
        const UW a = ring(AUDIO_ENCODE_ID), m = ring();
        for (UW k = 1; k <= 3; k++) {
            put(a, k);
            put(m, 10 + k);
        }
        test_stream movie;
        movie.setup(FMT_MEDIA_MOVIE, ring());
        movie.s.src.audio_enabled = 1;
        movie.s.src.audio.iav = static_cast<UH>(a);
        movie.s.src.misc_count = 1;
        movie.s.src.misc[0].iav = static_cast<UH>(m);
        mmgr_desc d{};
        ASSERT_EQ(mmgr_peek_audio_impl(&movie.s, 2, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 3u);
        EXPECT_EQ(mmgr_peek_audio_impl(&movie.s, 3, &d), MMGR_NO_DATA);
        mmgr_release_audio_impl(&movie.s);
        ASSERT_EQ(mmgr_peek_audio_impl(&movie.s, 0, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 2u);
        mmgr_release_misc_impl(&movie.s, 0);
        mmgr_release_misc_impl(&movie.s, 0);
        ASSERT_EQ(mmgr_peek_misc_impl(&movie.s, 0, 0, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 13u);
        EXPECT_EQ(mmgr_peek_misc_impl(&movie.s, 1, 0, &d), MMGR_ERR_TYPE);   // no second track
    });
    run_ms(100);
}

TEST_F(MmgrPeek, TheSecondImageStreamStartsBehindWhatTheFirstConsumed)
{
    start([&] {
        up();
        const UW j = ring(PIC_ENCODE_ID);
        // JPEGs (kind 3) with screen-nail pictures of another consumer between them.
        for (UW k = 1; k <= 6; k++)
            put(j, k, PIC_TYPE_JPEG);
        test_stream first, second;
        first.setup(FMT_MEDIA_IMAGE, j, 3, 1);
        second.setup(FMT_MEDIA_IMAGE, j, 3, 2);
        ASSERT_EQ(first.mark(IMPL), 0);
        ASSERT_EQ(second.mark(IMPL), 1);
        mmgr_desc d{};
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(mmgr_peek_image_impl(&first.s, 1, &d), MMGR_OK);
            EXPECT_EQ(d.d.frame_num, UW(i + 1));
            mmgr_release_image_impl(&first.s);
        }
        ASSERT_EQ(mmgr_peek_image_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 4u);
        // The batch start stays until the release: the next peek counts from it.
        ASSERT_EQ(mmgr_peek_image_impl(&second.s, 2, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 5u);
        mmgr_release_image_impl(&second.s);
        EXPECT_EQ(mmgr_peek_image_impl(&second.s, 3, &d), MMGR_ERR_RING);   // only 6 held
        put(j, 7, PIC_TYPE_JPEG, 0, BI_SIZE_EOS);
        EXPECT_EQ(mmgr_peek_image_impl(&second.s, 3, &d), MMGR_END);
    });
    run_ms(100);
}

TEST_F(MmgrPeek, FieldPairsCountTwoOrOneAndACutPairIsAnError)
{
    start([&] {
        up();
        constexpr UW FIRST = 0x80;
        for (UB pairs : {UB(1), UB(0)}) {
            const UW v = ring();
            put(v, 1, PIC_TYPE_IDR, 0, FRAME_BYTES, FIRST);
            put(v, 2, PIC_TYPE_IDR);
            put(v, 3, PIC_TYPE_P, 0, FRAME_BYTES, FIRST);
            put(v, 4, PIC_TYPE_P);
            put(v, 5, PIC_TYPE_P, 0, FRAME_BYTES, FIRST);   // its second field is not there yet
            test_stream movie;
            movie.setup(FMT_MEDIA_MOVIE, v);
            movie.s.src.field_pairs = pairs;
            mmgr_desc last{};
            EXPECT_EQ(mmgr_count_video_frames(&movie.s, &last), pairs ? 4 : 2) << int(pairs);
            EXPECT_EQ(last.d.frame_num, 4u);
            // The second field comes: the count goes on from the last counted frame.
            put(v, 6, PIC_TYPE_P);
            EXPECT_EQ(mmgr_count_video_frames(&movie.s, &last), pairs ? 6 : 3) << int(pairs);
            EXPECT_EQ(last.d.frame_num, 6u);
        }
        const UW v = ring();
        put(v, 1, PIC_TYPE_IDR, 0, FRAME_BYTES, FIRST);
        put(v, 2, PIC_TYPE_P, 0, BI_SIZE_EOS);
        mmgr_desc last{};
        EXPECT_EQ(mmgr_count_kind_frames(v, 0, 1, 1, &last), -1);
        // An end mark on its own counts one and ends the count.
        const UW w = ring();
        put(w, 1, PIC_TYPE_IDR);
        put(w, 2, PIC_TYPE_P, 0, BI_SIZE_EOS);
        put(w, 3, PIC_TYPE_P);
        EXPECT_EQ(mmgr_count_kind_frames(w, 0, 1, 1, &last), 2);
        EXPECT_EQ(last.d.frame_num, 2u);
    });
    run_ms(100);
}

}  // namespace
