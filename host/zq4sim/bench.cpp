// Benchmarks of the simulation itself (not tests): how much virtual time an idle camera runs per
// wall second (zq4sim as a whole, and the booted firmware without and with the DSP model), what
// one task switch costs, a card copy against mtools, and the recording loop.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "factory_nand.h"
#include "testsupport/bench_proc.h"
#include "kernel/sim.h"
#include "sim_boot.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "soc/uart.h"
#include "testsupport/temp_dir.h"

namespace {

using wall = std::chrono::steady_clock;

double seconds_since(wall::time_point t0) {
    return std::chrono::duration<double>(wall::now() - t0).count();
}

// Ping-pong between two tasks of equal priority: each wup_tsk readies the other, each slp_tsk
// switches to it.
constexpr int rounds = 200000;
ID task_a = 1, task_b = 2;
int done_rounds = 0;

void ping(VP_INT) {
    for (int i = 0; i < rounds; i++) {
        wup_tsk(task_b);
        slp_tsk();
    }
    wup_tsk(task_b);
    ext_tsk();
}

void pong(VP_INT) {
    for (;;) {
        slp_tsk();
        if (++done_rounds > rounds) break;
        wup_tsk(task_a);
    }
    ext_tsk();
}

uint32_t stk_a[256], stk_b[256];

void no_hook() {}

}  // namespace

namespace zq4sim::bench {
int card_copy();
int card_md5();
int recording_loop(uint64_t span_s);
}  // namespace zq4sim::bench

int main(int argc, char **argv) {
    // "zq4sim-bench rec [seconds]" runs only the recording loop (4), over the span asked.
    if (argc > 1 && std::string(argv[1]) == "rec")
        return zq4sim::bench::recording_loop(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 180);
    // "zq4sim-bench cp" and "zq4sim-bench md5" run only that pair (3).
    if (argc > 1 && std::string(argv[1]) == "cp") return zq4sim::bench::card_copy();
    if (argc > 1 && std::string(argv[1]) == "md5") return zq4sim::bench::card_md5();
    // "zq4sim-bench dsp [seconds [boot seconds]]" runs only the in-process idle lines (1b), for
    // profiling them over the span asked. The boot's default span ends after the application's
    // start-up (its card and file checks, about 5.5 s of virtual time), so that the minute timed
    // is the idle camera's.
    const bool only_dsp = argc > 1 && std::string(argv[1]) == "dsp";
    const uint64_t span_s = only_dsp && argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 60;
    const uint64_t boot_s = only_dsp && argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10;
    // 1. An idle camera: zq4sim itself, booted on a fresh state folder with no input, for an
    //    hour of virtual time. The CPU time beside the wall time shows what a busy host took. With
    //    no car power the firmware's auto power-off switches the camera off after a few minutes,
    //    so the hour is the boot, those minutes and a board with nothing left to do: a traced run
    //    says when the board last did anything. The camera while it is on is timed by 1b.
    if (!only_dsp) {
        const std::string zq4sim = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zq4sim").string();
        const testsupport::temp_dir tmp("zq4bench-idle-");
        const std::string &dir = tmp.path();
        auto run_cmd = [&](const char *span, const std::string &extra) {
            return "rm -rf '" + dir + "/state' && '" + zq4sim + "' --fast --run-for " + span + " --state '" + dir +
                   "/state'" + extra + " < /dev/null > /dev/null 2>&1";
        };
        const std::string trace = dir + "/idle.trace";
        (void)!std::system(run_cmd("3600s", " --trace '" + trace + "'").c_str());
        double last_active_s = -1;
        if (std::FILE *f = std::fopen(trace.c_str(), "r")) {
            char line[128];
            unsigned long long t = 0;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "%llu", &t) == 1) last_active_s = static_cast<double>(t) / 1e9;
            std::fclose(f);
        }
        std::remove(trace.c_str());
        constexpr int runs = 5;
        const double load0 = testsupport::bench::load_now();
        const testsupport::bench::series s = testsupport::bench::repeat(run_cmd("3600s", ""), runs);
        const testsupport::bench::figures w = s.wall(), cpu = s.cpu();
        // On a host busy with other work the wall time runs past the CPU time: both are shown,
        // with the load the runs saw.
        std::printf("idle camera (zq4sim --fast --run-for 3600s on a fresh state folder, boot included), whole "
                    "process, median of %d runs: %.0f virtual seconds per wall second (%s wall, %s CPU: %.0f "
                    "per CPU second; load average %.1f, %.1f at the end)%s; the board was last active at %.1f s "
                    "of the hour\n",
                    runs, 3600.0 / w.median, testsupport::bench::seconds_text(w).c_str(),
                    testsupport::bench::seconds_text(cpu).c_str(), cpu.median > 0 ? 3600.0 / cpu.median : 0.0, load0,
                    testsupport::bench::load_now(), s.all_ok() ? "" : " -- FAILED", last_active_s);
        // The process's own start-up (its usage printed, nothing booted) and the boot to the first
        // virtual second, as whole processes.
        const double load2 = testsupport::bench::load_now();
        const testsupport::bench::series start = testsupport::bench::repeat("'" + zq4sim + "' --help > /dev/null 2>&1", runs);
        const testsupport::bench::series first_s = testsupport::bench::repeat(run_cmd("1s", ""), runs);
        std::printf("zq4sim start-up, whole processes, medians of %d runs: the process alone (--help) %s, to the "
                    "first virtual second (--run-for 1s on a fresh state folder) %s (load average %.1f, %.1f at the "
                    "end)%s\n",
                    runs, testsupport::bench::seconds_text(start.wall()).c_str(),
                    testsupport::bench::seconds_text(first_s.wall()).c_str(), load2, testsupport::bench::load_now(),
                    start.all_ok() && first_s.all_ok() ? "" : " -- FAILED");
        // The same idle camera over half an hour with the audio driver on (the default command line)
        // and switched off, alternately: what the audio path costs an idle camera.
        const double load1 = testsupport::bench::load_now();
        const testsupport::bench::pair_result audio = testsupport::bench::alternate(
            run_cmd("1800s", " --cmdline 'osd=8bit osd=tv_full'"),
            run_cmd("1800s", " --cmdline 'osd=8bit osd=tv_full audio=disable'"), runs);
        std::printf("idle camera over 1800 s, whole processes, medians of %d alternating runs: audio on %s, "
                    "audio=disable %s: %.2fx (pair by pair %.2f-%.2f; load average %.1f, %.1f at the end)%s\n",
                    runs, testsupport::bench::seconds_text(audio.a.wall()).c_str(),
                    testsupport::bench::seconds_text(audio.b.wall()).c_str(), audio.ratio.median, audio.ratio.min,
                    audio.ratio.max, load1, testsupport::bench::load_now(),
                    audio.a.all_ok() && audio.b.all_ok() ? "" : " -- FAILED");
    }

    // 1b. The booted, idle firmware without the DSP (its driver switched off on the command line)
    //     and with the DSP model running at 30 frames per second, over a minute after the boot
    //     and the application's start-up: the idle camera while it is on.
    char nand_dir[] = "/tmp/zq4bench-nand-XXXXXX";
    if (!mkdtemp(nand_dir)) return 1;
    for (const bool with_dsp : {false, true}) {
        soc::board_config cfg;
        cfg.uart[0] = std::make_shared<soc::uart_null_backend>();
        cfg.wait_for_input = false;
        // the factory chip: the DSP boots from the microcode in its dsp partition
        cfg.nand_image = std::string(nand_dir) + "/nand.img";
        if (const std::string why = zq4sim::make_factory_nand(cfg.nand_image, ""); !why.empty()) {
            std::fprintf(stderr, "bench: %s\n", why.c_str());
            return 1;
        }
        zq4sim::sim_boot_config boot;
        boot.cmdline = with_dsp ? "osd=8bit osd=tv_full" : "osd=8bit osd=tv_full dsp=disable";
        kernel_sim::set_realtime(false);
        zq4sim::power_on(cfg, boot);
        soc::dsp_model_set_display_hz(30);
        kernel_sim::run_until(soc::now() + boot_s * soc::sec);   // boot to the end of the start-up
        const uint64_t span = (span_s ? span_s : 60) * soc::sec;
        const uint64_t vdsp0 = soc::dsp_model_state().vdsp_raised;
        auto t0 = wall::now();
        uint64_t v0 = soc::now();
        kernel_sim::run_until(v0 + span);
        double w = seconds_since(t0);
        double ratio = static_cast<double>(soc::now() - v0) / 1e9 / w;
        std::printf("%s, in the bench's process over %llu virtual s after a %llu s boot: %.1f virtual seconds per "
                    "wall second (%.0f ticks/s, %llu VDSP; load average %.1f)\n",
                    with_dsp ? "idle, DSP model at 30 fps" : "idle, no DSP", static_cast<unsigned long long>(span / soc::sec),
                    static_cast<unsigned long long>(boot_s), ratio, ratio * 1000.0,
                    static_cast<unsigned long long>(soc::dsp_model_state().vdsp_raised - vdsp0),
                    testsupport::bench::load_now());
        zq4sim::power_off();
    }
    (void)!std::system(("rm -rf '" + std::string(nand_dir) + "'").c_str());
    if (only_dsp) return 0;

    // 2. One task switch.
    {
        kernel_sim::reset();
        static const T_KCFG_TSK tasks[] = {
            {1, {TA_HLNG | TA_ACT, 0, (FP)ping, 10, sizeof stk_a, stk_a}, "ping"},
            {2, {TA_HLNG | TA_ACT, 0, (FP)pong, 10, sizeof stk_b, stk_b}, "pong"},
        };
        T_KCFG kc{};
        kc.max_tsk = 4;
        kc.max_sem = kc.max_flg = kc.max_dtq = kc.max_mbx = kc.max_mtx = 1;
        kc.max_mpf = kc.max_mpl = kc.max_cyc = kc.max_alm = 1;
        kc.early_hook = no_hook;
        kc.tasks = tasks;
        kc.ntasks = 2;
        kernel_start(&kc);
        auto t0 = wall::now();
        kernel_sim::run_until(soc::now() + soc::sec);
        double w = seconds_since(t0);
        std::printf("task switch: %.2f us (%d switches; load average %.1f)\n", w * 1e6 / (2.0 * rounds), 2 * rounds,
                    testsupport::bench::load_now());
    }

    // 3. The shell's file commands on the card against the PC tools: a 1 GiB cp against mcopy,
    //    md5 of 256 MiB against md5sum.
    const int cp = zq4sim::bench::card_copy();
    const int md5 = zq4sim::bench::card_md5();
    // 4. The recording loop: three virtual minutes of one-minute clips.
    const int rec = zq4sim::bench::recording_loop(180);
    return cp || md5 || rec;
}
