#include "aac_file.h"

#include <algorithm>

#include "aucodec/aacenc.h"
#include "aucodec/aacenc/transport.h"

namespace aucodec_tool {

std::string aac_encode(const wav_file &pcm, const aac_options &opt, aac_stream &out)
{
    if (pcm.format != WAVE_FORMAT_PCM) return "the input is not PCM";
    const int nch = pcm.channels;
    std::vector<uint64_t> work(AACENC_WORK_BYTES / 8);
    aacenc_config cfg{};
    cfg.input_rate = (int32_t)pcm.rate;
    cfg.input_channels = nch;
    cfg.bit_rate = opt.bit_rate;
    cfg.output_format = opt.format;
    cfg.quality = opt.quality;
    cfg.core_option = (opt.two_sce ? 2 : 0) | (opt.tns ? 1 : 0) | (opt.crc ? 4 : 0);
    cfg.work = work.data();
    cfg.work_size = AACENC_WORK_BYTES;
    aacenc_setup(&cfg);
    aacenc_open(&cfg);
    if (cfg.error) return "the encoder refused the configuration (error " + std::to_string(cfg.error) + ")";

    const std::vector<int16_t> s = wav_pcm16(pcm);
    const size_t frames = s.size() / nch;
    std::vector<int16_t> in((size_t)AACENC_FRAME_SAMPLES * nch);
    std::vector<uint8_t> buf(AACENC_OUTPUT_BYTES);
    out = aac_stream{};
    for (size_t f = 0; f < frames; f += AACENC_FRAME_SAMPLES) {
        const size_t take = std::min(frames - f, (size_t)AACENC_FRAME_SAMPLES);
        std::fill(in.begin(), in.end(), 0);
        std::copy(s.begin() + f * nch, s.begin() + (f + take) * nch, in.begin());
        cfg.input = in.data();
        cfg.output = buf.data();
        if (aacenc_encode_frame(&cfg) != 0) return "the encoder failed a frame at sample " + std::to_string(f);
        const uint32_t n = (uint32_t)(cfg.encoded_bits + 7) / 8;
        out.bytes.insert(out.bytes.end(), buf.begin(), buf.begin() + n);
        out.frame_bytes.push_back(n);
    }
    // AudioSpecificConfig of the core: AAC LC, the rate's index, the channel configuration (two
    // single channel elements are announced as a pair, as in the ADTS header: decoders map them
    // to left and right, while configuration 0 would need a program configuration element).
    const int32_t sfi = aacenc_sf_index(cfg.core_rate);
    const int cc = nch;
    out.asc = {(uint8_t)(2 << 3 | sfi >> 1), (uint8_t)((sfi & 1) << 7 | cc << 3)};
    return "";
}

}  // namespace aucodec_tool
