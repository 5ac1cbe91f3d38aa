// The sample tables of the video and sound tracks, with their sample descriptions. The tables
// are copied from the muxer's tables (index stream first, then memory) in chunks; chunk offsets
// get the head size added, since the head area is inserted in front of the media at close.
#include <string.h>

#include "isomux_int.h"
#include "iso_writer.h"

namespace iso {

// Writes the sample-table box of one track in a single pass. Each of the two track functions opens
// the box with start(), writes the description, then leaf boxes whose sizes are worked out from
// the entry counts before their tables are copied, and closes it with end(). Tables go through
// table(), which hands each chunk to a callback together with a copy_job. A failed write clears ok
// in the writer, later writes are skipped, and the result is returned at the end. A size written
// ahead must equal the bytes that follow it, or a reader loses its place.
UW video_count(const instance &in) { return in.cnt[T_VSZ]; }
UW audio_count(const instance &in) { return in.cnt[T_ASZ]; }

namespace {

bool on(const instance &in, int t) { return in.tags[t].enabled; }

// Carried through the void pointer of for_each_chunk; es is the size of one entry in bytes and
// scales the byte count in copy_entries.
struct copy_job {
    bw *w;
    const instance *in;
    UW es;
};
// Copies entries unchanged, so a table sent this way must already be recorded in the byte order of
// the file.
int copy_entries(void *u, const UB *e, UW n)
{
    copy_job &j = *static_cast<copy_job *>(u);
    j.w->bytes(e, n * j.es);
    return j.w->ok ? 0 : -1;
}
// Chunk offsets: little-endian as recorded, written big-endian after the head area.
int copy_offsets(void *u, const UB *e, UW n)
{
    copy_job &j = *static_cast<copy_job *>(u);
    UB out[256];
    for (UW i = 0; i < n;) {
        UW k = 0;
        // The buffer takes 64 offsets, so 100 entries go out as 64 and then 36. An offset of
        // 0x1000 with a head_size of 0x200 is written as 00 00 12 00; head_size must therefore be
        // final before this runs.
        for (; i < n && k + 4 <= sizeof out; i++, k += 4) wr_be32(out + k, rd_le32(e + 4 * i) + j.in->head_size);
        j.w->bytes(out, k);
    }
    return j.w->ok ? 0 : -1;
}

int table(instance &in, bw &w, int t, UW n, int (*fn)(void *, const UB *, UW))
{
    copy_job j{&w, &in, entry_size(t)};
    // A failed walk also clears w.ok, which is why the track functions can ignore the result here
    // and test the writer at their end.
    if (!w.ok || for_each_chunk(in, t, n, fn, &j) < 0) return w.ok = false, -1;
    return 0;
}

}  // namespace

int put_table(instance &in, bw &w, int t, UW n) { return table(in, w, t, n, copy_entries); }
int put_offsets(instance &in, bw &w, int t, UW n) { return table(in, w, t, n, copy_offsets); }

namespace {

void video_stsd(instance &in, bw &w)
{
    const fmt_media_ctx *m = in.m;
    const uint64_t stsd = w.start("stsd");
    w.u32(0).u32(1);
    const uint64_t avc1 = w.start("avc1");
    w.zeros(6).u16(1).u16(0).u16(0).zeros(12);
    w.u16(fmt_mc_u32(m, FMT_MV_WIDTH)).u16(fmt_mc_u32(m, FMT_MV_HEIGHT)).u32(0x00480000u).u32(0x00480000u).u32(0);
    w.u16(1);
    static const char name[] = "Zelvarine AVC encoder";
    // The name field is 32 bytes: a length byte, the text and zeros. With 21 characters that is 1
    // + 21 + 10; a text over 31 characters would wrap the unsigned zero count.
    w.u8(sizeof name - 1).bytes(name, sizeof name - 1).zeros(31 - (sizeof name - 1));
    w.u16(0x0018).u16(0xffff);
    if (on(in, ISO_TAG_PASP)) w.u32(16).four("pasp").u32(fmt_mc_u16(m, FMT_MV_PAR_X)).u32(fmt_mc_u16(m, FMT_MV_PAR_Y));
    if (on(in, ISO_TAG_CLAP)) {
        w.u32(40).four("clap").u32(fmt_mc_u32(m, FMT_MV_WIDTH)).u32(1).u32(fmt_mc_u32(m, FMT_MV_HEIGHT)).u32(1);
        w.u32(0).u32(1).u32(0).u32(1);
    }
    // "nclc" (the colour type readers know) in the 18 bytes given to it: BT.709 throughout.
    if (on(in, ISO_TAG_COLR)) w.u32(18).four("colr").four("nclc").u16(1).u16(1).u16(1);
    // 0x00023333 is 2.2 in 16.16 fixed point.
    if (on(in, ISO_TAG_GAMA)) w.u32(12).four("gama").u32(0x00023333u);
    // 19 is the 8-byte box header plus 11 fixed bytes around the two parameter sets; sets of 20
    // and 4 bytes give a box of 43.
    w.u32(19 + in.sps_len + in.pps_len).four("avcC").u8(1);
    // Profile, compatibility and level follow the NAL header byte of the SPS; a set too short to
    // hold one gives 0 for it.
    w.u8(in.sps_len > 1 ? in.sps[1] : 0).u8(in.sps_len > 2 ? in.sps[2] : 0).u8(in.sps_len > 3 ? in.sps[3] : 0);
    // The low bits of 0xff announce 4-byte NAL lengths, those of 0xe1 a single SPS.
    w.u8(0xff).u8(0xe1).u16(in.sps_len).bytes(in.sps, in.sps_len).u8(1).u16(in.pps_len).bytes(in.pps, in.pps_len);
    if (on(in, ISO_TAG_BTRT)) w.u32(20).four("btrt").u32(0).u32(0).u32(0);
    w.end(avc1).end(stsd);
}

}  // namespace

int put_video_stbl(instance &in, const stream_io_ops *io, stream_handle *h)
{
    bw w(io, h);
    const UW n = video_count(in), k = in.cnt[T_KEY];
    const uint64_t stbl = w.start("stbl");
    video_stsd(in, w);
    w.full(24, "stts", 0).u32(1).u32(n).u32(fmt_mc_u32(in.m, FMT_MV_FRAME_DUR));
    if (on(in, ISO_TAG_CTTS) && fmt_mc_u16(in.m, FMT_MV_GOP_M) > 1) {
        w.full(16 + 8 * n, "ctts", 0).u32(n);
        table(in, w, T_CTTS, n, copy_entries);
    }
    // One run covers the track with one picture per chunk, so "stco" below needs exactly one
    // offset per picture.
    w.full(28, "stsc", 0).u32(1).u32(1).u32(1).u32(1);
    w.full(20 + 4 * n, "stsz", 0).u32(0).u32(n);
    table(in, w, T_VSZ, n, copy_entries);
    w.full(16 + 4 * n, "stco", 0).u32(n);
    table(in, w, T_VOFF, n, copy_offsets);
    w.full(16 + 4 * k, "stss", 0).u32(k);
    table(in, w, T_KEY, k, copy_entries);
    if (on(in, ISO_TAG_SDTP)) {
        // This box has no count field: its size is 12 plus one byte per picture, and readers take
        // the count from "stsz".
        w.full(12 + n, "sdtp", 0);
        table(in, w, T_SDTP, n, copy_entries);
    }
    w.end(stbl);
    return w.ok ? 0 : -1;
}

// The sound description's size by format: AAC, or the QuickTime PCM forms.
UW audio_stsd_size(const fmt_media_ctx *m)
{
    // These totals must equal what aac_stsd and pcm_stsd write, so a field added there changes the
    // number here. 16-bit PCM is 16 bytes of box header and count plus a 52-byte entry, 68; the
    // "wave" atom of the 24-bit form adds 38, giving 106.
    if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 0x11) return 124;
    if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 1) return 102;
    if (fmt_mc_u32(m, FMT_MV_AUDIO_RATE) >= 65536) return 88;
    return fmt_mc_u32(m, FMT_MV_AUDIO_BITS) == 16 ? 68 : 106;
}

namespace {

void aac_stsd(bw &w, UW ch, UW bits, UW rate, UW br)
{
    w.full(102, "stsd", 0).u32(1).u32(86).four("mp4a").zeros(6).u16(1).u32(0).u32(0);
    w.u16(ch).u16(bits).u16(0xfffe).u16(0).u32(rate << 16);
    // Each descriptor length is padded to four bytes with its tag. The outer 0x22 is 34: 3 bytes
    // here, 26 for the decoder descriptor and 5 for the last one.
    w.full(50, "esds", 0).u8(3).u8(0x80).u8(0x80).u8(0x22).u16(0).u8(0);
    w.u8(4).u8(0x80).u8(0x80).u8(0x16).u8(0x40).u8(0x15).u8(0x00).u8(0x20).u8(0x00).u32(br).u32(br);
    w.u8(5).u8(0x80).u8(0x80).u8(0x05).u16(fmt_aac_config(rate, ch)).zeros(3);
    w.u8(6).u8(0x80).u8(0x80).u8(0x01).u8(0x02);
}

// PCM and IMA ADPCM as QuickTime sound descriptions: version 1 ("twos", "sowt", "in24", ADPCM)
// below 65536 Hz, version 2 ("lpcm", little-endian signed samples) from there on.
void pcm_stsd(bw &w, const fmt_media_ctx *m, UW ch, UW bits, UW rate)
{
    const UW size = audio_stsd_size(m), bytes = bits / 8;
    w.full(size, "stsd", 0).u32(1).u32(size - 16);
    if (rate >= 65536) {
        const double d = double(rate);
        uint64_t bits_of_rate = 0;
        // The rate is stored as the bit pattern of a double, since a 16.16 field ends below 65536;
        // 96000 becomes 0x40F7700000000000.
        memcpy(&bits_of_rate, &d, 8);
        w.four("lpcm").zeros(6).u16(1).u16(2).u16(0).u32(0).u32(0x00030010u).u32(0xfffe0000u).u32(0x00010000u);
        w.u32(72).u64(bits_of_rate).u32(ch).u32(0x7f000000u).u32(bits).u32(12).u32(ch * bytes).u32(1);
        return;
    }
    if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 0x11) {
        // IMA ADPCM: a QuickTime entry "ms\0\x11" wrapping the WAVE format record.
        const UW spb = fmt_mc_u16(m, FMT_MV_AUDIO_SPF), block = ((ch * (spb - 1)) % (1u << 30)) / 2 + 4 * ch;
        const UW type = 0x6d730011u;
        w.u32(type).zeros(6).u16(1).u16(1).u16(0).u32(0).u16(ch).u16(bits).u16(0xffff).u16(0).u32(rate << 16);
        w.u32(spb).u32(block).u32(block).u32(2);
        w.u32(56).four("wave").u32(12).four("frma").u32(type).u32(28).u32(type);
        // The WAVE record with its average byte rate: stereo with 505 samples per block gives 504
        // + 8 = 512 bytes, and at 48000 Hz 512 * 48000 / 505 = 48665. A zero spb skips the
        // division.
        const UW le[] = {0x11, ch, rate, spb ? block * rate / spb : 0, block, 4, 2, spb};
        const UW width[] = {2, 2, 4, 4, 2, 2, 2, 2};
        // The record is little-endian inside a big-endian file, so it goes out byte by byte: 48000
        // as 80 bb 00 00.
        for (int k = 0; k < 8; k++)
            for (UW b = 0; b < width[k]; b++) w.u8(le[k] >> (8 * b));
        w.u32(8).u32(0);
        return;
    }
    const char *type = bits != 16 ? "in24" : fmt_mc_u16(m, FMT_MV_AUDIO_ORDER) == 0x0400 ? "sowt" : "twos";
    w.four(type).zeros(6).u16(1).u16(1).u16(0).u32(0).u16(ch).u16(bits).u16(0xffff).u16(0).u32(rate << 16);
    w.u32(1).u32(bytes).u32(ch * bytes).u32(2);
    if (bits != 16) w.u32(38).four("wave").u32(12).four("frma").four("in24").u32(10).four("enda").u16(1).u32(8).u32(0);
}

}  // namespace

int put_audio_stbl(instance &in, const stream_io_ops *io, stream_handle *h)
{
    bw w(io, h);
    const fmt_media_ctx *m = in.m;
    const UW n = audio_count(in), rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), ch = fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    const UW bits = fmt_mc_u32(m, FMT_MV_AUDIO_BITS) ? fmt_mc_u32(m, FMT_MV_AUDIO_BITS) : 16;
    const UW spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    const bool pcm = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 1 || fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 0x11;
    const uint64_t stbl = w.start("stbl");
    if (pcm) {
        // One sample per PCM frame, one chunk per sound frame.
        pcm_stsd(w, m, ch, bits, rate);
        // 100 sound frames of 1024 samples count as 102400 samples of duration 1.
        w.full(24, "stts", 0).u32(1).u32(n * spf).u32(1);
        w.full(28, "stsc", 0).u32(1).u32(1).u32(spf).u32(1);
        w.full(20, "stsz", 0).u32(rate >= 65536 ? ch * bits / 8 : 1).u32(n * spf);
    } else {
        aac_stsd(w, ch, bits, rate, fmt_mc_u32(m, FMT_MV_AUDIO_BITRATE));
        w.full(24, "stts", 0).u32(1).u32(n).u32(spf);
        w.full(28, "stsc", 0).u32(1).u32(1).u32(1).u32(1);
        w.full(20 + 4 * n, "stsz", 0).u32(0).u32(n);
        table(in, w, T_ASZ, n, copy_entries);
    }
    // Both forms above put one sound frame in a chunk, so n offsets fit either.
    w.full(16 + 4 * n, "stco", 0).u32(n);
    table(in, w, T_AOFF, n, copy_offsets);
    w.end(stbl);
    return w.ok ? 0 : -1;
}

}  // namespace iso
