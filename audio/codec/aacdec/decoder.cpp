// The AAC decoder's frame calls: ADTS frame or raw data block in, interleaved 16-bit PCM out.
#include <string.h>

#include "aucodec/aacdec/aacdec_internal.h"

namespace {

aacdec_state *state_of(aacdec_decoder *dec) { return reinterpret_cast<aacdec_state *>(dec->mem); }

int16_t to_pcm(float v)
{
    v += v >= 0 ? 0.5f : -0.5f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return (int16_t)v;
}

// The ADTS CRC: the header's 56 bits, then each region's first `limit` bits (zero bits where the
// region is shorter), in the order opened.
uint16_t frame_crc(const aacdec_state *st, const uint8_t *frame, int32_t block_offset_bits)
{
    uint16_t crc = aacdec_crc16(frame, 56);
    for (int32_t i = 0; i < st->crc_count; i++) {
        const int32_t covered = st->crc_end[i] - st->crc_start[i];
        const int32_t n = covered < st->crc_limit[i] ? covered : st->crc_limit[i];
        const int32_t start = block_offset_bits + st->crc_start[i];
        for (int32_t k = 0; k < n; k++) {
            const int32_t bit = start + k;
            const uint8_t one = (uint8_t)(((frame[bit >> 3] >> (7 - (bit & 7))) & 1u) << 7);
            crc = aacdec_crc16(&one, 1, crc);
        }
        static const uint8_t zero = 0;
        for (int32_t k = n; k < st->crc_limit[i]; k++) crc = aacdec_crc16(&zero, 1, crc);
    }
    return crc;
}

int32_t decode_block(aacdec_state *st, const uint8_t *data, int32_t len, int32_t sf_index,
                     int32_t want_channels, int16_t *pcm, aacdec_frame_info *info, const uint8_t *adts_frame,
                     int32_t expected_crc)
{
    aacdec_bits b;
    aacdec_bits_init(&b, data, len);
    int32_t channels = 0;
    int32_t r = aacdec_raw_block(st, &b, sf_index, &channels);
    if (r == AACDEC_OK && channels == 0) r = AACDEC_ERR_SECTION;
    if (r == AACDEC_OK && want_channels && channels != want_channels) r = AACDEC_ERR_UNSUPPORTED;
    if (r == AACDEC_OK && adts_frame && expected_crc >= 0 &&
        frame_crc(st, adts_frame, (int32_t)(data - adts_frame) * 8) != (uint16_t)expected_crc)
        r = AACDEC_ERR_CRC;
    int32_t out_channels = channels;
    if (r != AACDEC_OK) {
        // The block's channels play out silence: a zero spectrum through the filter bank, so the
        // previous frame's overlap still sounds.
        out_channels = want_channels ? want_channels : (channels ? channels : 1);
        for (int32_t c = 0; c < out_channels; c++) {
            memset(st->ch[c].spec, 0, sizeof st->ch[c].spec);
            st->ch[c].ics.window_sequence = AACDEC_ONLY_LONG;
            st->ch[c].ics.window_shape = st->prev_shape[c];
        }
    }
    float out[1024];
    for (int32_t c = 0; c < out_channels; c++) {
        aacdec_filterbank(st, c, out);
        for (int32_t i = 0; i < 1024; i++) pcm[i * out_channels + c] = to_pcm(out[i]);
    }
    info->sample_rate = aacdec_sample_rate(sf_index);
    info->channels = out_channels;
    info->samples = AACDEC_FRAME_SAMPLES;
    return r;
}

}   // namespace

void aacdec_open(aacdec_decoder *dec)
{
    aacdec_state *st = state_of(dec);
    memset(st, 0, sizeof *st);
    st->rng = 0x1f2e3d4cu;
    aacdec_filterbank_init(st);
}

int32_t aacdec_decode_adts(aacdec_decoder *dec, const uint8_t *data, int32_t len, int16_t *pcm,
                           aacdec_frame_info *info)
{
    memset(info, 0, sizeof *info);
    aacdec_adts_header h;
    const int32_t r = aacdec_adts_parse(data, len, &h);
    if (r != AACDEC_OK) return r;
    info->bytes = h.frame_length;
    const int32_t hdr = h.protection_absent ? 7 : 9;
    const int32_t r2 = decode_block(state_of(dec), data + hdr, h.frame_length - hdr, h.sf_index, h.channel_config,
                                    pcm, info, data, h.protection_absent ? -1 : h.crc);
    info->bytes = h.frame_length;
    return r2;
}

int32_t aacdec_decode_raw(aacdec_decoder *dec, const uint8_t *data, int32_t len, int32_t sf_index,
                          int32_t channels, int16_t *pcm, aacdec_frame_info *info)
{
    memset(info, 0, sizeof *info);
    if (sf_index < 0 || sf_index >= 12 || channels < 1 || channels > AACDEC_MAX_CHANNELS)
        return AACDEC_ERR_UNSUPPORTED;
    const int32_t r = decode_block(state_of(dec), data, len, sf_index, channels, pcm, info, nullptr, -1);
    info->bytes = len;
    return r;
}
