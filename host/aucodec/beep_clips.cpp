// The camera's beep clips for its ROM file system (see aac_file.h).
#include <cmath>

#include "aac_file.h"
#include "wav_file.h"

namespace aucodec_tool {

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kPeak = 0.5;        // -6 dBFS
constexpr double kRampS = 0.005;     // the fades at each tone's ends (no click)

constexpr size_t kToneSamples = 5760;   // 120 ms

// A tone of n samples at `hz`, faded in and out, appended to `out` on `channels` channels.
void tone(std::vector<int16_t> &out, double hz, size_t n, int channels)
{
    const size_t ramp = size_t(kRampS * kRate);
    for (size_t i = 0; i < n; i++) {
        double g = kPeak;
        if (i < ramp) g *= double(i) / double(ramp);
        if (n - i < ramp) g *= double(n - i) / double(ramp);
        const int16_t v = int16_t(std::lround(32767.0 * g * std::sin(2 * M_PI * hz * double(i) / kRate)));
        for (int c = 0; c < channels; c++) out.push_back(v);
    }
}

std::vector<uint8_t> wav_of(double first_hz, double second_hz)
{
    std::vector<int16_t> s;
    tone(s, first_hz, kToneSamples, 2);
    tone(s, second_hz, kToneSamples, 2);
    return wav_bytes(wav_from_pcm16(s, 2, kRate));
}

}  // namespace

std::vector<rom_file> beep_clips()
{
    std::vector<int16_t> beep;
    tone(beep, 2000, 12288 / 2, 1);
    std::vector<uint8_t> pcm;
    for (int16_t v : beep) pcm.push_back(uint8_t(v)), pcm.push_back(uint8_t(uint16_t(v) >> 8));
    return {{"power_on.wav", wav_of(880, 1320)}, {"power_off.wav", wav_of(1320, 880)}, {"error_12k.pcm", pcm}};
}

}  // namespace aucodec_tool
