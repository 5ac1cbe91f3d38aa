// The AAC decoder's frame calls: ADTS frame or raw data block in, interleaved 16-bit PCM out.
#include <string.h>

#include "aucodec/aacdec/aacdec_internal.h"

namespace {

aacdec_state *state_of(aacdec_decoder *dec) { return reinterpret_cast<aacdec_state *>(dec->mem); }

int16_t to_pcm(float v)
{
    if (v != v) return 0;   // not a number: nothing to play
    v += v >= 0 ? 0.5f : -0.5f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return (int16_t)v;
}

// The ADTS CRC: the header's 56 bits, then each region's first `limit` bits (zero bits where the
// region is shorter), in the order opened.
uint16_t frame_crc(const aacdec_state *st, const uint8_t *frame)
{
    uint16_t crc = aacdec_crc16(frame, 56);
    for (int32_t i = 0; i < st->crc_count; i++) {
        const int32_t covered = st->crc_end[i] - st->crc_start[i];
        const int32_t n = covered < st->crc_limit[i] ? covered : st->crc_limit[i];
        const int32_t start = st->crc_start[i];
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

// Decodes the raw data block at the reader's position (the reader ends where the block's data
// ends). With a CRC expected, the reader's area is the whole ADTS frame.
int32_t decode_block(aacdec_state *st, aacdec_bits *b, int32_t sf_index, int32_t want_channels, int16_t *pcm,
                     aacdec_frame_info *info, int32_t expected_crc)
{
    int32_t channels = 0;
    b->anchor = b->pos;
    int32_t r = aacdec_raw_block(st, b, sf_index, &channels);
    if (r == AACDEC_OK && channels == 0) r = AACDEC_ERR_SECTION;
    if (r == AACDEC_OK && want_channels && channels != want_channels) r = AACDEC_ERR_UNSUPPORTED;
    if (r == AACDEC_OK && expected_crc >= 0 && frame_crc(st, b->data) != (uint16_t)expected_crc)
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
    for (int32_t c = 0; c < out_channels; c++) aacdec_filterbank(st, c, st->core_out[c]);
    const int32_t core_rate = aacdec_sample_rate(sf_index);
    if (st->sbr_count > 0 && !st->sbr.active && aacdec_sbr_open(core_rate, AACDEC_FRAME_SAMPLES, 0, 1, &st->sbr))
        st->sbr.active = 1;
    int32_t samples = AACDEC_FRAME_SAMPLES;
    if (st->sbr.active) {
        // SBR runs on every frame once seen; a bad frame's payloads are not read (concealment).
        const int32_t core_channels = out_channels;
        const int32_t sbr = aacdec_sbr_frame(&st->sbr, b, st->sbr_payload, r == AACDEC_OK ? st->sbr_count : 0,
                                             core_rate, st->core_out, &out_channels, st->sbr_out);
        if (sbr == AACDEC_SBR_OK)
            info->sbr_mode = out_channels > core_channels ? AACDEC_SBR_MODE_PS : AACDEC_SBR_MODE_SBR;
        samples = 2 * AACDEC_FRAME_SAMPLES;
        for (int32_t c = 0; c < out_channels; c++)
            for (int32_t i = 0; i < samples; i++) pcm[i * out_channels + c] = to_pcm(st->sbr_out[c][i]);
    } else {
        for (int32_t c = 0; c < out_channels; c++)
            for (int32_t i = 0; i < samples; i++) pcm[i * out_channels + c] = to_pcm(st->core_out[c][i]);
    }
    info->sample_rate = st->sbr.active ? 2 * core_rate : core_rate;
    info->channels = out_channels;
    info->samples = samples;
    return r;
}

// LatmGetValue of audioMuxVersion 1 and the otherDataLenBits loop are not needed here; the
// StreamMuxConfig subset of the served configuration.
int32_t read_stream_mux_config(aacdec_state *st, aacdec_bits *b)
{
    if (aacdec_getbit(b)) return AACDEC_ERR_UNSUPPORTED;   // audioMuxVersion 1
    aacdec_getbit(b);                                     // allStreamsSameTimeFraming
    if (aacdec_getbits(b, 6) != 0) return AACDEC_ERR_UNSUPPORTED;   // numSubFrames: one sub-frame
    if (aacdec_getbits(b, 4) != 0) return AACDEC_ERR_UNSUPPORTED;   // numProgram: one program
    if (aacdec_getbits(b, 3) != 0) return AACDEC_ERR_UNSUPPORTED;   // numLayer: one layer
    // AudioSpecificConfig.
    uint32_t aot = aacdec_getbits(b, 5);
    if (aot == 31) aot = 32 + aacdec_getbits(b, 6);
    const uint32_t sf_index = aacdec_getbits(b, 4);
    if (sf_index == 15) return AACDEC_ERR_UNSUPPORTED;    // explicit frequency: no band tables
    const uint32_t channels = aacdec_getbits(b, 4);
    if (aot != 2 || sf_index >= 12 || channels < 1 || channels > 2) return AACDEC_ERR_UNSUPPORTED;
    if (aacdec_getbit(b)) return AACDEC_ERR_UNSUPPORTED;  // frameLengthFlag: 960-sample frames
    if (aacdec_getbit(b)) aacdec_getbits(b, 14);          // dependsOnCoreCoder, coreCoderDelay
    if (aacdec_getbit(b)) return AACDEC_ERR_UNSUPPORTED;  // extensionFlag
    if (aacdec_getbits(b, 3) != 0) return AACDEC_ERR_UNSUPPORTED;   // frameLengthType
    aacdec_getbits(b, 8);                                 // latmBufferFullness
    const uint32_t other = aacdec_getbit(b);
    uint32_t other_bits = 0;
    if (other) {
        for (int32_t i = 0; i < 4; i++) {                 // otherDataLenBits, escaped bytes
            const uint32_t esc = aacdec_getbit(b);
            other_bits = other_bits * 256 + aacdec_getbits(b, 8);
            if (!esc) break;
        }
    }
    if (aacdec_getbit(b)) aacdec_getbits(b, 8);           // crcCheckPresent, crcCheckSum
    if (b->overrun) return AACDEC_ERR_LATM;
    st->latm_valid = 1;
    st->latm_sf_index = (uint8_t)sf_index;
    st->latm_channels = (uint8_t)channels;
    st->latm_other_data = (uint8_t)other;
    st->latm_other_bits = other_bits;
    return AACDEC_OK;
}

}   // namespace

int32_t aacdec_decode_loas(aacdec_decoder *dec, const uint8_t *data, int32_t len, int16_t *pcm,
                           aacdec_frame_info *info)
{
    memset(info, 0, sizeof *info);
    aacdec_state *st = state_of(dec);
    aacdec_bits b;
    aacdec_bits_init(&b, data, len);
    if (aacdec_getbits(&b, 11) != 0x2B7) return AACDEC_ERR_LATM;
    const int32_t frame_bytes = 3 + (int32_t)aacdec_getbits(&b, 13);
    if (b.overrun) return AACDEC_ERR_LATM;
    if (frame_bytes > len) return AACDEC_ERR_INCOMPLETE;
    info->bytes = frame_bytes;
    aacdec_bits_init(&b, data, frame_bytes);
    aacdec_skipbits(&b, 24);
    if (!aacdec_getbit(&b)) {   // useSameStreamMux 0: a configuration follows
        const int32_t r = read_stream_mux_config(st, &b);
        if (r) {
            st->latm_valid = 0;
            return r;
        }
    } else if (!st->latm_valid) {
        return AACDEC_ERR_UNSUPPORTED;
    }
    // PayloadLengthInfo of the one layer: bytes as a sum of 8-bit values that goes on at 255.
    int32_t payload = 0;
    uint32_t v;
    do {
        v = aacdec_getbits(&b, 8);
        payload += (int32_t)v;
    } while (v == 255 && !b.overrun);
    if (b.overrun || payload * 8 > b.size_bits - b.pos) return AACDEC_ERR_LATM;
    b.size_bits = b.pos + payload * 8;   // the block may not read into other data
    const int32_t r = decode_block(st, &b, st->latm_sf_index, st->latm_channels, pcm, info, -1);
    info->bytes = frame_bytes;
    return r;
}

void aacdec_open(aacdec_decoder *dec)
{
    aacdec_state *st = state_of(dec);
    memset(st, 0, sizeof *st);
    st->rng = 0x1f2e3d4cu;
    aacdec_filterbank_init(st);
    aacdec_sbr_init(&st->sbr);
}

int32_t aacdec_decode_adts(aacdec_decoder *dec, const uint8_t *data, int32_t len, int16_t *pcm,
                           aacdec_frame_info *info)
{
    memset(info, 0, sizeof *info);
    aacdec_adts_header h;
    const int32_t r = aacdec_adts_parse(data, len, &h);
    if (r != AACDEC_OK) return r;
    info->bytes = h.frame_length;
    aacdec_bits b;
    aacdec_bits_init(&b, data, h.frame_length);
    aacdec_skipbits(&b, h.protection_absent ? 56 : 72);
    const int32_t r2 = decode_block(state_of(dec), &b, h.sf_index, h.channel_config, pcm, info,
                                    h.protection_absent ? -1 : h.crc);
    info->bytes = h.frame_length;
    return r2;
}

int32_t aacdec_decode_raw(aacdec_decoder *dec, const uint8_t *data, int32_t len, int32_t sf_index,
                          int32_t channels, int16_t *pcm, aacdec_frame_info *info)
{
    memset(info, 0, sizeof *info);
    if (sf_index < 0 || sf_index >= 12 || channels < 1 || channels > AACDEC_MAX_CHANNELS)
        return AACDEC_ERR_UNSUPPORTED;
    aacdec_bits b;
    aacdec_bits_init(&b, data, len);
    const int32_t r = decode_block(state_of(dec), &b, sf_index, channels, pcm, info, -1);
    info->bytes = r == AACDEC_OK ? (b.pos + 7) / 8 : len;
    return r;
}

int32_t aacdec_adif_header(const uint8_t *data, int32_t len, int32_t *sf_index, int32_t *channels,
                           int32_t *header_bytes)
{
    aacdec_bits b;
    aacdec_bits_init(&b, data, len);
    if (aacdec_getbits(&b, 32) != 0x41444946u) return AACDEC_ERR_NO_ADIF;   // "ADIF"
    if (aacdec_getbit(&b)) aacdec_skipbits(&b, 72);   // copyright_id
    aacdec_getbits(&b, 2);                            // original_copy, home
    const uint32_t bitstream_type = aacdec_getbit(&b);
    aacdec_getbits(&b, 23);                           // bitrate
    const uint32_t pces = aacdec_getbits(&b, 4) + 1;
    for (uint32_t i = 0; i < pces; i++) {
        if (bitstream_type == 0) aacdec_getbits(&b, 20);   // adif_buffer_fullness
        int32_t sfi = 0, ch = 0;
        const int32_t r = aacdec_read_pce(&b, &sfi, &ch);
        if (r == AACDEC_ERR_SECTION) return AACDEC_ERR_UNSUPPORTED;
        if (r) return r;
        if (i == 0) {
            *sf_index = sfi;
            *channels = ch;
        }
    }
    aacdec_byte_align(&b);
    if (b.overrun || *sf_index >= 12 || *channels < 1) return AACDEC_ERR_UNSUPPORTED;
    *header_bytes = b.pos / 8;
    return AACDEC_OK;
}
