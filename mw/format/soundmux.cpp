// The sound muxer: a sound-only recording as a file a player opens by itself. AAC frames (format
// tag 0xff) are written as an ADTS stream, each frame behind its 7-byte header; PCM (tag 1) and
// IMA ADPCM (tag 0x11) go into a RIFF WAVE file whose sizes are written at the close. The frames
// come from the context's feed (track 1); a frame that would take the file past its size limit
// stays for the next file.
#include <string.h>

#include "core/byteorder.h"
#include "core/print.h"
#include "rawmux_common.h"

namespace {

constexpr UW TAG_AAC = 0xff, TAG_PCM = 1, TAG_IMA_ADPCM = 0x11;
constexpr UW ADTS_HEADER = 7;
constexpr UW WAV_HEADER_PCM = 44, WAV_HEADER_ADPCM = 48;
constexpr UW ADTS_MAX_FRAME = 0x1fff;   // the 13-bit frame length, header included

UW tag_of(fmt_media_ctx *m) { return fmt_mc_u32(m, FMT_SD_FORMAT_TAG); }
bool wave(UW tag) { return tag == TAG_PCM || tag == TAG_IMA_ADPCM; }
UW wav_header_bytes(UW tag) { return tag == TAG_IMA_ADPCM ? WAV_HEADER_ADPCM : WAV_HEADER_PCM; }

int zero() { return 0; }
int sm_set(fmt_ctx *, uint32_t, uint32_t) { return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr); }
int sm_get(fmt_ctx *, uint32_t, uint32_t *) { return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr); }
int sm_func(fmt_ctx *, uint32_t cmd, uint32_t)
{
    return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "SOUNDMUX no such command 0x%x", unsigned(cmd));
}
int sm_info(fmt_ctx *) { return 0; }

fmt_media_ctx *sound_of(fmt_ctx *c)
{
    return c && c->media && c->media->type == FMT_MEDIA_SOUND ? c->media : nullptr;
}

int64_t file_bytes(const rawmux::stream_of &s) { return s.io->tell ? s.io->tell(s.h) : -1; }

// The RIFF WAVE header of `data` bytes of sound.
UW wav_header(fmt_media_ctx *m, UW data, UB out[WAV_HEADER_ADPCM])
{
    const UW tag = tag_of(m), ch = fmt_mc_u32(m, FMT_SD_CHANNELS), rate = fmt_mc_u32(m, FMT_SD_RATE);
    const UW spf = fmt_mc_u32(m, FMT_SD_SPF), n = wav_header_bytes(tag);
    UW bits = 16, align = 2 * ch, per_s = rate * align;
    if (tag == TAG_IMA_ADPCM) {
        bits = 4;
        align = spf ? (spf - 1) * ch / 2 + 4 * ch : 0;
        per_s = spf ? static_cast<UW>(uint64_t(rate) * align / spf) : 0;
    }
    const UW fmt_len = tag == TAG_IMA_ADPCM ? 20 : 16;
    memcpy(out, "RIFF", 4);
    wr_le32(out + 4, n - 8 + data);
    memcpy(out + 8, "WAVEfmt ", 8);
    wr_le32(out + 16, fmt_len);
    wr_le16(out + 20, static_cast<UH>(tag));
    wr_le16(out + 22, static_cast<UH>(ch));
    wr_le32(out + 24, rate);
    wr_le32(out + 28, per_s);
    wr_le16(out + 32, static_cast<UH>(align));
    wr_le16(out + 34, static_cast<UH>(bits));
    UB *d = out + 36;
    if (tag == TAG_IMA_ADPCM) {
        wr_le16(out + 36, 2);
        wr_le16(out + 38, static_cast<UH>(spf));
        d = out + 40;
    }
    memcpy(d, "data", 4);
    wr_le32(d + 4, data);
    return n;
}

int write_wav_header(fmt_media_ctx *m, const rawmux::stream_of &s, UW data)
{
    UB h[WAV_HEADER_ADPCM];
    const UW n = wav_header(m, data, h);
    return s.io->write(s.h, n, h) == static_cast<int>(n) ? 0 : -1;
}

int sm_open(fmt_ctx *c)
{
    fmt_media_ctx *m = sound_of(c);
    if (!m) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    const UW tag = tag_of(m);
    if (tag != TAG_AAC && !wave(tag))
        return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "SOUNDMUX: no file form for format tag 0x%x", unsigned(tag));
    if (tag == TAG_AAC && fmt_aac_freq_index(fmt_mc_u32(m, FMT_SD_RATE)) == 255)
        return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "SOUNDMUX: no ADTS rate index for %u Hz",
                            unsigned(fmt_mc_u32(m, FMT_SD_RATE)));
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_SD_STREAM0);
    if (!s.io || !s.h) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    fmt_mc_set_u32(m, FMT_SD_FRAMES, 0);
    // The sizes are not known yet: written again at the close.
    if (wave(tag) && write_wav_header(m, s, 0) != 0) return rawmux::fail(MW_FMT_ERR_WRITE, "SOUNDMUX: header not written");
    return 0;
}

int sm_close(fmt_ctx *c)
{
    fmt_media_ctx *m = sound_of(c);
    if (!m) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    const UW tag = tag_of(m);
    if (!wave(tag)) return 0;
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_SD_STREAM0);
    if (!s.io || !s.h || !s.io->seek) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    const int64_t end = file_bytes(s);
    const UW head = wav_header_bytes(tag);
    if (end < head) return rawmux::fail(MW_FMT_ERR_CLOSE, "SOUNDMUX: file shorter than its header");
    if (s.io->seek(s.h, 0, 0) < 0 || write_wav_header(m, s, static_cast<UW>(end - head)) != 0 ||
        s.io->seek(s.h, end, 0) < 0)
        return rawmux::fail(MW_FMT_ERR_SEEK, "SOUNDMUX: sizes not written");
    return 0;
}

// The ADTS header of an AAC LC frame of `size` bytes.
void adts_header(fmt_media_ctx *m, UW size, UB h[ADTS_HEADER])
{
    const UW ch = fmt_mc_u32(m, FMT_SD_CHANNELS), len = size + ADTS_HEADER;
    const uint16_t w = fmt_adts_header_word(fmt_mc_u32(m, FMT_SD_RATE));
    h[0] = 0xff;
    h[1] = static_cast<UB>(w >> 8);
    h[2] = static_cast<UB>(w | ((ch >> 2) & 1));
    h[3] = static_cast<UB>((ch & 3) << 6 | len >> 11);
    h[4] = static_cast<UB>(len >> 3);
    h[5] = static_cast<UB>((len & 7) << 5 | 0x1f);
    h[6] = 0xfc;
}

// Every frame waiting, up to the track's end or pause mark (the end of this file's sound).
int sm_process(fmt_ctx *c, uint32_t, uint32_t, uint32_t)
{
    fmt_media_ctx *m = sound_of(c);
    if (!m) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_SD_MUX_FEED);
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_SD_STREAM0);
    if (!f || !s.io || !s.h) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    const UW tag = tag_of(m), limit = fmt_mc_u32(m, FMT_SD_SIZE_LIMIT);
    for (;;) {
        fmt_mux_frame fr{};
        const int p = rawmux::peek(f, 1, 0, &fr);
        if (p == 1) return 0;
        if (p < 0) return rawmux::fail(MW_FMT_ERR_PEEK, "SOUNDMUX peek fail.");
        if (fr.flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE)) {
            f->release(f->user, 1);
            return FMT_RES_EOS;
        }
        const UW extra = tag == TAG_AAC ? ADTS_HEADER : 0;
        if (tag == TAG_AAC && fr.size + ADTS_HEADER > ADTS_MAX_FRAME)
            return rawmux::fail(MW_FMT_ERR_DATA, "SOUNDMUX: AAC frame of %u bytes", unsigned(fr.size));
        const int64_t now = file_bytes(s);
        if (limit && now >= 0 && uint64_t(now) + fr.size + extra > limit) return FMT_RES_SIZE_LIMIT;
        if (extra) {
            UB h[ADTS_HEADER];
            adts_header(m, fr.size, h);
            if (s.io->write(s.h, ADTS_HEADER, h) != int(ADTS_HEADER)) return rawmux::fail(MW_FMT_ERR_WRITE, "SOUNDMUX write fail.");
        }
        if (rawmux::write_frame(s, fr) != 0) return rawmux::fail(MW_FMT_ERR_WRITE, "SOUNDMUX write fail.");
        f->release(f->user, 1);
        fmt_mc_set_u32(m, FMT_SD_FRAMES, fmt_mc_u32(m, FMT_SD_FRAMES) + 1);
    }
}

}  // namespace

extern "C" const fmt_module_ops fmt_soundmux_ops = {
    .init = zero,
    .lock = zero,
    .unlock = zero,
    .set = sm_set,
    .get = sm_get,
    .func = sm_func,
    .info = sm_info,
    .open = sm_open,
    .close = sm_close,
    .process = sm_process,
};
