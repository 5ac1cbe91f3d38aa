// WAV files for the codec tool and its tests: 16-bit PCM and IMA ADPCM (format 0x11), and the
// IMA ADPCM coding of whole files through the firmware's codec library, block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aucodec_tool {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x11;

struct wav_file {
    uint16_t format = WAVE_FORMAT_PCM;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 16;
    uint16_t samples_per_block = 0;    // IMA ADPCM
    bool has_fact = false;
    uint32_t fact_samples = 0;         // samples per channel, IMA ADPCM
    std::vector<uint8_t> data;         // the data chunk's bytes
};

// "" when read, else why not.
std::string wav_read(const std::string &path, wav_file &w);
// "" when written, else why not.
std::string wav_write(const std::string &path, const wav_file &w);
// The whole file's bytes.
std::vector<uint8_t> wav_bytes(const wav_file &w);

// 16-bit samples of a PCM file (interleaved).
std::vector<int16_t> wav_pcm16(const wav_file &w);
wav_file wav_from_pcm16(const std::vector<int16_t> &pcm, int channels, uint32_t rate);

// A PCM file coded to IMA ADPCM blocks of block_bytes (the last block completed with silence;
// its fact chunk gives the true length). "" when done, else why not.
std::string ima_encode(const wav_file &pcm, int block_bytes, wav_file &out);
// An IMA ADPCM file decoded to PCM (trimmed to the fact length when the file has one).
std::string ima_decode(const wav_file &ima, wav_file &out);

}  // namespace aucodec_tool
