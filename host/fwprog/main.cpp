// zq4-program: runs a flash programmer file on the simulated board over a NAND chip image.
//   zq4-program --nand IMAGE [--straps WORD] [--result OUT] [--power-cut-after N] FILE
// The file is placed in DRAM and started; the programmer's console goes to standard output, the
// chip image keeps what it wrote, and --result writes the 22 words of its result record
// (little-endian); --power-cut-after N cuts the power during the chip's Nth program or erase
// (the programmer then stops where a camera would). Exit status: 0 every carried image
// programmed, 1 some failed, 2 the run could not start or stopped.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_run.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zq4-program --nand IMAGE [--straps WORD] [--result OUT] [--power-cut-after N] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    fwprog_host::run_config cfg;
    std::string file, result_out;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--nand" && has_value) cfg.nand_image = argv[++i];
        else if (a == "--straps" && has_value) cfg.straps = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--result" && has_value) result_out = argv[++i];
        else if (a == "--power-cut-after" && has_value) cfg.power_cut_after = std::strtoull(argv[++i], nullptr, 0);
        else if (!a.empty() && a[0] != '-' && file.empty()) file = a;
        else {
            return usage();
        }
    }
    if (file.empty() || cfg.nand_image.empty()) {
        return usage();
    }
    fwprog_host::run_outcome out;
    const std::string why = fwprog_host::run_file(file, cfg, &out);
    std::fflush(stdout);
    if (!why.empty()) {
        std::fprintf(stderr, "zq4-program: %s\n", why.c_str());
        return 2;
    }
    if (!result_out.empty() && !fwprog_host::write_result(result_out, out)) {
        std::fprintf(stderr, "zq4-program: cannot write %s\n", result_out.c_str());
        return 2;
    }
    return out.all_ok() ? 0 : 1;
}
