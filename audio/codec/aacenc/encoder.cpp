// The AAC encoder library's entries: setup, open and the frame call over the caller's
// configuration record. Everything the encoder keeps lives in the record's work memory.
#include "aucodec/aacenc.h"

#include <stdio.h>
#include <string.h>

#include "aucodec/aacenc/adts.h"
#include "aucodec/aacenc/config.h"
#include "aucodec/aacenc/core.h"
#include "aucodec/aacenc/decimator.h"
#include "aucodec/aacenc/sbr_enc.h"
#include "aucodec/aacenc/transport.h"

namespace {

constexpr char CONFIG_MESSAGE[] = "Not Support or Out of Range!!!!\n";
constexpr uint32_t INSTANCE_MAGIC = 0x41414345;   // "AACE"

const aucodec_version VERSION = {"1793", "audio2/AAC_ENC/ARM_9"};

// With SBR the core's input lags the SBR analysis by this many core-rate samples: the SBR
// frame's own lag behind its analysis plus the decimator's delay, so that the envelopes a frame
// carries lie over the core signal it carries.
constexpr int32_t SBR_CORE_DELAY = 296 + 25;

struct aacenc_instance {
    uint32_t magic;
    int32_t opened;
    int32_t frame_counter;
    int32_t frames_per_second;
    aacenc_writer writer;
    aacenc_core core;
    // With SBR: the front end on the full-rate input and the decimated core input.
    int32_t sbr;
    int32_t ps;                 // parametric stereo: a stereo input on a mono core
    sbrenc_state sbr_state;
    aacenc_decimator decimator[2];
    aacenc_sbr_payload payload;
    int16_t core_delay[2][SBR_CORE_DELAY];
    // The SBR encoder's work memory is free again once its payload is written, before the
    // decimated core input (from the parametric-stereo downmix) is formed and the core's own
    // work memory is used.
    union {
        sbrenc_scratch sbr_scratch;
        struct {
            int16_t core_input[2 * AACENC_FRAME_SAMPLES];
            int16_t downmix[2 * AACENC_FRAME_SAMPLES];
            float core_scratch[2 * AACENC_FRAME_SAMPLES];
        } work;
    };
};
static_assert(sizeof(aacenc_instance) <= AACENC_WORK_BYTES, "the encoder's state fits its work memory");

int32_t frames_per_second(int32_t rate)
{
    switch (rate) {
    case 48000: return 47;
    case 44100: return 44;
    case 32000: return 32;
    case 24000: return 24;
    case 22050: return 22;
    case 16000: return 16;
    case 12000: return 12;
    case 11025: return 11;
    case 8000: return 8;
    default: return 0;
    }
}

aacenc_instance *instance_of(aacenc_config *cfg)
{
    if (!cfg->work || cfg->work_size < (int32_t)sizeof(aacenc_instance)) return nullptr;
    if (((uintptr_t)cfg->work & 7) != 0) return nullptr;
    return static_cast<aacenc_instance *>(cfg->work);
}

int32_t open_sbr(aacenc_instance *in, int32_t bit_rate, int32_t core_channels, int32_t core_rate)
{
    return in->ps ? sbrenc_open_ps(&in->sbr_state, bit_rate, core_rate)
                  : sbrenc_open(&in->sbr_state, bit_rate, core_channels, core_rate);
}

void fail(aacenc_config *cfg, int32_t code)
{
    cfg->error = code;
    printf("%s", CONFIG_MESSAGE);
}

bool protected_adts(const aacenc_config *cfg) { return cfg->output_format == 't' && (cfg->core_option & 4); }

int32_t setup_writer(aacenc_instance *in, const aacenc_config *cfg)
{
    const int32_t r =
        aacenc_tt_setup_format(&in->writer, cfg->output_format, cfg->core_rate, cfg->core_channels, cfg->bit_rate);
    if (r == 0 && protected_adts(cfg)) {
        aacenc_adts_config c = in->writer.adts;
        c.protection_absent = 0;
        aacenc_tt_setup_adts(&in->writer, &c);
    }
    return r;
}

// The ADTS CRC over the header and the first bits of every element (ISO/IEC 13818-7), into the
// header's CRC field.
void protect_frame(aacenc_core *core, uint8_t *frame, int32_t payload_start)
{
    aacenc_crc_region regions[AACENC_CRC_REGIONS];
    aacenc_crc_reset_regions(regions);
    regions[0] = {aacenc_crc_region_type::adts_header, 0, AACENC_ADTS_HEADER_BITS};
    for (int32_t r = 0, n = 1; r < AACENC_CRC_REGIONS && n < AACENC_CRC_REGIONS - 1; r++) {
        const aacenc_crc_region &src = core->crc_regions[r];
        if (src.type == aacenc_crc_region_type::free) break;
        regions[n++] = {src.type, src.start_bit + payload_start, src.end_bit + payload_start};
    }
    aacenc_crc_state crc;
    aacenc_crc_init(AACENC_CRC16_POLY, 0xffff, &crc);
    aacenc_crc_compute(frame, regions, &crc);
}

}  // namespace

void aacenc_get_version(aucodec_version *v)
{
    if (v) *v = VERSION;
}

void aacenc_setup(aacenc_config *cfg)
{
    cfg->version = VERSION;
    cfg->error = 0;
    cfg->encoded_bits = 0;
    const bool sbr = cfg->mode == AACENC_MODE_SBR || cfg->mode == AACENC_MODE_SBR_PS;
    cfg->core_rate = sbr ? cfg->input_rate / 2 : cfg->input_rate;
    cfg->core_channels = cfg->mode == AACENC_MODE_SBR_PS ? 1 : cfg->input_channels;
    const int32_t code = aacenc_check_config(cfg->input_rate, cfg->input_channels, cfg->bit_rate, cfg->mode);
    if (code) {
        fail(cfg, code);
        return;
    }
    aacenc_instance *in = instance_of(cfg);
    if (!in) {
        fail(cfg, AACENC_ERR_OPEN);
        return;
    }
    memset(in, 0, sizeof *in);
    in->magic = INSTANCE_MAGIC;
    if (setup_writer(in, cfg)) {
        fail(cfg, AACENC_ERR_MODE);
        return;
    }
    cfg->bit_rate_check = 1;
    cfg->requested_bit_rate = cfg->bit_rate;
    in->frames_per_second = frames_per_second(cfg->input_rate);
}

void aacenc_open(aacenc_config *cfg)
{
    if (cfg->error) return;
    aacenc_instance *in = instance_of(cfg);
    if (!in || in->magic != INSTANCE_MAGIC) {
        fail(cfg, AACENC_ERR_OPEN);
        return;
    }
    if (cfg->quality < 0 || cfg->quality > 2) {
        fail(cfg, AACENC_ERR_MODE);
        return;
    }
    const int32_t independent = (cfg->core_option >> 1) & 1;
    int32_t bandwidth = AACENC_DEFAULT_BANDWIDTH;
    in->sbr = cfg->mode == AACENC_MODE_SBR || cfg->mode == AACENC_MODE_SBR_PS;
    in->ps = cfg->mode == AACENC_MODE_SBR_PS;
    if (in->sbr) {
        // SBR needs a tuning for the rate, and carries one channel element's data (with
        // parametric stereo: the mono core's, from both input channels).
        int32_t core_rate = 0;
        if (independent || !sbrenc_possible(cfg->bit_rate, cfg->core_channels, cfg->input_rate, &core_rate) ||
            open_sbr(in, cfg->bit_rate, cfg->core_channels, core_rate)) {
            fail(cfg, AACENC_ERR_MODE);
            return;
        }
        for (int32_t c = 0; c < cfg->core_channels; c++)
            if (aacenc_decimator_init(&in->decimator[c], cfg->input_rate, core_rate)) {
                fail(cfg, AACENC_ERR_MODE);
                return;
            }
        bandwidth = in->sbr_state.crossover;
    }
    const aacenc_core_setup s = {.rate = cfg->core_rate, .bit_rate = cfg->bit_rate, .channels = cfg->core_channels,
                                 .bandwidth = AACENC_DEFAULT_BANDWIDTH, .independent = independent,
                                 .tns = cfg->core_option & 1, .quality = cfg->quality,
                                 .no_stereo_prep = (cfg->core_option >> 3) & 1, .requested_bandwidth = bandwidth};
    if (aacenc_core_open(&in->core, &s)) {
        fail(cfg, AACENC_ERR_OPEN);
        return;
    }
    in->core.scratch = in->work.core_scratch;
    in->opened = 1;
}

int32_t aacenc_encode_frame(aacenc_config *cfg)
{
    if (cfg->error) return cfg->error;
    aacenc_instance *in = instance_of(cfg);
    if (!in || in->magic != INSTANCE_MAGIC || !in->opened) {
        cfg->error = AACENC_ERR_NOT_OPEN;
        return cfg->error;
    }
    cfg->encoded_bits = 0;
    if (!cfg->input || !cfg->output) return AACENC_FRAME_FAILED;
    aacenc_frame_control &fc = in->core.control;
    fc.mode = cfg->calibrate;
    fc.reserved = cfg->processing_mode;
    fc.shaping = cfg->apply;
    fc.shaping_table = cfg->curve;

    if (cfg->bit_rate_check) {
        in->frame_counter++;
        const int32_t fps = in->frames_per_second;
        if (fps != 0 && in->frame_counter % fps == 0 && cfg->requested_bit_rate != cfg->bit_rate) {
            const int32_t rate = cfg->requested_bit_rate;
            int32_t code = aacenc_check_config(cfg->input_rate, cfg->input_channels, rate, cfg->mode);
            if (!code && in->sbr) {
                // A new tuning for the new rate; its header goes with the next frame.
                int32_t core_rate = 0;
                if (!sbrenc_possible(rate, cfg->core_channels, cfg->input_rate, &core_rate) ||
                    open_sbr(in, rate, cfg->core_channels, core_rate))
                    code = AACENC_ERR_MODE;
                else
                    in->core.cfg.requested_bandwidth = in->sbr_state.crossover;
            }
            if (!code && aacenc_core_reconfigure(&in->core, rate)) code = AACENC_ERR_OPEN;
            if (code) {
                fail(cfg, code);
                return cfg->error;
            }
            cfg->bit_rate = rate;
            if (cfg->output_format == 'a') {   // the ADIF header names the bit rate
                const int32_t frames = in->writer.frames;
                setup_writer(in, cfg);
                in->writer.frames = frames;
            }
        }
    }

    aacenc_frame f = {.buf = cfg->output, .size = AACENC_OUTPUT_BYTES, .start_bit = 0, .end_bit = 0};
    if (aacenc_tt_begin(&in->writer, &f) != 0) return AACENC_FRAME_FAILED;
    int32_t bytes = 0;
    const int32_t header = aacenc_tt_header_bits(&in->writer);
    const int16_t *core_in = cfg->input;
    in->core.ext_bytes = 0;
    if (in->sbr) {
        // The SBR payload from the full-rate frame, the core's input at half the rate.
        const int32_t n = cfg->core_channels;
        in->core.ext_bytes =
            sbrenc_encode(&in->sbr_state, cfg->input, cfg->input_channels, &in->payload, &in->sbr_scratch);
        in->core.ext_payload = in->payload.buf;
        const int32_t keep = AACENC_FRAME_SAMPLES - SBR_CORE_DELAY;
        const int16_t *full = cfg->input;
        int32_t step = cfg->input_channels;
        if (in->ps) {   // the mono core codes (left + right) / 2
            for (int32_t i = 0; i < 2 * AACENC_FRAME_SAMPLES; i++)
                in->work.downmix[i] = (int16_t)((cfg->input[2 * i] + cfg->input[2 * i + 1]) >> 1);
            full = in->work.downmix;
            step = 1;
        }
        for (int32_t c = 0; c < n; c++) {
            int32_t out = 0;
            aacenc_decimate(&in->decimator[c], full + c, 2 * AACENC_FRAME_SAMPLES, step, in->work.core_input + c, &out, n);
            // The delay line: its samples lead the frame, the frame's last ones stay for the next.
            int16_t tail[SBR_CORE_DELAY];
            for (int32_t i = 0; i < SBR_CORE_DELAY; i++) tail[i] = in->work.core_input[(keep + i) * n + c];
            for (int32_t i = keep - 1; i >= 0; i--) in->work.core_input[(i + SBR_CORE_DELAY) * n + c] = in->work.core_input[i * n + c];
            for (int32_t i = 0; i < SBR_CORE_DELAY; i++) in->work.core_input[i * n + c] = in->core_delay[c][i];
            memcpy(in->core_delay[c], tail, sizeof tail);
        }
        core_in = in->work.core_input;
    }
    if (aacenc_core_encode(&in->core, core_in, in->sbr ? cfg->core_channels : cfg->input_channels, cfg->output,
                           f.start_bit, header, &bytes))
        return AACENC_FRAME_FAILED;
    f.end_bit = f.start_bit + 8 * bytes;
    const int32_t payload_start = f.start_bit;
    if (aacenc_tt_end(&in->writer, 8 * bytes, aacenc_core_fullness(&in->core), &f) != 0) return AACENC_FRAME_FAILED;
    if (protected_adts(cfg)) protect_frame(&in->core, cfg->output, payload_start);
    if (f.start_bit > 0) {   // the header ended before the reserved space: the frame moves up
        memmove(cfg->output, cfg->output + f.start_bit / 8, (size_t)((f.end_bit - f.start_bit + 7) / 8));
        f.end_bit -= f.start_bit;
        f.start_bit = 0;
    }
    cfg->encoded_bits = f.end_bit;
    return 0;
}
