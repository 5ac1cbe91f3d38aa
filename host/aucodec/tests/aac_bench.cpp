// The AAC encoder's benchmark (run by `make bench`, not a test): one minute of 48 kHz stereo at
// 128 kbit/s (music-like material: a sweep over low-passed noise), encoded on one host core by
// the firmware's encoder and by `ffmpeg -c:a aac -b:a 128k` on the same WAV, both as whole
// processes (the encoder through the aucodec tool), alternately after a warm-up of each, and the
// firmware's encoder in this process beside them; speed in times real time, and the SNR of both
// after ffmpeg decodes them (codec delay found by cross-correlation); then HE-AAC (SBR) at
// 64 kbit/s and HE-AAC v2 (SBR and parametric stereo) at 40 kbit/s on the same minute.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testsupport/bench_proc.h"

#include "aac_file.h"
#include "aac_measure.h"
#include "testsupport/temp_dir.h"
#include "wav_file.h"

using namespace aucodec_tool;
using namespace aac_measure;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double load()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    if (!have("ffmpeg")) {
        std::printf("aac_bench: ffmpeg is not installed, nothing measured\n");
        return 0;
    }
    testsupport::temp_dir dir{"aac_bench_"};
    const int rate = 48000, secs = 60, n = rate * secs;
    const std::vector<int16_t> pcm = sweep_over_noise(n, rate);
    const wav_file w = wav_from_pcm16(pcm, 2, rate);
    const std::string wav = dir / "in.wav", ours = dir / "ours.aac", theirs = dir / "ffmpeg.aac";
    if (wav_write(wav, w) != "") return 1;

    aac_options opt;   // 128000 bit/s, ADTS
    std::vector<double> t_ours;
    aac_stream st;
    const std::string ff = "ffmpeg -v error -y -threads 1 -i " + wav + " -c:a aac -b:a 128k -f adts " + theirs;
    const std::string tool = std::string(AUCODEC_PATH) + " aac-enc " + wav + " " + std::string(dir / "tool.aac") +
                             " >/dev/null";
    for (int round = 0; round < 4; round++) {   // round 0 warms up
        const double a = now();
        if (aac_encode(w, opt, st) != "") return 1;
        if (round) t_ours.push_back(now() - a);
    }
    const double load0 = load();
    const testsupport::bench::pair_result p = testsupport::bench::alternate(tool, ff, 3);
    if (!p.a.all_ok() || !p.b.all_ok()) return 1;
    if (slurp(dir / "tool.aac") != st.bytes) {
        std::printf("aac_bench: the aucodec tool's stream differs from the encoder's in this process\n");
        return 1;
    }
    spit(ours, st.bytes);
    const decoded d_ours = ffmpeg_decode(ours, dir / "ours.raw"), d_ff = ffmpeg_decode(theirs, dir / "ffmpeg.raw");
    const double snr_ours = snr_db(pcm, d_ours.pcm, 2, best_lag(pcm, d_ours.pcm, 2));
    const double snr_ff = snr_db(pcm, d_ff.pcm, 2, best_lag(pcm, d_ff.pcm, 2));
    const double kbps_ours = st.bytes.size() * 8.0 / secs / 1000;
    const double kbps_ff = slurp(theirs).size() * 8.0 / secs / 1000;
    const double t_tool = p.a.wall().median, t_ff = p.b.wall().median;
    std::printf("aac_bench: %d s of 48 kHz stereo at 128 kbit/s, medians of 3 alternating runs, load %.1f (%.1f at "
                "the end)\n",
                secs, load0, load());
    std::printf("  firmware encoder (aucodec, process): %.2f s, %.1f x real time, %.1f kbit/s, SNR %.1f dB\n", t_tool,
                secs / t_tool, kbps_ours, snr_ours);
    std::printf("  ffmpeg -c:a aac (process):           %.2f s, %.1f x real time, %.1f kbit/s, SNR %.1f dB\n", t_ff,
                secs / t_ff, kbps_ff, snr_ff);
    std::printf("  the firmware encoder's time: %.2fx ffmpeg's (pair by pair %.2f-%.2f); in this process alone %.2f s\n",
                p.ratio.median, p.ratio.min, p.ratio.max, median(t_ours));

    // HE-AAC (SBR, mode 1) at 64 kbit/s and HE-AAC v2 (mode 3) at 40 kbit/s on the same minute,
    // in this process.
    const struct {
        int mode, bit_rate;
        const char *name;
    } he_runs[] = {{1, 64000, "HE-AAC (SBR) at 64 kbit/s"}, {3, 40000, "HE-AAC v2 (SBR and PS) at 40 kbit/s"}};
    for (const auto &run : he_runs) {
        aac_options he;
        he.mode = run.mode;
        he.bit_rate = run.bit_rate;
        std::vector<double> t_he;
        for (int round = 0; round < 4; round++) {
            const double a = now();
            if (aac_encode(w, he, st) != "") return 1;
            if (round) t_he.push_back(now() - a);
        }
        std::printf("  %s in this process: %.2f s, %.1f x real time, %.1f kbit/s\n", run.name, median(t_he),
                    secs / median(t_he), st.bytes.size() * 8.0 / secs / 1000);
    }
    return 0;
}
