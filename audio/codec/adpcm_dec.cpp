// IMA ADPCM decoder: one block per call, always two interleaved output channels.
#include "adpcm_tables.h"
#include "aucodec/adpcm.h"
#include "aucodec/aucodec.h"
#include "core/byteorder.h"

namespace {

// Turns IMA ADPCM codes into interleaved stereo 16-bit samples through one shared step,
// decode_code. The general block restarts from the predictor and step index in its header; the QT
// block may carry them on from the previous call through cfg. Both clear the output once channels
// and samples pass, so silence remains where decoding stops early. Both then report the input used
// in cfg->consumed, even when it is short.
constexpr aucodec_version dec_version = {"1684", "zq4/audio2/ADPCM_DEC/ARM_9"};

// The step index i must be 0 to 88 on entry and is clamped again on exit. With p = 0 and i = 0 the
// step is 7, so code 7 adds 0 + 7 + 3 + 1 = 11 and moves i to 8; code 15 gives -11.
int decode_code(int &p, int &i, unsigned code)
{
    const int s = adpcm::step_table[i];
    int delta = s >> 3;
    if (code & 4) delta += s;
    if (code & 2) delta += s >> 1;
    if (code & 1) delta += s >> 2;
    p = adpcm::clamp16((code & 8) ? p - delta : p + delta);
    i = adpcm::clamp_index(i + adpcm::index_table[code]);
    return p;
}

}  // namespace

void adpcmdec_get_version(aucodec_version *v)
{
    *v = dec_version;
}

void adpcmdec_copy_version(adpcmdec_config *cfg)
{
    adpcmdec_get_version(&cfg->version);
}

int adpcmdec_decode_qt_block(adpcmdec_config *cfg)
{
    const int nch = cfg->channels;
    if ((nch != 1 && nch != 2) || cfg->samples != ADPCM_QT_SAMPLES) return -1;
    int16_t *out = cfg->output;
    aucodec_clear_bytes(out, ADPCM_QT_SAMPLES * 2 * (int)sizeof(int16_t));
    const uint32_t block = (uint32_t)(ADPCM_QT_BLOCK_BYTES * nch);
    cfg->consumed = (uint16_t)(cfg->available < block ? cfg->available : block);
    if (cfg->available < block) return -1;
    for (int c = 0; c < nch; c++) {
        const uint8_t *in = cfg->input + ADPCM_QT_BLOCK_BYTES * c;
        const unsigned h = rd_be16(in);
        // The big-endian header packs a 9-bit predictor above a 7-bit index: 0x1234 gives
        // predictor 0x1200 and index 52.
        const int pred = (int16_t)(h & 0xff80u), step = (int)(h & 0x7fu);
        if (step > ADPCM_STEP_INDEX_MAX) {
            // Channel 0 may already be written when channel 1 fails.
            aucodec_clear_bytes(out, ADPCM_QT_SAMPLES * 2 * (int)sizeof(int16_t));
            return -1;
        }
        int p = cfg->predictor[c], i = cfg->step_index[c];
        const int diff = pred - p;
        // The header lacks the predictor's low 7 bits, so a carried value within 127 of it, at the
        // same index, is kept as the more exact one.
        if (i != step || diff > 0x7f || diff < -0x7f) p = pred, i = step;
        for (int k = 0; k < ADPCM_QT_SAMPLES; k++) {
            const unsigned code = (in[2 + k / 2] >> (4 * (k & 1))) & 15u;
            const int v = decode_code(p, i, code);
            int16_t *o = out + 2 * k;
            if (nch == 1) {
                o[0] = o[1] = (int16_t)v;
            } else {
                o[c] = (int16_t)v;
            }
        }
        cfg->predictor[c] = (int16_t)p;
        cfg->step_index[c] = (uint8_t)i;
    }
    return 0;
}

int adpcmdec_decode_block(adpcmdec_config *cfg)
{
    const int nch = cfg->channels;
    const int n = cfg->samples;
    // The 0xffff limit keeps the block length within the 16-bit consumed.
    if ((nch != 1 && nch != 2) || n < 1 || adpcm_block_bytes(n, nch) > 0xffff) return -1;
    int16_t *out = cfg->output;
    aucodec_clear_bytes(out, n * 2 * (int)sizeof(int16_t));

    const uint32_t block = (uint32_t)adpcm_block_bytes(n, nch);
    const uint32_t avail = cfg->available < block ? cfg->available : block;
    const uint32_t headers = (uint32_t)(ADPCM_HEADER_BYTES * nch);
    if (avail < headers) {   // not even the headers: a silent block
        cfg->consumed = (uint16_t)avail;
        return 0;
    }

    const uint8_t *in = cfg->input;
    int p[2], idx[2];
    for (int c = 0; c < nch; c++) {
        p[c] = (int16_t)rd_le16(in + 4 * c);
        idx[c] = in[4 * c + 2];
    }
    if (idx[0] > ADPCM_STEP_INDEX_MAX || (nch == 2 && idx[1] > ADPCM_STEP_INDEX_MAX)) {
        // A damaged header: its step is not in the table. The block plays as silence.
        cfg->consumed = (uint16_t)avail;
        return -1;
    }
    // The header's predictor is itself the first sample, so n samples need n - 1 codes.
    out[0] = (int16_t)p[0];
    out[1] = (int16_t)p[nch - 1];

    // Whole data word groups present (a group is one word per channel).
    const uint32_t groups = (avail - headers) / (4u * nch);
    const uint8_t *data = in + headers;
    int k = 1;   // next output sample per channel
    for (uint32_t g = 0; g < groups && k < n; g++) {
        // With n = 12 the groups yield 8, then 3 codes.
        const int codes = n - k < 8 ? n - k : 8;
        for (int c = 0; c < nch; c++) {
            const uint32_t w = rd_le32(data + 4 * c);
            for (int j = 0; j < codes; j++) {
                const int v = decode_code(p[c], idx[c], (w >> (4 * j)) & 15);
                int16_t *o = out + 2 * (k + j);
                if (nch == 1) {
                    o[0] = o[1] = (int16_t)v;
                } else {
                    o[c] = (int16_t)v;
                }
            }
        }
        data += 4 * nch;
        k += codes;
    }

    for (int c = 0; c < nch; c++) {
        cfg->predictor[c] = (int16_t)p[c];
        cfg->step_index[c] = (uint8_t)idx[c];
    }
    cfg->consumed = (uint16_t)(avail < block ? avail : (uint32_t)(data - in));
    return 0;
}
