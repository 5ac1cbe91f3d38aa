/*
 * Turns WAV bytes into a wav_file and back, and converts a wav_file between 16-bit PCM and IMA
 * ADPCM in memory. Reading walks the RIFF chunks and checks the format only after the walk;
 * writing builds the whole image first and then stores it in one go. The two coding functions take
 * their block geometry from adpcm_samples_per_block and pass one block at a time to the codec
 * library. The encoder pads the tail and records the true length in the fact fields, which the
 * decoder uses to cut that padding off again.
 */
#include "wav_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "aucodec/adpcm.h"
#include "core/byteorder.h"

namespace aucodec_tool {

namespace {

void put16(std::vector<uint8_t> &v, uint32_t x)
{
    uint8_t b[2];
    wr_le16(b, x);
    v.insert(v.end(), b, b + 2);
}
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    uint8_t b[4];
    wr_le32(b, x);
    v.insert(v.end(), b, b + 4);
}
// Reads exactly four characters, so a shorter id needs its trailing space, as in "fmt ".
void put_tag(std::vector<uint8_t> &v, const char *t)
{
    for (int i = 0; i < 4; i++) v.push_back(uint8_t(t[i]));
}

}  // namespace

// On an open failure or a bad RIFF header w keeps its old contents; on a later error it is left
// partly filled, so use it only after an empty result.
std::string wav_read(const std::string &path, wav_file &w)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return "cannot open " + path;
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return path + ": not a RIFF WAVE file";
    w = wav_file{};
    bool fmt = false, data = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::string id(b.begin() + pos, b.begin() + pos + 4);
        const uint32_t size = rd_le32(&b[pos + 4]);
        const size_t body = pos + 8;
        // The loop condition keeps body within b.size(), so the subtraction cannot wrap, and the
        // clamp keeps later reads and pos inside the buffer.
        const size_t len = size > b.size() - body ? b.size() - body : size;   // a cut-off last chunk
        if (id == "fmt ") {
            if (len < 16) return path + ": fmt chunk too short";
            w.format = (uint16_t)rd_le16(&b[body]);
            w.channels = (uint16_t)rd_le16(&b[body + 2]);
            w.rate = rd_le32(&b[body + 4]);
            w.block_align = (uint16_t)rd_le16(&b[body + 12]);
            w.bits = (uint16_t)rd_le16(&b[body + 14]);
            // Offset 18 lies past the 16 basic bytes and the 2-byte extension size. With a shorter
            // chunk the field stays 0, which ima_decode takes as not stated.
            if (w.format == WAVE_FORMAT_IMA_ADPCM && len >= 20) w.samples_per_block = (uint16_t)rd_le16(&b[body + 18]);
            fmt = true;
        } else if (id == "fact" && len >= 4) {
            w.has_fact = true;
            w.fact_samples = rd_le32(&b[body]);
        } else if (id == "data") {
            w.data.assign(b.begin() + body, b.begin() + body + len);
            data = true;
        }
        // Chunks start on even offsets: a 5-byte body is followed by one pad byte that its size
        // does not count.
        pos = body + len + (len & 1);
    }
    // Checked after the walk, so fmt and data may come in either order.
    if (!fmt || !data) return path + ": no fmt or data chunk";
    if (w.channels != 1 && w.channels != 2) return path + ": only one or two channels are handled";
    if (w.format == WAVE_FORMAT_PCM && w.bits != 16) return path + ": only 16-bit PCM is handled";
    if (w.format != WAVE_FORMAT_PCM && w.format != WAVE_FORMAT_IMA_ADPCM) return path + ": neither PCM nor IMA ADPCM";
    return "";
}

std::vector<uint8_t> wav_bytes(const wav_file &w)
{
    std::vector<uint8_t> fmt;
    put16(fmt, w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    // The 64-bit product avoids overflow before the division: rate 16000, blocks of 256 bytes and
    // 505 samples give 4096000 / 505 = 8110. A zero samples_per_block divides by 1 instead.
    const uint32_t byte_rate = w.format == WAVE_FORMAT_PCM
        ? w.rate * w.block_align
        : (uint32_t)((uint64_t)w.rate * w.block_align / (w.samples_per_block ? w.samples_per_block : 1));
    put32(fmt, byte_rate);
    put16(fmt, w.block_align);
    put16(fmt, w.bits);
    if (w.format == WAVE_FORMAT_IMA_ADPCM) {
        // Byte count of the extension, which holds just samples_per_block; fmt grows from 16 to 20
        // bytes.
        put16(fmt, 2);
        put16(fmt, w.samples_per_block);
    }
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    // Placeholder, filled in at offset 4 once the total length is known.
    put32(out, 0);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, (uint32_t)fmt.size());
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (w.has_fact) {
        put_tag(out, "fact");
        put32(out, 4);
        put32(out, w.fact_samples);
    }
    put_tag(out, "data");
    put32(out, (uint32_t)w.data.size());
    out.insert(out.end(), w.data.begin(), w.data.end());
    if (w.data.size() & 1) out.push_back(0);
    // Excludes the tag and this field itself but includes any pad byte: a PCM file with no samples
    // and no fact chunk is 44 bytes long and stores 36.
    wr_le32(&out[4], (uint32_t)out.size() - 8);
    return out;
}

std::string wav_write(const std::string &path, const wav_file &w)
{
    const std::vector<uint8_t> out = wav_bytes(w);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()), (std::streamsize)out.size());
    // A stream that failed to open stays failed through the write, so this test covers both
    // errors.
    return f.good() ? "" : "cannot write " + path;
}

// An odd last byte is dropped by the division.
std::vector<int16_t> wav_pcm16(const wav_file &w)
{
    std::vector<int16_t> s(w.data.size() / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = (int16_t)rd_le16(&w.data[2 * i]);
    return s;
}

// Format and bits come from the wav_file defaults, PCM and 16.
wav_file wav_from_pcm16(const std::vector<int16_t> &pcm, int channels, uint32_t rate)
{
    wav_file w;
    w.channels = (uint16_t)channels;
    w.rate = rate;
    w.block_align = (uint16_t)(2 * channels);
    w.data.resize(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); i++) wr_le16(&w.data[2 * i], (uint16_t)pcm[i]);
    return w;
}

// pcm and out must be different objects, since out is cleared before the channels and rate are
// read from pcm. Input without frames gives an empty data chunk and success.
std::string ima_encode(const wav_file &pcm, int block_bytes, wav_file &out)
{
    if (pcm.format != WAVE_FORMAT_PCM) return "the input is not PCM";
    const int nch = pcm.channels;
    // Room for a 4-byte header and at least one 4-byte group of codes per channel; stereo needs
    // multiples of 8, so 300 is refused. The upper bound keeps the size within the 16-bit
    // block_align.
    if (block_bytes < 8 * nch || block_bytes % (4 * nch) != 0 || block_bytes > 0xffff)
        return "the block size must be a multiple of " + std::to_string(4 * nch) + " from " +
               std::to_string(8 * nch);
    const int n = adpcm_samples_per_block(block_bytes, nch);
    const std::vector<int16_t> s = wav_pcm16(pcm);
    const size_t frames = s.size() / nch;
    out = wav_file{};
    out.format = WAVE_FORMAT_IMA_ADPCM;
    out.channels = pcm.channels;
    out.rate = pcm.rate;
    out.block_align = (uint16_t)block_bytes;
    out.bits = 4;
    out.samples_per_block = (uint16_t)n;
    out.has_fact = true;
    out.fact_samples = (uint32_t)frames;

    adpcmenc_config cfg{};
    adpcmenc_copy_version(&cfg);
    cfg.samples = n;
    cfg.channels = (uint8_t)nch;
    std::vector<int16_t> in((size_t)n * nch);
    std::vector<uint8_t> block((size_t)block_bytes);
    for (size_t f = 0; f < frames; f += n) {
        const size_t take = frames - f < (size_t)n ? frames - f : (size_t)n;
        // The buffer is reused, so without this a short last block would carry samples of the
        // block before it. With 5000 frames and 505 per block, the tenth block takes 455 frames
        // and 50 of silence.
        std::fill(in.begin(), in.end(), 0);
        std::copy(s.begin() + f * nch, s.begin() + (f + take) * nch, in.begin());
        cfg.input = in.data();
        cfg.output = block.data();
        if (adpcmenc_encode_block(&cfg) != 0 || cfg.out_bytes != block_bytes) return "the encoder refused a block";
        out.data.insert(out.data.end(), block.begin(), block.end());
    }
    return "";
}

// out is assigned only at the end, so a failure leaves it as it was.
std::string ima_decode(const wav_file &ima, wav_file &out)
{
    if (ima.format != WAVE_FORMAT_IMA_ADPCM || ima.bits != 4) return "the input is not 4-bit IMA ADPCM";
    const int nch = ima.channels;
    const int bb = ima.block_align;
    // For one or two channels this also rejects a block size of 0, with which the loop below would
    // not advance.
    if (bb < 4 * nch) return "the block is shorter than its headers";
    const int n = adpcm_samples_per_block(bb, nch);
    if (ima.samples_per_block && ima.samples_per_block != n) return "the samples per block do not match the block size";
    adpcmdec_config cfg{};
    adpcmdec_copy_version(&cfg);
    cfg.samples = n;
    cfg.channels = (uint8_t)nch;
    // Two slots per frame even for mono, where the copy loop below takes only the first of each
    // pair.
    std::vector<int16_t> two((size_t)n * 2), pcm;
    for (size_t pos = 0; pos < ima.data.size(); pos += bb) {
        const size_t left = ima.data.size() - pos;
        cfg.input = &ima.data[pos];
        // A cut-off last block is passed with its real byte count, so the decoder is not told of
        // bytes beyond the data.
        cfg.available = (uint32_t)(left < (size_t)bb ? left : (size_t)bb);
        cfg.output = two.data();
        if (adpcmdec_decode_block(&cfg) != 0) return "a damaged block at byte " + std::to_string(pos);
        for (int k = 0; k < n; k++)
            for (int c = 0; c < nch; c++) pcm.push_back(two[2 * k + c]);
    }
    // Only ever shortens: 10 stereo blocks of 505 frames give 5050, cut to 5000 by the fact value,
    // while a fact value above the decoded length changes nothing.
    if (ima.has_fact && (size_t)ima.fact_samples * nch < pcm.size()) pcm.resize((size_t)ima.fact_samples * nch);
    out = wav_from_pcm16(pcm, nch, ima.rate);
    return "";
}

}  // namespace aucodec_tool
