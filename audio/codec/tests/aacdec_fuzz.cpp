// libFuzzer target over the AAC decoder (`make fuzz`): any bytes as a run of ADTS frames, and
// the same bytes as a raw data block with a configuration taken from the first byte, decoded
// under AddressSanitizer and UBSan. One decoder lives across inputs, as in playback.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aucodec/aacdec/aacdec.h"

namespace {
aacdec_decoder g_dec;
bool g_open;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (!g_open) {
        aacdec_open(&g_dec);
        g_open = true;
    }
    const std::vector<uint8_t> b(data, data + size);   // exact size: a read past it is reported
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    aacdec_frame_info info;
    int32_t pos = 0;
    for (int frames = 0; frames < 64 && pos < (int32_t)b.size(); frames++) {
        int32_t off = 0;
        if (aacdec_adts_find(b.data() + pos, (int32_t)b.size() - pos, &off) != 0) break;
        pos += off;
        aacdec_decode_adts(&g_dec, b.data() + pos, (int32_t)b.size() - pos, pcm, &info);
        pos += info.bytes > 0 ? info.bytes : 1;
    }
    if (!b.empty())
        aacdec_decode_raw(&g_dec, b.data() + 1, (int32_t)b.size() - 1, b[0] % 12, 1 + (b[0] >> 7), pcm, &info);
    return 0;
}
