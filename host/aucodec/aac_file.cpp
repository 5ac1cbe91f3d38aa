/*
 * Converts between PCM WAV data and AAC streams, and makes a set of short silent AAC frames with
 * the same encoder. A stream carries its bytes, the size of each frame and a two-byte
 * AudioSpecificConfig; raw frames have no headers, so decoding them depends on the last two. The
 * decoder recognises the transport from the first bytes and steps through the data frame by frame.
 * Encoding and decoding return an error text, which is empty on success.
 */
#include "aac_file.h"

#include <algorithm>

#include "aucodec/aacdec/aacdec.h"
#include "aucodec/aacenc.h"
#include "aucodec/aacenc/transport.h"

namespace aucodec_tool {

// Encodes all of pcm. out is replaced only once the encoder has accepted the configuration; if a
// frame fails later, out holds the frames before it but no AudioSpecificConfig.
std::string aac_encode(const wav_file &pcm, const aac_options &opt, aac_stream &out)
{
    if (pcm.format != WAVE_FORMAT_PCM) return "the input is not PCM";
    const int nch = pcm.channels;
    // 64-bit elements give the work area 8-byte alignment. It must outlive the encoding loop, as
    // cfg keeps a pointer to it.
    std::vector<uint64_t> work(AACENC_WORK_BYTES / 8);
    aacenc_config cfg{};
    cfg.input_rate = (int32_t)pcm.rate;
    cfg.input_channels = nch;
    cfg.bit_rate = opt.bit_rate;
    cfg.output_format = opt.format;
    cfg.quality = opt.quality;
    // Bit 3 is inverted: it is set when stereo_prep is off. With tns and crc on and two_sce off
    // the value is 5, or 13 if stereo_prep is off as well.
    cfg.core_option = (opt.two_sce ? 2 : 0) | (opt.tns ? 1 : 0) | (opt.crc ? 4 : 0) | (opt.stereo_prep ? 0 : 8);
    cfg.mode = opt.mode;
    cfg.work = work.data();
    cfg.work_size = AACENC_WORK_BYTES;
    aacenc_setup(&cfg);
    aacenc_open(&cfg);
    if (cfg.error) return "the encoder refused the configuration (error " + std::to_string(cfg.error) + ")";

    const std::vector<int16_t> s = wav_pcm16(pcm);
    // Counted per channel, as are f, frame and take; the copies below multiply by nch.
    const size_t frames = s.size() / nch;
    const size_t frame = (size_t)AACENC_FRAME_SAMPLES * (opt.mode != 0 ? 2 : 1);   // twice with SBR
    std::vector<int16_t> in(frame * nch);
    std::vector<uint8_t> buf(AACENC_OUTPUT_BYTES);
    out = aac_stream{};
    for (size_t f = 0; f < frames; f += frame) {
        const size_t take = std::min(frames - f, frame);
        // The buffer is reused, so it is cleared first: a last piece shorter than a frame is then
        // followed by silence and not by samples of the frame before.
        std::fill(in.begin(), in.end(), 0);
        std::copy(s.begin() + f * nch, s.begin() + (f + take) * nch, in.begin());
        cfg.input = in.data();
        cfg.output = buf.data();
        if (aacenc_encode_frame(&cfg) != 0) return "the encoder failed a frame at sample " + std::to_string(f);
        // Rounds up to whole bytes: 1001 bits take 126.
        const uint32_t n = (uint32_t)(cfg.encoded_bits + 7) / 8;
        out.bytes.insert(out.bytes.end(), buf.begin(), buf.begin() + n);
        out.frame_bytes.push_back(n);
    }
    // AudioSpecificConfig of the core: AAC LC, the rate's index, the channel configuration (two
    // single channel elements are announced as a pair, as in the ADTS header: decoders map them
    // to left and right, while configuration 0 would need a program configuration element).
    const int32_t sfi = aacenc_sf_index(cfg.core_rate);
    const int cc = nch;
    // Five bits of object type (2), four of rate index and four of channels. 48 kHz stereo, index
    // 3 and 2 channels, gives 0x11 0x90.
    out.asc = {(uint8_t)(2 << 3 | sfi >> 1), (uint8_t)((sfi & 1) << 7 | cc << 3)};
    return "";
}

namespace {

enum class transport { adif, adts, loas, raw };

// Looks only at the first bytes. Anything unrecognised, an empty stream included, counts as raw,
// and aac_decode then needs the AudioSpecificConfig.
transport transport_of(const aac_stream &in)
{
    const std::vector<uint8_t> &b = in.bytes;
    if (b.size() >= 4 && std::equal(b.begin(), b.begin() + 4, "ADIF")) return transport::adif;
    // The mask leaves out the MPEG version and CRC bits, so 0xF1 and 0xF9 both pass, while the
    // layer bits must be 0: 0xFB, an MPEG audio layer III header, does not.
    if (b.size() >= 2 && b[0] == 0xff && (b[1] & 0xf6) == 0xf0) return transport::adts;
    if (b.size() >= 2 && b[0] == 0x56 && (b[1] & 0xe0) == 0xe0) return transport::loas;   // sync 0x2B7
    return transport::raw;
}

}  // namespace

// Encodes three frames of zeros for each entry and keeps only the third, as a raw frame without a
// header.
std::vector<rom_file> silent_streams()
{
    struct spec {
        const char *name;
        uint32_t rate;
        int channels;
    };
    static const spec specs[] = {{"1_48k.aac", 48000, 1}, {"2_48k.aac", 48000, 2}, {"1_44k.aac", 44100, 1},
                                 {"2_44k.aac", 44100, 2}, {"1_32k.aac", 32000, 1}, {"2_32k.aac", 32000, 2},
                                 {"null.aac", 48000, 1}};
    std::vector<rom_file> out;
    for (const spec &sp : specs) {
        aac_options opt;
        opt.format = 'r';
        opt.bit_rate = 64000 * sp.channels;
        aac_stream st;
        const std::vector<int16_t> zeros((size_t)3 * AACENC_FRAME_SAMPLES * sp.channels, 0);
        // An entry that cannot be encoded is left out, so the result may be shorter than the
        // table.
        if (!aac_encode(wav_from_pcm16(zeros, sp.channels, sp.rate), opt, st).empty() || st.frame_bytes.size() < 3) continue;
        // The third frame starts after the first two: sizes of 10 and 12 put it at byte 22.
        const size_t at = st.frame_bytes[0] + st.frame_bytes[1];
        out.push_back({sp.name, std::vector<uint8_t>(st.bytes.begin() + (std::ptrdiff_t)at,
                                                     st.bytes.begin() + (std::ptrdiff_t)(at + st.frame_bytes[2]))});
    }
    return out;
}

// Decodes frame by frame into one WAV. A failed frame does not end the work: it is noted in
// frame_errors, which may be null, and decoding goes on as long as there is a way to find the next
// frame.
std::string aac_decode(const aac_stream &in, wav_file &out, std::vector<std::string> *frame_errors)
{
    const transport t = transport_of(in);
    int32_t sf_index = -1, channels = 0, pos = 0;
    if (t == transport::adif) {
        if (aacdec_adif_header(in.bytes.data(), (int32_t)in.bytes.size(), &sf_index, &channels, &pos) != 0)
            return "the ADIF header cannot be read";
    } else if (t == transport::raw) {
        if (in.asc.size() < 2) return "neither ADIF, ADTS nor LOAS, and no AudioSpecificConfig beside it";
        // Undoes the packing of aac_encode: 0x11 0x90 gives rate index 3 and 2 channels.
        sf_index = (in.asc[0] & 7) << 1 | in.asc[1] >> 7;
        channels = (in.asc[1] >> 3) & 15;
        if ((in.asc[0] >> 3) != 2 || aacdec_sample_rate(sf_index) == 0 || channels < 1 || channels > 2)
            return "an AudioSpecificConfig the decoder does not serve";
    }
    std::vector<aacdec_decoder> dec(1);
    aacdec_open(dec.data());
    std::vector<int16_t> pcm, frame((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    // ADTS and LOAS carry the layout in the stream, so the channel count is still 0 here and comes
    // from the first decoded frame.
    int32_t rate = aacdec_sample_rate(sf_index), nch = channels;
    bool layout_known = false;
    int32_t frame_samples = 0;
    const int32_t size = (int32_t)in.bytes.size();
    const uint8_t *data = in.bytes.data();
    for (size_t n = 0; pos < size; n++) {
        if (t == transport::raw && n >= in.frame_bytes.size()) break;
        aacdec_frame_info info{};
        const int32_t left = size - pos;
        int32_t r;
        switch (t) {
        case transport::adts: r = aacdec_decode_adts(dec.data(), data + pos, left, frame.data(), &info); break;
        case transport::loas: r = aacdec_decode_loas(dec.data(), data + pos, left, frame.data(), &info); break;
        case transport::raw: {
            // Clamped to the bytes left, in case the recorded size reaches past the end.
            const int32_t len = (int32_t)std::min<uint32_t>(in.frame_bytes[n], (uint32_t)left);
            r = aacdec_decode_raw(dec.data(), data + pos, len, sf_index, channels, frame.data(), &info);
            // Steps by the recorded size whatever the decoder reports, so a frame that fails does
            // not shift the ones after it.
            info.bytes = len;
            break;
        }
        default: r = aacdec_decode_raw(dec.data(), data + pos, left, sf_index, channels, frame.data(), &info); break;
        }
        if (r != 0 && frame_errors) frame_errors->push_back("frame " + std::to_string(n) + ": error " + std::to_string(r));
        // The first decoded frame gives the layout: SBR doubles the configured rate and
        // parametric stereo makes two channels of one.
        if (info.samples > 0 && !layout_known) {
            nch = info.channels;
            rate = info.sample_rate;
            frame_samples = info.samples;
            layout_known = true;
        }
        // A frame of another layout (SBR first met after the start) cannot join the WAV.
        if (nch > 0 && info.samples == frame_samples && info.channels == nch)
            pcm.insert(pcm.end(), frame.begin(), frame.begin() + (size_t)info.samples * nch);
        else if (info.samples > 0 && frame_errors)
            frame_errors->push_back("frame " + std::to_string(n) + ": another rate or channel count, left out");
        if (info.bytes <= 0) {
            // Nothing to step over: an ADTS stream looks for its next frame; the others end.
            int32_t skip = 0;
            // The search starts one byte further on, or it could find the same header again. With
            // pos at 100 and skip at 5, decoding resumes at 106.
            if (t != transport::adts || pos + 1 >= size || aacdec_adts_find(data + pos + 1, size - pos - 1, &skip) != 0) break;
            pos += 1 + skip;
            continue;
        }
        pos += info.bytes;
    }
    // A raw stream has both values from its configuration, so it gives an empty WAV, not this
    // error, when no frame decodes.
    if (nch == 0 || rate == 0) return "no frame could be decoded";
    out = wav_from_pcm16(pcm, nch, (uint32_t)rate);
    return "";
}

}  // namespace aucodec_tool
