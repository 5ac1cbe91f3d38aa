// Measuring the AAC encoder's files with the PC tools, for its tests and its benchmark: test
// material made here, commands run with their output, ffmpeg decoding, the codec delay by
// cross-correlation and the SNR after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aac_measure {

bool have(const char *tool);
// The command's exit status; its standard output in *out when given (standard error dropped
// unless `keep_stderr`).
int run(const std::string &cmd, std::string *out = nullptr, bool keep_stderr = false);
std::vector<uint8_t> slurp(const std::string &path);
void spit(const std::string &path, const std::vector<uint8_t> &b);

enum class signal { sweep, low_sweep, sine, noise, noise_and_tone, clicks, tone_bursts, silence };
// Test material: `frames` samples per channel (the sweep to a third of the rate, the low sweep
// to an eighth, under the bandwidth of every bit rate). Stereo carries the same kind in both
// channels (the sine and the sweep identical, the noise independent).
std::vector<int16_t> material(signal kind, int frames, int ch, int rate, double level = 0.5);
// Music-like stereo material: a sweep over low-passed noise, unlike in the two channels.
std::vector<int16_t> sweep_over_noise(int frames, int rate);

struct decoded {
    int rc = -1;
    std::vector<int16_t> pcm;   // interleaved
};
decoded ffmpeg_decode(const std::string &in, const std::string &out_raw, const std::string &fmt = "");
// The delay of `dec` against `ref` (channel 0) by cross-correlation over lags below 2048.
int best_lag(const std::vector<int16_t> &ref, const std::vector<int16_t> &dec, int ch);
// SNR in dB of `dec` delayed by `lag` against `ref`, over all channels, the first and last
// 4096 samples left out.
double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &dec, int ch, int lag);

}  // namespace aac_measure
