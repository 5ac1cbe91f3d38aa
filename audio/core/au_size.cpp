// Buffer sizing for a codec: the bytes and samples of one frame by codec type, from the job's
// parameters where the codec has them and from the codec tables otherwise.
#include <itron.h>

#include "audio/au_init.h"
#include "audio/au_os.h"
#include "audio/aujob.h"

namespace {

// Converts between codec type, samples, bytes and frames when buffers are sized. PCM, the two
// byte-per-sample types and ADPCM are computed from the arguments; other types are looked up in
// the encoder or decoder limits by their index. Decoder queries take a mode as well, and mode 1
// replaces the whole calculation with the fixed bypass size. The functions keep no state, but they
// read the limits and the board's channel count, which audio_init fills in.
constexpr UW kPcm = 0x00, kByteA = 0x10, kByteB = 0x11, kAdpcm = 0x60;
constexpr UW kBypassBytes = 18432;   // mode 1: the bypass unit
constexpr UW kPcmMaxPerChannel = 4096;

// Type 0x30 gives 3. A type above 0xff has no entry and falls back to index 0, so the result is a
// valid index for any input.
UW index_of(UW t) { return (t >> 4) <= 15 ? (t >> 4) & 0xfu : 0; }

// 1024 samples of 16 bits in stereo give 2 * 16 / 8 * 1024 = 4096 bytes.
UW pcm_bytes(UW samples, UW bits, UW ch_mode) { return audio_get_ch_num_by_mode(ch_mode) * bits / 8 * samples; }

// Here samples has two meanings: a sample count for PCM and the byte types, but the block size in
// bytes for ADPCM, which is returned unchanged. For table types samples, bits and ch_mode have no
// effect.
UW needed(const audio_codec_limits *table, UW t, UW samples, UW bits, UW ch_mode)
{
    switch (t) {
    case kPcm: return pcm_bytes(samples, bits, ch_mode);
    case kAdpcm: return samples;   // the block bytes
    case kByteA:
    case kByteB: return audio_get_ch_num_by_mode(ch_mode) * samples;
    default: return table[index_of(t)].bytes;
    }
}

}  // namespace

extern "C" UW audio_get_enc_needed_size(UW t, UW samples, UW bits, UW ch_mode)
{
    return needed(audio_enc_limits, t, samples, bits, ch_mode);
}
extern "C" UW audio_get_enc_needed_size_pcm(UW samples, UW bits, UW ch_mode) { return pcm_bytes(samples, bits, ch_mode); }

extern "C" UW audio_get_dec_needed_size(UW t, UW samples, UW bits, UW ch_mode, UW mode)
{
    return mode == 1 ? kBypassBytes : needed(audio_dec_limits, t, samples, bits, ch_mode);
}
extern "C" UW audio_get_dec_needed_size_pcm(UW samples, UW bits, UW ch_mode, UW mode)
{
    return mode == 1 ? kBypassBytes : pcm_bytes(samples, bits, ch_mode);
}

// With no parameters to compute from, PCM and ADPCM also take their size from the decoder table
// here.
extern "C" UW get_audio_needed_size(UW t, UW mode) { return mode == 1 ? kBypassBytes : audio_dec_limits[index_of(t)].bytes; }

extern "C" UW get_audio_codec_frame_info(UW t)
{
    return t == kPcm ? kPcmMaxPerChannel * audio_bsp_cfg.channels : audio_enc_limits[index_of(t)].bytes;
}

extern "C" UW get_audenc_frame_size(UW t) { return audio_enc_limits[index_of(t)].samples; }

// Rounds up, so a partial last frame counts: 2500 samples at 1152 per frame give (2500 + 1151) /
// 1152 = 3. For ADPCM frame is the block size in bytes. A mono block of 3 bytes gives 2 * 3 - 7,
// which wraps to a huge unsigned value and is caught by the upper limit below.
extern "C" UW get_audenc_frame_size_of(UW t, UW frame, UW total, UW channels)
{
    UW spf;
    if (t == kPcm || t == kByteA || t == kByteB) spf = frame;
    else if (t == kAdpcm) spf = channels == 2 ? frame - 7 : 2 * frame - 7;
    else spf = audio_enc_limits[index_of(t)].samples;
    // A block too small to carry samples makes no frames.
    if (spf == 0 || spf > 0x7fffffffu) return 0;
    return (total + spf - 1) / spf;
}

// Rounds down to whole frames. Type 0x30 has 2048 bytes and 1152 samples per frame, so 5000 bytes
// give 2 frames and a return value of 2304 samples. A codec with a zero entry gives 0 frames
// instead of dividing by zero, and frames may be null.
extern "C" UW audio_enc_convert_buf_size_to_frmnum(UW t, UW bytes, UW *frames)
{
    const UW per_frame = get_audio_codec_frame_info(t);
    const UW n = per_frame ? bytes / per_frame : 0;
    if (frames) *frames = n;
    return n * get_audenc_frame_size(t);
}

// Refuses a fixed list and accepts everything else, so 0 does not prove that a type is known.
extern "C" int audio_chk_supp_dectype(UW t)
{
    switch (t) {
    case 0x10: case 0x11: case 0x30: case 0x40: case 0x50: return -1;
    default: return 0;
    }
}
