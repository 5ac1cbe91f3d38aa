// The voice-recording settings (see app3/app_voice.h).
#include "app3/app_voice.h"

#include <recorder/rec_codes.h>

#include "app3/app_pipe.h"
#include "app3/app_rec.h"

voice_rec_cfg_rec voice_rec_cfg;

namespace {

constexpr UW AUDIO_AAC = 0x20, AUDIO_ADPCM = 0x60;
constexpr UW MUX_AAC_A = 10, MUX_AAC_B = 8, MUX_WAV = 0x16;

struct voice_format {
    UW muxer, audio, word, bit_rate;
};
voice_format format_of(UB f)
{
    switch (f) {
    case 1: return {MUX_AAC_A, AUDIO_AAC, 2, 128000};
    case 2: return {MUX_AAC_B, AUDIO_AAC, 1, 128000};
    default: return {MUX_WAV, AUDIO_ADPCM, 0, 0};
    }
}

}  // namespace

extern "C" int app_voice_set_format(UB value)
{
    voice_rec_cfg.format = value;
    return 0;
}

extern "C" int app_voice_set_rate(UW hz)
{
    voice_rec_cfg.rate = hz;
    return 0;
}

extern "C" int app_voice_get_cfg(voice_rec_cfg_rec *out)
{
    if (out) *out = voice_rec_cfg;
    return 0;
}

// The audio record goes whole (the record library's five-value setter carries no frame size or
// bit rate): {format, word, rate, 2 channels, 0, 16 bits, frame, bit rate}.
extern "C" int app_voice_setup(void)
{
    const voice_format f = format_of(voice_rec_cfg.format);
    app_rec_setup_sound_muxer(f.muxer);
    UH frame = 1024;
    if (f.audio == AUDIO_ADPCM) {
        if (voice_rec_cfg.rate >= 32000) frame = 2048;
        else if (voice_rec_cfg.rate < 16000) frame = 512;
    }
    const rec_audio_record a = {f.audio, f.word, voice_rec_cfg.rate, 2, 0, 16, frame, f.bit_rate};
    return app_rec_to_pipe_ptr(APP_PIPE_REC_VOICE, REC_CMD_AUDIO_SETTINGS, &a);
}
