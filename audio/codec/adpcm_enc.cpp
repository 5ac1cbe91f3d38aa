// IMA ADPCM encoder: one block per call.
#include "adpcm_tables.h"
#include "aucodec/adpcm.h"
#include "core/byteorder.h"

namespace {

// Encodes 16-bit samples into an IMA ADPCM block: a header per channel with the first sample and
// step index, then words of eight codes, alternating by channel. encode_sample repeats the
// decoder's arithmetic, so the predictor follows the decoded sound rather than the input. Step
// indices carry over between blocks through cfg; predictors restart from the first sample.
constexpr aucodec_version enc_version = {"1685", "zq4/audio2/ADPCM_ENC/ARM_9"};

struct channel_state {
    int predictor;
    int index;
};

// The 4-bit code of one sample; updates the channel's predictor and step index.
unsigned encode_sample(channel_state &ch, int sample)
{
    int s = adpcm::step_table[ch.index];
    int d = sample - ch.predictor;
    unsigned sign = 0;
    if (d < 0) {
        sign = 8;
        d = -d;
    }
    unsigned code = 0;
    int delta = s >> 3;
    // Each test takes off what its code bit stands for. With s = 7 and d = 10, 10 >= 7 sets 4, the
    // remaining 3 >= 3 sets 2, then 0 < 1, so the code is 6 and delta is 0 + 7 + 3 = 10.
    if (d >= s) {
        code = 4;
        d -= s;
        delta += s;
    }
    s >>= 1;
    if (d >= s) {
        code |= 2;
        d -= s;
        delta += s;
    }
    s >>= 1;
    if (d >= s) {
        code |= 1;
        delta += s;
    }
    ch.predictor = adpcm::clamp16(sign ? ch.predictor - delta : ch.predictor + delta);
    ch.index = adpcm::clamp_index(ch.index + adpcm::index_table[code | sign]);
    return code | sign;
}

}  // namespace

void adpcmenc_get_version(aucodec_version *v)
{
    *v = enc_version;
}

void adpcmenc_copy_version(adpcmenc_config *cfg)
{
    adpcmenc_get_version(&cfg->version);
}

int adpcmenc_encode_block(adpcmenc_config *cfg)
{
    const int nch = cfg->channels;
    const int n = cfg->samples;
    // The limit keeps the block length within the 16-bit out_bytes.
    if ((nch != 1 && nch != 2) || n < 1 || adpcm_block_bytes(n, nch) > 0xffff) return -1;

    channel_state ch[2];
    const int16_t *in = cfg->input;
    uint8_t *out = cfg->output;
    for (int c = 0; c < 2; c++) {
        // With one channel the right state follows the same samples (its codes are dropped).
        ch[c].predictor = in[nch == 2 ? c : 0];
        // The clamp keeps a caller's stray index inside step_table.
        ch[c].index = adpcm::clamp_index(cfg->step_index[c]);
    }
    for (int c = 0; c < nch; c++) {
        wr_le16(out, (uint16_t)ch[c].predictor);
        out[2] = (uint8_t)ch[c].index;
        out[3] = 0;
        out += ADPCM_HEADER_BYTES;
    }

    uint32_t word[2] = {0, 0};
    int codes = 0;
    // Sample 0 is already in the header.
    for (int k = 1; k < n; k++) {
        for (int c = 0; c < nch; c++)
            word[c] |= encode_sample(ch[c], in[k * nch + c]) << (4 * codes);
        if (nch == 1) encode_sample(ch[1], in[k]);
        if (++codes == 8 || k == n - 1) {   // a full word, or the last one with its high codes 0
            for (int c = 0; c < nch; c++) {
                wr_le32(out, word[c]);
                out += 4;
                word[c] = 0;
            }
            codes = 0;
        }
    }

    for (int c = 0; c < 2; c++) {
        cfg->predictor[c] = (int16_t)ch[c].predictor;
        cfg->step_index[c] = (uint8_t)ch[c].index;
    }
    cfg->out_bytes = (uint16_t)(out - cfg->output);
    return 0;
}
