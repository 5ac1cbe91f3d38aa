// The sizes of one encoded audio frame and of the frames per second of the configured sound,
// with the audio layer's formulas. The audio layer is not built yet; when it is, these call its
// audio_get_enc_needed_size and get_audenc_frame_size.
#include <string.h>

#include "recorder/recorder.h"

namespace {

constexpr UW AUDIO_PCM = 0x00;
constexpr UW AUDIO_8BIT_A = 0x10;
constexpr UW AUDIO_8BIT_B = 0x11;
constexpr UW AUDIO_AAC = 0x20;
constexpr UW AUDIO_ADPCM = 0x60;
constexpr UW AAC_MAX_FRAME_PER_CHANNEL = 768;   // 6144 bits per channel
constexpr UW CHANNEL_MODE_MONO = 1;

UW channels(UW mode) { return mode >= 1 && mode <= 6 ? mode : 2; }

}  // namespace

void rec_audio_cfg_default(rec_audio_cfg *a)
{
    memset(a, 0, sizeof *a);
    a->codec = AUDIO_AAC;
    a->sample_rate = 48000;
    a->bits_per_sample = 16;
    a->channel_mode = 2;
    a->samples_per_frame = 1024;
    a->bit_rate = 128000;
    a->frame_size = 2048;
}

UW rec_audio_enc_needed_size(const rec_audio_cfg *a)
{
    const UW ch = channels(a->channel_mode);
    switch (a->codec) {
    case AUDIO_PCM: return ch * a->bits_per_sample / 8 * a->samples_per_frame;
    case AUDIO_8BIT_A:
    case AUDIO_8BIT_B: return ch * a->samples_per_frame;
    case AUDIO_ADPCM: return a->frame_size;
    default: return ch * AAC_MAX_FRAME_PER_CHANNEL;
    }
}

UW rec_audio_frames_per_sec(const rec_audio_cfg *a)
{
    UW spf = a->samples_per_frame;
    if (a->codec == AUDIO_ADPCM)
        spf = a->channel_mode == CHANNEL_MODE_MONO ? spf * 2 - 7 : spf - 7;
    if (spf == 0 || spf > 0x7fffffffu)
        return 0;
    return (a->sample_rate + spf - 1) / spf;
}
