// The AAC encoder library's transport writers.
#include "aucodec/aacenc/transport.h"

#include "aucodec/aucodec.h"

namespace {

// Wraps AAC payloads as raw blocks, ADTS, ADIF or LOAS/LATM, on top of a small bit writer. A setup
// call picks the format, then each frame goes through aacenc_tt_begin, which says where the
// payload starts, and aacenc_tt_end, which finishes the framing once the payload size is known.
// ADTS and LOAS headers carry that size, so the first call only reserves their room and the second
// writes them in front of the payload. The frame count and the LATM countdown carry over between
// frames and move only when a frame ends successfully.
constexpr int32_t sf_rates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Exclusive lower limits for the rates above: 46010 still maps to index 3 (48000), 46009 to index
// 4 (44100).
constexpr int32_t sf_bounds[12] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391, 0};

constexpr int32_t RAW_MAX_PAYLOAD = 65528;
constexpr int32_t ADIF_MAX_PAYLOAD = 2147483647;
constexpr int32_t LOAS_SYNC = 0x2b7;
constexpr int32_t LOAS_HEADER_BITS = 24;

void put_elements(aacenc_bitwriter *bw, int32_t n, const uint8_t *is_cpe, const uint8_t *tag)
{
    for (int32_t i = 0; i < n; i++) {
        aacenc_bw_put(bw, 1, is_cpe[i]);
        aacenc_bw_put(bw, 4, tag[i]);
    }
}

// All checks come before the first bit is put. Counts over the limit have to be refused, since
// aacenc_bw_put would silently cut 16 down to 0 in a 4-bit field.
int32_t write_pce(aacenc_bitwriter *bw, const aacenc_pce *p, int32_t align_from)
{
    if (p->num_assoc || p->num_cc || p->mono_mixdown || p->stereo_mixdown || p->matrix_mixdown)
        return AACENC_TT_UNSUPPORTED;
    if (p->num_front > 15 || p->num_side > 15 || p->num_back > 15 || p->num_lfe > 3) return AACENC_TT_BAD_VALUE;
    aacenc_bw_put(bw, 4, p->element_instance_tag);
    aacenc_bw_put(bw, 2, p->object_type);
    aacenc_bw_put(bw, 4, p->sf_index);
    aacenc_bw_put(bw, 4, p->num_front);
    aacenc_bw_put(bw, 4, p->num_side);
    aacenc_bw_put(bw, 4, p->num_back);
    aacenc_bw_put(bw, 2, p->num_lfe);
    aacenc_bw_put(bw, 3, 0);   // associated data
    aacenc_bw_put(bw, 4, 0);   // coupling
    aacenc_bw_put(bw, 3, 0);   // mono, stereo and matrix mixdown absent
    put_elements(bw, p->num_front, p->front_is_cpe, p->front_tag);
    put_elements(bw, p->num_side, p->side_is_cpe, p->side_tag);
    put_elements(bw, p->num_back, p->back_is_cpe, p->back_tag);
    for (int32_t i = 0; i < p->num_lfe; i++) aacenc_bw_put(bw, 4, p->lfe_tag[i]);
    // Alignment is counted from align_from, not from the buffer start. 45 bits after it need 3
    // bits of padding; the outer % 8 turns a pad of 8 into 0.
    const int32_t pad = (8 - (aacenc_bw_pos(bw) - align_from) % 8) % 8;
    aacenc_bw_put(bw, pad, 0);
    aacenc_bw_put(bw, 8, 0);   // comment_field_bytes
    return AACENC_TT_OK;
}

int32_t write_adif(aacenc_bitwriter *bw, const aacenc_adif_config *c)
{
    if (c->num_pce != 1) return AACENC_TT_UNSUPPORTED;
    // The field has 23 bits.
    if (c->bitrate < 0 || c->bitrate >= (1 << 23)) return AACENC_TT_BAD_VALUE;
    static constexpr char adif_id[4] = {'A', 'D', 'I', 'F'};
    for (const char ch : adif_id) aacenc_bw_put(bw, 8, (uint8_t)ch);
    aacenc_bw_put(bw, 1, c->copyright_id_present);
    if (c->copyright_id_present)
        for (uint8_t b : c->copyright_id) aacenc_bw_put(bw, 8, b);
    aacenc_bw_put(bw, 1, c->original_copy);
    aacenc_bw_put(bw, 1, c->home);
    aacenc_bw_put(bw, 1, c->bitstream_type);
    aacenc_bw_put(bw, 23, (uint32_t)c->bitrate);
    aacenc_bw_put(bw, 4, (uint32_t)(c->num_pce - 1));
    // The fullness field exists only in constant rate streams, so its presence has to follow
    // bitstream_type.
    if (c->bitstream_type == 0) aacenc_bw_put(bw, 20, (uint32_t)c->buffer_fullness);
    const int32_t r = write_pce(bw, &c->pce, 0);
    if (r != AACENC_TT_OK) return r;
    // Fills the last byte, so the payload starts on a byte boundary and no flush is needed.
    aacenc_bw_align(bw);
    return AACENC_TT_OK;
}

int32_t write_asc(aacenc_bitwriter *bw, const aacenc_asc *a)
{
    const int32_t ot = a->object_type;
    if (ot >= 32 || ot < 0 || a->sample_rate < 0 || a->sample_rate >= (1 << 24) || a->channel_config > 15 ||
        a->channel_config < 0)
        return AACENC_TT_BAD_VALUE;
    if (ot == 0 || ot == 5 || ot == 6) return AACENC_TT_UNSUPPORTED;
    if (a->channel_config == 0) return AACENC_TT_BAD_VALUE;   // would need a program configuration
    const bool ga = (ot >= 1 && ot <= 4) || ot == 7;
    if (ga && (a->depends_on_core || a->extension_flag)) return AACENC_TT_UNSUPPORTED;
    aacenc_bw_put(bw, 5, (uint32_t)ot);
    const int32_t idx = aacenc_sf_index(a->sample_rate);
    // The table index is used only for an exact rate. 44100 is sent as index 4, while 44000 also
    // maps to 4 but is not equal, so it goes out as the escape value 15 and the rate in 24 bits.
    if (idx < 12 && aacenc_sf_rate(idx) == a->sample_rate) {
        aacenc_bw_put(bw, 4, (uint32_t)idx);
    } else {
        aacenc_bw_put(bw, 4, 15);
        aacenc_bw_put(bw, 24, (uint32_t)a->sample_rate);
    }
    aacenc_bw_put(bw, 4, (uint32_t)a->channel_config);
    if (ga) {
        aacenc_bw_put(bw, 1, a->frame_length == 960 ? 1 : 0);
        aacenc_bw_put(bw, 1, 0);   // dependsOnCoreCoder
        aacenc_bw_put(bw, 1, 0);   // extensionFlag
    }
    return AACENC_TT_OK;
}

// The AudioMuxElement in LOAS framing from bit `at`, for a payload of `payload` bits: the header
// bits written, or a negative writer result.
int32_t write_latm(const aacenc_writer *w, uint8_t *buf, int32_t size, int32_t at, int32_t payload, int32_t fullness)
{
    // The payload length is sent in bytes, so a payload with a partial byte cannot be described.
    if (payload % 8 != 0 || payload < 0 || payload > AACENC_LATM_MAX_PAYLOAD) return -AACENC_TT_UNSUPPORTED;
    aacenc_bitwriter bw;
    aacenc_bw_init(&bw, buf, size, at);
    aacenc_bw_put(&bw, 11, LOAS_SYNC);
    aacenc_bw_put(&bw, 13, 0);   // length, rewritten below
    // The LOAS length counts the bytes from here on, without the sync word and the length field
    // itself.
    const int32_t after_loas = aacenc_bw_pos(&bw);
    const aacenc_latm_config &c = w->latm;
    if (c.in_band) {
        // A countdown of 0 means this frame carries the configuration; otherwise a single 1 bit
        // tells the decoder to keep the previous one.
        const bool same = w->latm_countdown != 0;
        aacenc_bw_put(&bw, 1, same ? 1 : 0);
        if (!same) {
            aacenc_bw_put(&bw, 1, 0);   // audioMuxVersion
            aacenc_bw_put(&bw, 1, 1);   // allStreamsSameTimeFraming
            aacenc_bw_put(&bw, 6, 0);   // numSubFrames
            aacenc_bw_put(&bw, 4, 0);   // numProgram
            aacenc_bw_put(&bw, 3, 0);   // numLayer
            const int32_t r = write_asc(&bw, &c.asc);
            // Errors are negated because positive results are header sizes; the callers turn the
            // sign back.
            if (r != AACENC_TT_OK) return -r;
            aacenc_bw_put(&bw, 3, 0);   // frameLengthType
            aacenc_bw_put(&bw, 8, (uint32_t)fullness);
            aacenc_bw_put(&bw, 1, 0);   // otherDataPresent
            aacenc_bw_put(&bw, 1, c.crc_check);
            if (c.crc_check) aacenc_bw_put(&bw, 8, 0);
        }
    }
    int32_t n = payload / 8;
    // Each 255 means that more follows, and the last byte is below 255. 300 bytes are sent as 255,
    // 45, and exactly 255 bytes as 255, 0.
    for (; n > 254; n -= 255) aacenc_bw_put(&bw, 8, 255);
    aacenc_bw_put(&bw, 8, (uint32_t)n);
    const int32_t end = aacenc_bw_pos(&bw);
    // The header may end inside a byte that already holds the first payload bits, as when
    // aacenc_tt_end calls this; the flush leaves those bits alone.
    aacenc_bw_flush(&bw);
    if (bw.overflow) return -AACENC_TT_OVERFLOW;
    // The length is known only now, so a second writer goes over the same first 24 bits. The sync
    // word is put again just to reach the length field.
    aacenc_bitwriter lw;
    aacenc_bw_init(&lw, buf, size, at);
    aacenc_bw_put(&lw, 11, LOAS_SYNC);
    aacenc_bw_put(&lw, 13, (uint32_t)((end - after_loas + payload + 7) / 8));
    aacenc_bw_flush(&lw);
    return end - at;
}

void setup_common(aacenc_writer *w, int8_t kind)
{
    // Resetting the frame count also makes an ADIF stream start with its header again.
    w->kind = kind;
    w->frames = 0;
    w->buffer_size = AACENC_TT_BUFFER_SIZE;
}

int8_t kind_of(const aacenc_writer *w)
{
    // Both LOAS kinds share one code path, so the switches below need a single case.
    return w->kind == AACENC_TT_LOAS_ALT ? (int8_t)AACENC_TT_LOAS : w->kind;
}

}  // namespace

void aacenc_bw_init(aacenc_bitwriter *w, uint8_t *buf, int32_t size, int32_t start_bit)
{
    w->buf = buf;
    w->size = size;
    w->byte = start_bit / 8;
    w->held = start_bit % 8;
    w->overflow = 0;
    // Picks up the bits already in a partly used byte so that the first write does not clear them.
    // Start bit 13 gives byte 1 with 5 bits held, and the mask 0xff00 >> 5 keeps the top five bits
    // of that byte.
    w->cache = w->held && w->byte < size ? (uint32_t)(buf[w->byte] & (0xff00 >> w->held)) << 24 : 0;
}

void aacenc_bw_put(aacenc_bitwriter *w, int32_t count, uint32_t value)
{
    if (count <= 0) return;
    // Bits above count would otherwise run into fields already in the cache. The case of 32 is
    // separate because a shift by the full width is undefined.
    value &= (count >= 32 ? ~0u : (1u << count) - 1);
    // The cache is filled from the top, and held + count must not exceed 32. At most 7 bits stay
    // held between calls, so up to 25 bits fit at any time.
    w->cache |= value << (32 - w->held - count);
    w->held += count;
    while (w->held >= 8) {
        if (w->byte < w->size) {
            w->buf[w->byte] = (uint8_t)(w->cache >> 24);
        } else {
            // Past the end nothing is stored, but the position keeps advancing. Callers can put a
            // whole header and test the flag once.
            w->overflow = 1;
        }
        w->byte++;
        w->cache <<= 8;
        w->held -= 8;
    }
}

void aacenc_bw_flush(aacenc_bitwriter *w)
{
    // Whole bytes were stored by aacenc_bw_put already; only a partial byte is left to write.
    if (!w->held) return;
    if (w->byte >= w->size) {
        w->overflow = 1;
        return;
    }
    // Bits behind the held ones stay as they are in the buffer: with 3 held, the mask 0x1f keeps
    // the lower five.
    const uint8_t keep = (uint8_t)(0xff >> w->held);
    w->buf[w->byte] = (uint8_t)((w->cache >> 24) | (w->buf[w->byte] & keep));
}

int32_t aacenc_bw_align(aacenc_bitwriter *w)
{
    // Pads to a byte boundary of the buffer, whatever bit the writer started at.
    const int32_t pad = (8 - w->held) % 8;
    aacenc_bw_put(w, pad, 0);
    return pad;
}

int32_t aacenc_sf_index(int32_t rate)
{
    // 15 lies outside the table, so aacenc_sf_rate turns it back into 0.
    if (rate == 0) return 15;
    for (int32_t i = 0; i < 12; i++)
        if (rate > sf_bounds[i]) return i;
    return 11;
}

int32_t aacenc_sf_rate(int32_t index)
{
    return index >= 0 && index < 12 ? sf_rates[index] : 0;
}

void aacenc_tt_setup_raw(aacenc_writer *w)
{
    setup_common(w, AACENC_TT_RAW);
}

void aacenc_tt_setup_adts(aacenc_writer *w, const aacenc_adts_config *cfg)
{
    w->adts = *cfg;
    setup_common(w, AACENC_TT_ADTS);
    // A protected header leaves its 16-bit CRC field behind it; the library fills it in once
    // the frame is complete.
    w->adts.protection_absent = cfg->protection_absent ? 1 : 0;
    // 56 is the sum of the fields put in aacenc_tt_end, so a header with its CRC field takes 72
    // bits.
    w->adts_header_bits = (int16_t)(56 + (w->adts.protection_absent ? 0 : 16));
}

void aacenc_tt_setup_adif(aacenc_writer *w, const aacenc_adif_config *cfg)
{
    w->adif = *cfg;
    setup_common(w, AACENC_TT_ADIF);
}

void aacenc_tt_setup_latm(aacenc_writer *w, const aacenc_latm_config *cfg)
{
    w->latm = *cfg;
    setup_common(w, AACENC_TT_LOAS);
    w->latm_repeat = 0;
    if (cfg->repeat_ms > 0) {
        // The repeat interval in frames of 1024 samples, rounded down: 500 ms at 48000 Hz gives
        // 23. An interval shorter than a frame becomes 1, the configuration in every frame,
        // because 0 stands for sending it only once.
        w->latm_repeat = (int32_t)(((int64_t)cfg->repeat_ms * cfg->asc.sample_rate) / (1024 * 1000));
        if (w->latm_repeat < 1) w->latm_repeat = 1;
    }
    // Zero makes the first frame carry the configuration.
    w->latm_countdown = 0;
    w->latm_header_bits = 0;
    w->latm_lead = 0;
}

int32_t aacenc_tt_setup_format(aacenc_writer *w, char format, int32_t core_rate, int32_t core_channels,
                               int32_t bit_rate)
{
    const uint8_t sfi = (uint8_t)aacenc_sf_index(core_rate);
    switch (format) {
    case 'r':
        aacenc_tt_setup_raw(w);
        return 0;
    case 't': {
        // ADTS and the program configuration number the profile one below the audio object type,
        // so 1 here and in the ADIF case is the same AAC LC as object type 2 in the LATM case.
        const aacenc_adts_config c = {.id = 1, .protection_absent = 1, .profile = 1, .sf_index = sfi,
                                      .channel_config = (uint8_t)core_channels};
        aacenc_tt_setup_adts(w, &c);
        return 0;
    }
    case 'a': {
        aacenc_adif_config c{};
        c.bitstream_type = 1;
        c.bitrate = bit_rate;
        c.num_pce = 1;
        c.pce.object_type = 1;
        c.pce.sf_index = sfi;
        // One front element covers both layouts: a channel pair for two channels, otherwise a
        // single channel.
        c.pce.num_front = 1;
        c.pce.front_is_cpe[0] = core_channels == 2 ? 1 : 0;
        aacenc_tt_setup_adif(w, &c);
        return 0;
    }
    case 'l': {
        const aacenc_latm_config c = {.in_band = 1, .repeat_ms = 500, .crc_check = 0,
                                      .asc = {.object_type = 2, .channel_config = core_channels,
                                              .sample_rate = core_rate, .frame_length = 1024}};
        aacenc_tt_setup_latm(w, &c);
        return 0;
    }
    // An unknown letter leaves the writer untouched.
    default: return -1;
    }
}

int32_t aacenc_tt_begin(aacenc_writer *w, aacenc_frame *f)
{
    f->size = w->buffer_size;
    w->out = f->buf;
    switch (kind_of(w)) {
    case AACENC_TT_RAW:
        f->start_bit = f->end_bit = 0;
        return AACENC_TT_OK;
    case AACENC_TT_ADTS:
        // Only room is left here; the header needs the frame length and is written in
        // aacenc_tt_end.
        f->start_bit = f->end_bit = w->adts_header_bits;
        return AACENC_TT_OK;
    case AACENC_TT_ADIF: {
        f->start_bit = f->end_bit = 0;
        // The header goes out once per stream, and later frames start at bit 0.
        if (w->frames != 0) return AACENC_TT_OK;
        aacenc_bitwriter bw;
        aacenc_bw_init(&bw, f->buf, f->size, 0);
        const int32_t r = write_adif(&bw, &w->adif);
        if (r != AACENC_TT_OK) return r;
        if (bw.overflow) return AACENC_TT_OVERFLOW;
        f->start_bit = f->end_bit = aacenc_bw_pos(&bw);
        return AACENC_TT_OK;
    }
    case AACENC_TT_LOAS: {
        // A trial header for the largest payload reserves the most length bytes the frame can
        // need. Its size fixes where the payload starts, and aacenc_tt_end must end the real
        // header at the same bit.
        const int32_t bits = write_latm(w, f->buf, f->size, 0, AACENC_LATM_MAX_PAYLOAD, 255);
        if (bits < 0) return -bits;
        w->latm_header_bits = bits;
        f->start_bit = f->end_bit = bits;
        return AACENC_TT_OK;
    }
    default: return AACENC_TT_BAD_VALUE;
    }
}

int32_t aacenc_tt_header_bits(const aacenc_writer *w)
{
    switch (kind_of(w)) {
    case AACENC_TT_ADTS: return w->adts_header_bits;
    // The trial size less the unused lead, which is the real header size once aacenc_tt_end has
    // set the lead.
    case AACENC_TT_LOAS: return w->latm_header_bits - w->latm_lead;
    default: return 0;
    }
}

int32_t aacenc_tt_max_payload(const aacenc_writer *w)
{
    switch (kind_of(w)) {
    case AACENC_TT_RAW: return RAW_MAX_PAYLOAD;
    case AACENC_TT_ADIF: return ADIF_MAX_PAYLOAD;
    // An unprotected header leaves 65472 bits, which makes a frame of 8191 bytes, the most the
    // 13-bit length field can hold.
    case AACENC_TT_ADTS: return RAW_MAX_PAYLOAD - w->adts_header_bits;
    case AACENC_TT_LOAS: return AACENC_LATM_MAX_PAYLOAD;
    default: return 0;
    }
}

int32_t aacenc_tt_end(aacenc_writer *w, int32_t payload_bits, int32_t fullness, aacenc_frame *f)
{
    int32_t r = AACENC_TT_OK;
    switch (kind_of(w)) {
    case AACENC_TT_RAW:
        f->start_bit = 0;
        f->end_bit = payload_bits;
        break;
    case AACENC_TT_ADIF:
        // The end has to be worked out before start_bit is cleared, as start_bit still holds the
        // header size of a first frame.
        f->end_bit = payload_bits + f->start_bit;
        f->start_bit = 0;
        break;
    case AACENC_TT_ADTS: {
        // The ADTS length covers header and payload together.
        const int32_t len = (payload_bits + w->adts_header_bits) / 8;
        if (len >= (1 << 13)) return AACENC_TT_BAD_VALUE;
        const aacenc_adts_config &c = w->adts;
        aacenc_bitwriter bw;
        // Goes over the room left in front of the payload. The fields fill 7 whole bytes, so no
        // flush is needed and a CRC field behind them is not touched.
        aacenc_bw_init(&bw, f->buf, f->size, 0);
        aacenc_bw_put(&bw, 12, 0xfff);
        aacenc_bw_put(&bw, 1, c.id);
        aacenc_bw_put(&bw, 2, 0);   // layer
        aacenc_bw_put(&bw, 1, c.protection_absent);
        aacenc_bw_put(&bw, 2, c.profile);
        aacenc_bw_put(&bw, 4, c.sf_index);
        aacenc_bw_put(&bw, 1, c.private_bit);
        aacenc_bw_put(&bw, 3, c.channel_config);
        aacenc_bw_put(&bw, 1, c.original_copy);
        aacenc_bw_put(&bw, 1, c.home);
        aacenc_bw_put(&bw, 2, 0);   // copyright identification bit and start
        aacenc_bw_put(&bw, 13, (uint32_t)len);
        // Clamped because masking to 11 bits would wrap a larger value round to a small one.
        aacenc_bw_put(&bw, 11, (uint32_t)(fullness < 0 ? 0 : fullness > 0x7ff ? 0x7ff : fullness));
        aacenc_bw_put(&bw, 2, 0);   // one raw data block
        aacenc_bw_align(&bw);
        if (bw.overflow) return AACENC_TT_OVERFLOW;
        f->start_bit = 0;
        f->end_bit = payload_bits + w->adts_header_bits;
        break;
    }
    case AACENC_TT_LOAS: {
        if (payload_bits % 8 != 0 || payload_bits < 0 || payload_bits > AACENC_LATM_MAX_PAYLOAD)
            return AACENC_TT_UNSUPPORTED;
        // The real header has fewer length bytes than the trial one: written later, so that it
        // ends where the payload begins.
        const int32_t lead = 48 - 8 * (payload_bits / 2040);
        const int32_t bits = write_latm(w, f->buf, f->size, lead, payload_bits, fullness > 255 ? 255 : fullness);
        if (bits < 0) return -bits;
        // Catches a real header that would not meet the payload, for instance if the configuration
        // was present in only one of the two.
        if (lead + bits != w->latm_header_bits) return AACENC_TT_BAD_VALUE;
        w->latm_lead = lead;
        f->start_bit = lead;
        // Rounded up to whole bytes, as the LOAS length written in the header is.
        f->end_bit = (lead + bits + payload_bits + 7) / 8 * 8;
        if (w->latm_repeat == 0) {
            w->latm_countdown = 1;
        } else {
            // The countdown moves only after the real header is written, so trial and real header
            // agree on whether the configuration is present. With a repeat of 23 it goes from 0 to
            // 22, and the configuration returns 23 frames later.
            if (w->latm_countdown == 0) w->latm_countdown = w->latm_repeat;
            w->latm_countdown--;
        }
        break;
    }
    default: return AACENC_TT_BAD_VALUE;
    }
    w->frames++;
    return r;
}
