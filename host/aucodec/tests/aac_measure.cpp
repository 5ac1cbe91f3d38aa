/*
 * Makes test signals, passes encoded files through shell commands and compares the decoded PCM
 * with the input. A typical measurement takes PCM from material or sweep_over_noise, has
 * ffmpeg_decode turn the encoded file back into samples, finds the codec delay with best_lag and
 * hands that delay to snr_db. Nothing is kept between calls, and the noise restarts from the same
 * seed, so equal arguments give equal samples.
 */
#include "aac_measure.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace aac_measure {

bool have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what pclose gives, a wait status and not the bare exit code: a command that exits with 1
// comes back as 256 on Linux. -1 means that no pipe could be opened, and *out is then left
// untouched.
int run(const std::string &cmd, std::string *out, bool keep_stderr)
{
    const std::string full = cmd + (keep_stderr ? " 2>&1" : " 2>/dev/null");
    FILE *p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string s;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = s;
    return rc;
}

// A file that cannot be opened reads as empty, the same as one of no bytes.
std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void spit(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}


std::vector<int16_t> material(signal kind, int frames, int ch, int rate, double level)
{
    std::vector<int16_t> s((size_t)frames * ch);
    uint32_t lcg = 12345;
    double phase = 0;
    for (int i = 0; i < frames; i++) {
        const double t = (double)i / rate;
        // Swept sine from 100 Hz to a third of the rate over the file.
        const double top = kind == signal::low_sweep ? rate / 8.0 : rate / 3.0;
        const double f = 100 + (top - 100) * i / frames;
        // The phase is summed step by step because the frequency changes with each sample; at 48
        // kHz the sweep climbs from 100 Hz towards 16000 Hz, the low one towards 6000 Hz.
        phase += 2 * M_PI * f / rate;
        for (int c = 0; c < ch; c++) {
            // Drawn once per channel whatever the kind, so the channels' noise differs while two
            // calls differing only in level give the same noise scaled.
            lcg = lcg * 1664525u + 1013904223u;
            const double white = ((int32_t)lcg >> 8) / 8388608.0;
            double v = 0;
            switch (kind) {
            case signal::sweep:
            case signal::low_sweep: v = std::sin(phase); break;
            case signal::sine: v = std::sin(2 * M_PI * 1000 * t); break;
            case signal::noise: v = 0.5 * white; break;
            case signal::noise_and_tone: v = c ? 0.3 * std::sin(2 * M_PI * 3000 * t) : 0.5 * white; break;
            case signal::clicks: {   // castanet-like: a sharp decaying burst every 0.25 s
                const int k = i % (rate / 4);
                v = k < rate / 50 ? white * std::exp(-k * 400.0 / rate) : 0.002 * std::sin(2 * M_PI * 440 * t);
                break;
            }
            case signal::tone_bursts: {   // a decaying 2 kHz tone struck every 0.25 s over a quiet one
                const int k = i % (rate / 4);
                v = k < rate / 50 ? 1.4 * std::sin(2 * M_PI * 2000 * t) * std::exp(-k * 400.0 / rate)
                                  : 0.02 * std::sin(2 * M_PI * 440 * t);
                break;
            }
            case signal::silence: v = 0; break;
            }
            s[(size_t)i * ch + c] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, 32767 * level * v)));
        }
    }
    return s;
}


std::vector<int16_t> sweep_over_noise(int frames, int rate)
{
    std::vector<int16_t> pcm = material(signal::sweep, frames, 2, rate, 0.3);
    const std::vector<int16_t> bed = material(signal::noise, frames, 2, rate, 0.2);
    // bed[i - 2] is the same channel's previous sample; averaging neighbours is the low-pass.
    // Peaks stay near 0.3 + 0.5 * 0.2 = 0.4 of full scale, so the sum fits 16 bits.
    for (size_t i = 2; i < pcm.size(); i++) pcm[i] = (int16_t)(pcm[i] + (bed[i] + bed[i - 2]) / 2);
    return pcm;
}

decoded ffmpeg_decode(const std::string &in, const std::string &out_raw, const std::string &fmt)
{
    decoded d;
    // `fmt` stands before -i, so it applies to the input, as "-f loas" does.
    d.rc = run("ffmpeg -v error -y " + fmt + " -i " + in + " -f s16le " + out_raw);
    const std::vector<uint8_t> b = slurp(out_raw);
    d.pcm.resize(b.size() / 2);
    for (size_t i = 0; i < d.pcm.size(); i++) d.pcm[i] = (int16_t)(b[2 * i] | b[2 * i + 1] << 8);
    return d;
}

int best_lag(const std::vector<int16_t> &ref, const std::vector<int16_t> &dec, int ch)
{
    const size_t from = 8192, len = 2048;
    const size_t n_ref = ref.size() / ch, n_dec = dec.size() / ch;
    // 2048 samples longer than r, so that i + l, at most 4094, stays inside.
    std::vector<double> r(len), d(len + 2048);
    for (size_t i = 0; i < len; i++) r[i] = from + i < n_ref ? ref[(from + i) * ch] : 0;
    for (size_t i = 0; i < d.size(); i++) d[i] = from + i < n_dec ? dec[(from + i) * ch] : 0;
    double best = -1e300;
    int lag = 0;
    for (int l = 0; l < 2048; l++) {
        double s = 0;
        for (size_t i = 0; i < len; i++) s += r[i] * d[i + l];
        // Equal sums keep the smaller lag, so silence gives 0. A periodic signal peaks once per
        // period and leaves the delay ambiguous.
        if (s > best) {
            best = s;
            lag = l;
        }
    }
    return lag;
}

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &dec, int ch, int lag)
{
    double sig = 0, err = 0;
    const size_t n = ref.size() / ch;
    for (size_t i = 4096; i + 4096 < n && (i + lag) * ch + ch <= dec.size(); i++)
        for (int c = 0; c < ch; c++) {
            const double a = ref[i * ch + c], b = dec[(i + lag) * ch + c];
            sig += a * a;
            err += (a - b) * (a - b);
        }
    // The floor keeps identical signals finite. When nothing could be compared sig is 0 and the
    // result is minus infinity, which fails a minimum.
    return 10 * std::log10(sig / (err > 0 ? err : 1e-9));
}

}  // namespace aac_measure
