// AAC files of the codec tool: a PCM WAV coded frame by frame through the firmware's AAC encoder
// into ADTS, ADIF, LOAS/LATM or raw data blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav_file.h"

namespace aucodec_tool {

struct aac_options {
    int bit_rate = 128000;
    char format = 't';         // 'r' raw, 'a' ADIF, 't' ADTS, 'l' LOAS/LATM
    bool two_sce = false;      // two channels as two single channel elements
    bool tns = true;           // temporal noise shaping
    bool crc = false;          // ADTS frames with their CRC
    bool stereo_prep = true;   // a channel pair narrowed at low bit rates as its material demands
    int quality = 0;           // 0..2
    int mode = 0;              // 0 AAC-LC, 1 with SBR, 3 with SBR and parametric stereo
};

struct aac_stream {
    std::vector<uint8_t> bytes;           // the frames one after another
    std::vector<uint32_t> frame_bytes;    // the length of each frame
    std::vector<uint8_t> asc;             // AudioSpecificConfig (for raw data blocks)
};

// The whole file (its last frame completed with silence). "" when done, else why not.
std::string aac_encode(const wav_file &pcm, const aac_options &opt, aac_stream &out);

// Decodes a whole stream into 16-bit PCM: ADIF, ADTS or LOAS/LATM as its first bytes tell, else
// raw data blocks with their AudioSpecificConfig and frame lengths beside them (in.asc and
// in.frame_bytes). A frame the decoder refuses plays out as silence and is listed in
// frame_errors ("frame N: error CODE"). "" when the stream could be decoded, else why not.
std::string aac_decode(const aac_stream &in, wav_file &out, std::vector<std::string> *frame_errors);

// The silent streams of the camera's ROM file system, made by its own encoder: one raw data block
// of digital silence (a steady frame, not the first) per file: "1_48k.aac", "1_44k.aac" and
// "1_32k.aac" one channel, "2_48k.aac", "2_44k.aac" and "2_32k.aac" a channel pair, and
// "null.aac" the one-channel block at 48 kHz. The AC-3 ones are not made (no AC-3 encoder).
struct rom_file {
    std::string name;
    std::vector<uint8_t> data;
};
std::vector<rom_file> silent_streams();

// The camera's own sounds for its ROM file system: "power_on.wav" and "power_off.wav", the
// power-on and power-off beep (16-bit stereo WAV at 48 kHz, a rising and a falling pair of
// tones), and "error_12k.pcm", the beep clip (12 KiB of raw 16-bit little-endian mono PCM at
// 48 kHz: a 2 kHz tone).
std::vector<rom_file> beep_clips();

}  // namespace aucodec_tool
