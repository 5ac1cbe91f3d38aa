// zq4sim: the simulated ZQ4 camera. Boots the firmware on the simulated board with the console on
// this terminal (or a pseudo-terminal) and takes board actions from the monitor.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "kernel/sim.h"
#include "factory_nand.h"
#include "program.h"
#include "sim_boot.h"
#include "soc/bare_cpu.h"
#include "soc/nand.h"
#include "soc/sd.h"
#include "soc/actions.h"
#include "soc/audio.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "soc/uart.h"
#include "soc/ddrc.h"
#include "soc/wdt.h"

namespace {

constexpr int status_quit = 0;
// Stop codes the simulator itself gives the kernel (never the firmware's own).
constexpr int stop_reset = 0x5e5e7001;
constexpr int stop_power_cut = 0x5e5e7002;
constexpr int stop_quit = 0x5e5e7003;

struct options {
    std::string cmdline = "osd=8bit osd=tv_full";
    bool cmdline_given = false;
    std::string card, nand;
    std::string state = "./zq4-state";
    bool realtime = true;
    uint64_t run_for = 0;
    bool run_for_given = false;
    std::string console = "stdio";
    std::string trace;
    std::string vin;
    bool direct_boot = false;
    std::string program;   // a flash programmer file run over the NAND chip before power-on
    std::string audio_capture;   // what the camera plays from power-on, as a WAV file
    bool gyro = false;           // the board has its gyro fitted from power-on
    bool focus_motor = false;    // a motorised lens in place of the fixed-focus one
};

void usage(FILE *f) {
    std::fputs(
        "usage: zq4sim [options]\n"
        "  --cmdline TEXT       kernel command line from the boot loader\n"
        "                       (default \"osd=8bit osd=tv_full\")\n"
        "  --card FILE          SD card image\n"
        "  --nand FILE          NAND image\n"
        "  --program FILE       run this flash programmer file over the NAND chip, then power on\n"
        "  --state DIR          images and persistent device state (default ./zq4-state)\n"
        "  --realtime           pace the virtual clock to wall time (default)\n"
        "  --fast               run as fast as the host allows\n"
        "  --run-for DURATION   stop after this much virtual time (500ms, 10s, 2m, ...)\n"
        "  --console stdio|pty  console on this terminal or on a new pseudo-terminal\n"
        "  --trace FILE         trace of task switches and interrupts\n"
        "  --vin FILE           raw I420 frames for the video input (default: a synthetic scene)\n"
        "  --audio-capture FILE what the camera plays from power-on, as a WAV file (as the\n"
        "                       board action \"audio capture FILE\" records it later on)\n"
        "  --gyro               the board's gyro fitted from power-on (as \"gyro attach\" later)\n"
        "  --focus-motor        a lens with a focus motor in place of the fixed-focus one (\"focus distance CM\")\n"
        "  --boot nand|direct   power on through the boot chain on the NAND (default), or have\n"
        "                       the simulator hand over to the firmware itself\n"
        "  --help               this text\n"
        "On a terminal, Ctrl-A c opens the board-action monitor, Ctrl-A x or Ctrl-\\ quits.\n"
        "In typed input, a line starting with \"@sim \" is a board action (\"@sim help\").\n",
        f);
}

bool parse_options(int argc, char **argv, options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zq4sim: %s needs a value\n", a.c_str());
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--cmdline") {
            if (!value(&o->cmdline)) return false;
            o->cmdline_given = true;
        } else if (a == "--card") {
            if (!value(&o->card)) return false;
        } else if (a == "--nand") {
            if (!value(&o->nand)) return false;
        } else if (a == "--state") {
            if (!value(&o->state)) return false;
        } else if (a == "--realtime") {
            o->realtime = true;
        } else if (a == "--boot") {
            if (!value(&v)) return false;
            if (v != "nand" && v != "direct") {
                std::fprintf(stderr, "zq4sim: --boot takes nand or direct, not '%s'\n", v.c_str());
                return false;
            }
            o->direct_boot = v == "direct";
        } else if (a == "--fast") {
            o->realtime = false;
        } else if (a == "--run-for") {
            if (!value(&v)) return false;
            if (!soc::parse_duration(v, &o->run_for)) {
                std::fprintf(stderr, "zq4sim: bad duration '%s' (e.g. 500ms, 10s, 2m)\n", v.c_str());
                return false;
            }
            o->run_for_given = true;
        } else if (a == "--console") {
            if (!value(&o->console)) return false;
            if (o->console != "stdio" && o->console != "pty") {
                std::fprintf(stderr, "zq4sim: --console takes stdio or pty\n");
                return false;
            }
        } else if (a == "--trace") {
            if (!value(&o->trace)) return false;
        } else if (a == "--vin") {
            if (!value(&o->vin)) return false;
        } else if (a == "--program") {
            if (!value(&o->program)) return false;
        } else if (a == "--audio-capture") {
            if (!value(&o->audio_capture)) return false;
        } else if (a == "--gyro") {
            o->gyro = true;
        } else if (a == "--focus-motor") {
            o->focus_motor = true;
        } else {
            std::fprintf(stderr, "zq4sim: unknown option '%s' (try --help)\n", a.c_str());
            return false;
        }
    }
    return true;
}

bool make_dirs(const std::string &path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    return true;
}

std::shared_ptr<zq4sim::console> g_console;
volatile std::sig_atomic_t g_signal_quit = 0;
bool g_action_quit = false;   // the quit action, while a boot-side program runs

uint64_t g_run_for_end = UINT64_MAX;   // --run-for: also ends a boot-side program's wait

bool quit_asked() { return g_signal_quit || g_action_quit || soc::now() >= g_run_for_end; }

void on_signal(int) {
    g_signal_quit = 1;
    kernel_sim::poke();
}

void kernel_console_write(const char *text, std::size_t len) {
    if (g_console) g_console->flush();
    (void)!::write(STDERR_FILENO, text, len);
}

}  // namespace

int main(int argc, char **argv) {
    options opt;
    if (!parse_options(argc, argv, &opt)) return 2;
    if (!make_dirs(opt.state)) {
        std::fprintf(stderr, "zq4sim: cannot create state folder %s: %s\n", opt.state.c_str(),
                     std::strerror(errno));
        return 2;
    }

    enum class power { on, off };
    power board_power = power::on;
    int pending_stop = 0;   // what an action asked the run loop to do

    if (!opt.vin.empty()) {
        // Checked before the console's reader starts, so that a bad file is refused with nothing
        // running yet.
        std::string err = soc::dsp_vin_set_file(opt.vin);
        if (!err.empty()) {
            std::fprintf(stderr, "zq4sim: --vin: %s\n", err.c_str());
            return 2;
        }
    }

    zq4sim::console_events ev;
    ev.action = [&](const std::string &line) {
        std::string out;
        std::string err = soc::action_run(line, out);
        if (!err.empty()) out += "zq4sim: " + err + "\n";
        return out;
    };
    ev.quit = [] {
        g_signal_quit = 1;
        kernel_sim::poke();
    };

    std::string pty_name;
    if (opt.console == "pty") {
        g_console = zq4sim::console::open_pty(ev, &pty_name);
        if (!g_console) {
            std::fprintf(stderr, "zq4sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 2;
        }
        std::printf("zq4sim: console on %s\n", pty_name.c_str());
        std::fflush(stdout);
    } else {
        g_console = zq4sim::console::open_stdio(ev);
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGQUIT, on_signal);
    // A boot-side program that polls for ever (the boot loader waiting for a USB host) is left too.
    if (opt.run_for_given) g_run_for_end = opt.run_for;
    soc::bare_set_quit_check(quit_asked);
    soc::bare_set_pacer(kernel_sim::pace_to);

    // Board actions of the simulator itself; device models add their own.
    soc::action_register("wait", "wait DURATION", "let virtual time pass before the next input",
                         [](const std::vector<std::string> &args, std::string &) -> std::string {
                             uint64_t d = 0;
                             if (args.size() != 1 || !soc::parse_duration(args[0], &d))
                                 return "usage: wait DURATION (e.g. 500ms, 2s)";
                             g_console->set_hold(soc::now() + d);
                             return "";
                         });
    soc::action_register("reset", "reset", "reset the board (DRAM, flash and card keep their contents)",
                         [&](const std::vector<std::string> &args, std::string &) -> std::string {
                             if (!args.empty()) return "usage: reset";
                             if (board_power == power::off) return "the board has no power";
                             pending_stop = stop_reset;
                             kernel_sim::request_stop(stop_reset, "reset");
                             return "";
                         });
    soc::action_register("power", "power cut|on", "cut the power or switch it on again",
                         [&](const std::vector<std::string> &args, std::string &) -> std::string {
                             if (args.size() != 1 || (args[0] != "cut" && args[0] != "on"))
                                 return "usage: power cut|on";
                             if (args[0] == "cut") {
                                 if (board_power == power::off) return "the power is already off";
                                 pending_stop = stop_power_cut;
                                 kernel_sim::request_stop(stop_power_cut, "power cut");
                                 return "";
                             }
                             if (board_power == power::on) return "the power is already on";
                             board_power = power::on;   // the run loop boots the board
                             return "";
                         });
    soc::action_register("quit", "quit", "leave zq4sim",
                         [&](const std::vector<std::string> &, std::string &) -> std::string {
                             pending_stop = stop_quit;
                             g_action_quit = true;
                             kernel_sim::request_stop(stop_quit, "quit");
                             return "";
                         });

    std::FILE *trace = nullptr;
    if (!opt.trace.empty()) {
        trace = std::fopen(opt.trace.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "zq4sim: cannot write trace %s: %s\n", opt.trace.c_str(),
                         std::strerror(errno));
            return 2;
        }
        kernel_sim::set_trace(trace);
    }
    kernel_sim::set_realtime(opt.realtime);
    kernel_sim::set_console(kernel_console_write);

    soc::board_config cfg;
    cfg.uart[0] = g_console;
    cfg.wait_for_input = !opt.realtime;
    zq4sim::sim_boot_config boot;
    boot.cmdline = opt.cmdline;
    boot.card = opt.card;
    boot.nand = opt.nand;
    boot.state_dir = opt.state;
    boot.direct = opt.direct_boot;
    cfg.state_dir = opt.state;   // persistent device state (the RTC counter)
    if (!opt.vin.empty()) cfg.vin_file = opt.vin;
    cfg.gyro_fitted = opt.gyro;
    cfg.focus_motor = opt.focus_motor;
    // The booted camera looks at a still scene (`@sim scene motion on` moves it).
    cfg.vin_scene_still = true;
    // The SD card: --card FILE, else the state folder's own card (a new 8 GB SDHC image).
    cfg.sd_card_image = opt.card.empty() ? opt.state + "/card.img" : opt.card;
    if (opt.card.empty() && access(cfg.sd_card_image.c_str(), F_OK) != 0)
        soc::sd_make_image(cfg.sd_card_image, 8ull << 30);
    // The NAND chip: --nand FILE, else the state folder's own chip, programmed as at the factory
    // when the folder is new.
    cfg.nand_image = opt.nand.empty() ? opt.state + "/nand.img" : opt.nand;
    if (opt.nand.empty() && access(cfg.nand_image.c_str(), F_OK) != 0) {
        const std::string why = zq4sim::make_factory_nand(cfg.nand_image, opt.state + "/romfs.img");
        if (!why.empty()) {
            std::fprintf(stderr, "zq4sim: cannot make the NAND chip %s: %s\n", cfg.nand_image.c_str(), why.c_str());
            return 2;
        }
    }
    if (!opt.program.empty()) {
        const int st = zq4sim::program_nand(opt.program, cfg.nand_image);
        if (st != 0) return st;
    }
    zq4sim::power_on(cfg, boot);
    if (!opt.audio_capture.empty()) {
        const std::string why = soc::audio_capture_start(opt.audio_capture);
        if (!why.empty()) {
            std::fprintf(stderr, "zq4sim: --audio-capture: %s\n", why.c_str());
            return 2;
        }
    }

    const uint64_t slice = 10 * soc::ms;
    const uint64_t unasked_limit = 5 * soc::sec;
    // Typed input has all gone in and the shell waits at its prompt for more (past any "@sim
    // wait"): the run has done what it was given.
    const auto shell_done = [] {
        return g_console->input_ended() && soc::uart_reader_at_end(0) && soc::now() >= g_console->hold_until();
    };
    int exit_status = 0;
    bool input_end_seen = false;
    uint64_t input_end_time = 0;
    for (;;) {
        if (g_signal_quit) break;
        if (board_power == power::off) {
            // No power: only board actions move things on.
            std::string line;
            soc::take_host_posts();
            soc::advance_to(soc::now());
            if (board_power == power::on) {
                g_console->board_restarted();
                zq4sim::power_on(cfg, boot);
                continue;
            }
            if (g_console->next_action_while_off(&line)) {
                std::string out = ev.action(line);
                if (!out.empty()) std::fputs(out.c_str(), stderr);
                if (board_power == power::on) {
                    g_console->board_restarted();
                    zq4sim::power_on(cfg, boot);
                }
                continue;
            }
            if (g_console->input_closed()) break;
            if (opt.run_for_given && soc::now() >= opt.run_for) break;
            usleep(10000);
            continue;
        }

        uint64_t until = soc::now() + slice;
        if (opt.run_for_given && until > opt.run_for) until = opt.run_for;
        kernel_sim::run_result r = kernel_sim::run_until(until);
        g_console->flush();

        if (r == kernel_sim::run_result::stopped) {
            int st = kernel_sim::stop_status();
            // The reset button, or the chip's own reset (HAL, RCT, watchdog): the board boots again.
            if (st == stop_reset || st == soc::stop_chip_reset) {
                pending_stop = 0;
                g_console->board_restarted();
                zq4sim::reset(cfg, boot);
                continue;
            }
            // A power cut, or the core powering itself down (self-refresh): no power until on.
            if (st == stop_power_cut || st == soc::stop_power_down) {
                pending_stop = 0;
                zq4sim::power_off();
                board_power = power::off;
                continue;
            }
            if (st == stop_quit) break;
            // The firmware stopped: a panic, an abort or a power-off.
            if (st != 0) {
                std::fprintf(stderr, "\nzq4sim: the firmware stopped: %s (status %d)\n",
                             kernel_sim::stop_text().c_str(), st);
                exit_status = 1;
            }
            break;
        }
        if (opt.run_for_given && soc::now() >= opt.run_for) {
            // Typed input whose shell is not back at its prompt: a command was cut off.
            if (g_console->reader_seen() && !shell_done()) {
                std::fprintf(stderr, "\nzq4sim: --run-for reached while a command ran: it was cut off\n");
                exit_status = 1;
            }
            break;
        }
        if (!input_end_seen && g_console->input_closed()) {
            input_end_seen = true;
            input_end_time = soc::now();
        }
        // Typed input waiting for a command still running keeps the camera on.
        const bool input_waits = g_console->input_pending_for_reader();
        if (input_end_seen && !opt.run_for_given && !input_waits) {
            // All typed input was taken and the shell is back at its prompt: the last command
            // has ended (a command still running keeps the camera on however quiet it is).
            if (shell_done()) break;
            // A firmware that never reads its console: quiet for a while (no output, no input
            // taken, since the end of the input). Input it never reads does not keep the camera
            // running for ever; lines no reader asked for yet may be waiting for the shell's
            // first prompt.
            uint64_t last = std::max({soc::uart_last_tx_time(0), input_end_time,
                                      g_console->last_input_time(), g_console->hold_until()});
            if (!g_console->reader_seen() && soc::now() >= last + unasked_limit) break;
        }
        if (r == kernel_sim::run_result::idle && g_console->input_closed() && !input_waits) break;
    }

    g_console->flush();
    g_console->restore_terminal();
    if (trace) std::fclose(trace);
    std::fflush(stdout);
    // The devices keep what they committed (the RTC's state file) when the camera is left.
    if (board_power == power::on) soc::board_shutdown();
    // Task stacks and reader threads are left to the process exit.
    std::_Exit(exit_status == 0 ? status_quit : exit_status);
}
