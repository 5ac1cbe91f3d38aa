// The voice-recording settings: the sound muxer and the audio record the voice pipe receives by
// format and sample rate.
#include <gtest/gtest.h>

#include "rec_fixture.h"

#include "app3/app_voice.h"

using namespace rectest;

namespace {

class Voice : public Rec {};
recorder_fake &rf() { return recorder_fake::get(); }

TEST_F(Voice, FormatAndRateGiveMuxerAndAudioRecord)
{
    rec_run([] {
        struct row {
            UB format;
            UW rate;
            const char *tag;
            UW audio, word, frame, bit_rate;
        };
        // With format 0 the expected frame follows the rate: 2048 at 48000 and 32000, 1024 at
        // 16000, 512 at 8000. Format 7 has no row of its own in the library's answer and must come
        // out as WAV, like format 0.
        const row rows[] = {
            {0, 48000, "WAV", 0x60, 0, 2048, 0},     {0, 32000, "WAV", 0x60, 0, 2048, 0},
            {0, 16000, "WAV", 0x60, 0, 1024, 0},     {0, 8000, "WAV", 0x60, 0, 512, 0},
            {1, 48000, "AAC", 0x20, 2, 1024, 128000}, {2, 8000, "AAC", 0x20, 1, 1024, 128000},
            {2, 48000, "AAC", 0x20, 1, 1024, 128000}, {7, 48000, "WAV", 0x60, 0, 2048, 0},
        };
        for (const row &r : rows) {
            // Without this the second row would find the first row's commands as well, and the
            // size checks below would see 2 instead of 1.
            rf().calls.clear();
            app_voice_set_format(r.format);
            app_voice_set_rate(r.rate);
            EXPECT_EQ(app_voice_setup(), 0);
            const auto fmt = rf().of(REC_CMD_SET_FILE_FORMAT);
            // The fatal check leaves the lambda, so fmt[0] is not read when nothing was sent.
            ASSERT_EQ(fmt.size(), 1u);
            EXPECT_EQ(fmt[0].pipe, 3u);   // the voice pipe
            // Word 3 of the recorded record holds the tag's address, not its characters, so it is
            // widened back to a pointer here.
            EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(fmt[0].word(3))), r.tag);
            const auto a = rf().of(REC_CMD_AUDIO_SETTINGS);
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].pipe, 3u);
            const rec_audio_record ar = a[0].as<rec_audio_record>();
            EXPECT_EQ(ar.format, r.audio) << int(r.format) << " " << r.rate;
            EXPECT_EQ(ar.word, r.word);
            EXPECT_EQ(ar.sample_rate, r.rate);
            EXPECT_EQ(ar.board, 2u);
            EXPECT_EQ(ar.flag, 0);
            EXPECT_EQ(ar.b10, 16);
            EXPECT_EQ(ar.frame, r.frame) << int(r.format) << " " << r.rate;
            EXPECT_EQ(ar.bit_rate, r.bit_rate);
        }
        // The last row leaves 7 and 48000 behind; the getter must give the 7 back as set, although
        // it records as WAV.
        voice_rec_cfg_rec c{};
        app_voice_get_cfg(&c);
        EXPECT_EQ(c.format, 7);
        EXPECT_EQ(c.rate, 48000u);
        // The record library's five-value setter sends the whole record, the rest zero.
        rf().calls.clear();
        EXPECT_EQ(app_rec_set_audio_cfg(APP_PIPE_REC_VOICE, 0x20, 1, 44100, 2, 1), 0);
        // The copy made by as() outlives the temporary list, and at(0) throws if no command was
        // sent.
        const rec_audio_record five = rf().of(REC_CMD_AUDIO_SETTINGS).at(0).as<rec_audio_record>();
        EXPECT_EQ(five.sample_rate, 44100u);
        EXPECT_EQ(five.flag, 1);
        EXPECT_EQ(five.frame, 0);
        EXPECT_EQ(five.bit_rate, 0u);
        ext_fake::get().pipes.erase(APP_PIPE_REC_VOICE);   // no voice pipe: the audio record's -1
        EXPECT_EQ(app_voice_setup(), -1);
    });
}

}  // namespace
