#include "host/boot.h"

#include <cstring>

#include <boot/boot_tags.h>
#include <soc/bus.h>
#include <soc/cache.h>
#include <soc/cpu.h>
#include <soc/dram.h>
#include <host/hal_board.h>
#include <soc/clock.h>
#include <system/startup.h>

#include "fatkit/kit.h"

namespace host_boot {

std::vector<uint32_t> build_tag_list(const std::optional<std::string> &cmdline)
{
    std::vector<uint32_t> w = {BOOT_TAG_CORE_WORDS, BOOT_TAG_CORE, 0, 4096, 0};
    if (cmdline) {
        const uint32_t len = static_cast<uint32_t>(cmdline->size());
        w.push_back(boot_cmdline_size_word(len));
        w.push_back(BOOT_TAG_CMDLINE);
        std::vector<uint32_t> text((len + 1 + 3) / 4, 0);
        cmdline->copy(reinterpret_cast<char *>(text.data()), len);
        w.insert(w.end(), text.begin(), text.end());
    }
    w.push_back(0);
    w.push_back(BOOT_TAG_END);
    return w;
}

bool write_words(uint32_t addr, const std::vector<uint32_t> &words)
{
    const uint64_t bytes = uint64_t(words.size()) * 4;
    if (bytes > soc::dram_size || !soc::in_dram(addr, static_cast<uint32_t>(bytes)))
        return false;
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), words.data(), bytes);
    return true;
}

void load_image()
{
    // A resume from self-refresh runs the image left in DRAM; any other start (power-on, reset
    // button, reboot) has the boot loader copy it from flash, its initialised data as built.
    const uint32_t marker = soc::fw_image().marker;
    if (marker == 0 || *reinterpret_cast<const volatile uint32_t *>(uintptr_t(marker)) != ZQ4_MARKER_KEEP)
        soc::dram_load_fw_data();
    // The FAT kit is linked into the image on the camera: nothing of it outlives the image's
    // start. Its host stand-in keeps its disks, drives and server task in host memory.
    fatkit::kit_reset();
}

void enter_firmware(uint32_t machine, uint32_t tag_list)
{
    load_image();
    // What the boot chain leaves behind: a processor out of reset.
    soc::cp15_reset();
    soc::cache_model_reset();
    zq4_reset_entry(machine, tag_list);
}

void boot(const boot_params &p)
{
    // The abstraction image, as the boot loader leaves it (or a broken chain that left none).
    if (p.hal_image)
        host_boot::hal_image_place();
    else
        host_boot::hal_image_erase();
    write_words(p.tag_list, p.raw_words ? *p.raw_words : build_tag_list(p.cmdline));
    enter_firmware(p.machine, p.tag_list);
}

startup_result run_until_main_ended(uint64_t limit_ns)
{
    startup_result r;
    const uint64_t step = soc::ms;
    for (;;) {
        if (main_task_finished()) {
            // One more step lets main_task go from its last note to the end of the task.
            r.last = kernel_sim::run_for(step);
            r.main_task_ended = true;
            break;
        }
        if (soc::now() >= limit_ns) {
            r.last = kernel_sim::run_result::limit;
            break;
        }
        r.last = kernel_sim::run_until(std::min<uint64_t>(soc::now() + step, limit_ns));
        if (r.last == kernel_sim::run_result::stopped)
            break;
    }
    r.end_time_ns = soc::now();
    return r;
}

startup_result host_boot_run_startup(const startup_options &o)
{
    soc::board_config cfg = o.board;
    std::shared_ptr<soc::uart_queue_backend> console;
    if (!cfg.uart[0]) {
        console = std::make_shared<soc::uart_queue_backend>();
        cfg.uart[0] = console;
    }
    cfg.uart_instant_tx = true;
    cfg.wait_for_input = false;
    kernel_sim::reset();
    soc::clock_reset();
    soc::board_init(cfg);
    boot(o.boot);
    startup_result r = run_until_main_ended(o.limit_ns);
    r.console = console;
    return r;
}

startup_result host_boot_reset_and_run(const boot_params &p, uint64_t limit_ns)
{
    kernel_sim::reset();
    soc::board_reset();
    boot(p);
    return run_until_main_ended(soc::now() + limit_ns);
}

}  // namespace host_boot
