// Benchmark of the recording loop: the booted camera with a 4 GB card, a charger on the USB cable
// and a tone on the microphone records one-minute clips by itself at the default resolution.
// Over three virtual minutes of recording it reports the virtual seconds recorded per wall
// second, the host time the simulation waits on the DSP model's H.264 coding (the model's own
// counter: x264 and the model's rate control; the picture stage and the scaling to the encode
// size count as the rest) beside the rest, and the cost of the rest per recorded minute.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "factory_nand.h"
#include "kernel/sim.h"
#include "sim_boot.h"
#include "soc/actions.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "soc/uart.h"
#include "testsupport/bench_proc.h"
#include "testsupport/temp_dir.h"

namespace zq4sim::bench {

namespace {

using wall = std::chrono::steady_clock;

// The CPU time of the process (`who` RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
double cpu_seconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool act(const std::string &line)
{
    std::string out;
    const std::string err = soc::action_run(line, out);
    if (!err.empty()) std::fprintf(stderr, "bench: %s: %s\n", line.c_str(), err.c_str());
    return err.empty();
}

}  // namespace

int recording_loop(uint64_t span_s)
{
    const testsupport::temp_dir tmp("zq4bench-rec-");
    const std::string &dir = tmp.path();
    const std::string card = dir + "/card.img";
    if (std::system(("truncate -s 4G '" + card + "' && mkfs.fat -F 32 -s 64 '" + card + "' >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "bench: cannot make the card image\n");
        return 1;
    }
    soc::board_config cfg;
    cfg.uart[0] = std::make_shared<soc::uart_null_backend>();
    cfg.wait_for_input = false;
    cfg.state_dir = dir;
    cfg.sd_card_image = card;
    cfg.nand_image = dir + "/nand.img";
    if (const std::string why = make_factory_nand(cfg.nand_image, ""); !why.empty()) {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        return 1;
    }
    sim_boot_config boot;
    boot.card = card;
    boot.state_dir = dir;
    boot.direct = true;
    kernel_sim::set_realtime(false);
    const double load0 = testsupport::bench::load_now();
    // The board's clock runs on across the power cycles of one process (the idle lines before
    // this one leave it past two minutes): the start-up is timed from this power-on.
    const uint64_t on = soc::now();
    power_on(cfg, boot);
    if (!act("audio in tone 1000 -20") || !act("usb plug charger")) return 1;
    // The start-up up to the first coded picture (the auto-record's first clip).
    soc::dsp_model_codec_clear();
    const uint64_t boot_limit = soc::now() + 30 * soc::sec;
    while (soc::dsp_model_codec().h264_pictures == 0 && soc::now() < boot_limit)
        kernel_sim::run_until(soc::now() + 100 * soc::ms);
    const uint64_t first = soc::now();
    if (soc::dsp_model_codec().h264_pictures == 0) {
        std::fprintf(stderr, "bench: nothing recorded within 30 s of the power-on\n");
        power_off();
        return 1;
    }
    soc::dsp_model_codec_clear();
    const auto t0 = wall::now();
    const double cpu0 = cpu_seconds(), own0 = cpu_seconds(RUSAGE_THREAD);
    kernel_sim::run_until(first + span_s * soc::sec);
    const double w = std::chrono::duration<double>(wall::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0, own = cpu_seconds(RUSAGE_THREAD) - own0;
    const soc::dsp_codec_stats st = soc::dsp_model_codec();
    power_off();
    const double enc = double(st.h264_host_ns) / 1e9, rest = w > enc ? w - enc : 0.0;
    const double minutes = double(span_s) / 60.0;
    std::printf("recording loop (one-minute clips, 1280x720 at 30000/1001, AAC, 4 GB card, the first picture %.1f s "
                "after the power-on): %.1f virtual seconds recorded per wall second (%llu s in %.1f s wall, %.1f s "
                "CPU, %.1f s of it in the simulation's own thread; %llu pictures); the DSP model's H.264 coding %.1f s "
                "of that wall time (%.0f %%), the rest %.1f s: %.2f wall s per recorded minute, %.2f times the "
                "encoder's (goal: below 0.1); load average %.1f, %.1f at the end\n",
                double(first - on) / 1e9, double(span_s) / w, static_cast<unsigned long long>(span_s), w, cpu, own,
                static_cast<unsigned long long>(st.h264_pictures), enc, w > 0 ? 100.0 * enc / w : 0.0, rest,
                rest / minutes, enc > 0 ? rest / enc : 0.0, load0, testsupport::bench::load_now());
    // Every picture of the span was coded (30000/1001 a second, give or take the clip joins), and
    // the card holds a clip for every minute begun.
    const double want = double(span_s) * 30000.0 / 1001.0;
    const std::string count = "MTOOLS_SKIP_CHECK=1 mdir -b -i '" + card + "' ::DCIM/100MEDIA 2>/dev/null | grep -c '\\.MOV$'";
    FILE *f = popen(count.c_str(), "r");
    unsigned clips = 0;
    if (f) {
        if (std::fscanf(f, "%u", &clips) != 1) clips = 0;
        pclose(f);
    }
    if (double(st.h264_pictures) < 0.95 * want || clips < span_s / 60) {
        std::printf("recording loop -- FAILED: %llu pictures (%.0f expected), %u clips on the card\n",
                    static_cast<unsigned long long>(st.h264_pictures), want, clips);
        return 1;
    }
    return 0;
}

}  // namespace zq4sim::bench
