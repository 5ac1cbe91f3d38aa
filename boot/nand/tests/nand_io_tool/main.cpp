// The boot chain's NAND driver on a chip image, from the command line, for the test that has the
// main firmware's driver read what this one wrote and the other way round (the two cannot share
// one program: they are different images with the same function names).
//
//   boot-nand-io IMAGE write BLOCK FILE     erase BLOCK, program FILE's pages from page 0 with ECC
//   boot-nand-io IMAGE read BLOCK PAGES OUT read PAGES pages from page 0 with ECC into OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/nand.h"
#include "boot/platform.h"
#include "soc/bare_cpu.h"
#include "soc/board.h"

namespace {

uint8_t *dram_buffer() { return reinterpret_cast<uint8_t *>(uintptr_t(0xc8000000u)); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: boot-nand-io IMAGE write BLOCK FILE | IMAGE read BLOCK PAGES OUT\n");
        return 2;
    }
    const std::string op = argv[2];
    const uint32_t block = uint32_t(std::strtoul(argv[3], nullptr, 0));
    std::vector<uint8_t> data;
    uint32_t pages = 0;
    if (op == "write") {
        std::ifstream in(argv[4], std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (op == "read" && argc == 6) {
        pages = uint32_t(std::strtoul(argv[4], nullptr, 0));
    } else {
        return 2;
    }
    soc::board_config cfg;
    cfg.nand_image = argv[1];
    cfg.uart_instant_tx = true;
    soc::board_init(cfg);
    int rc = -1;
    const soc::bare_result r = soc::bare_run(
        [&] {
            vic_init();
            timer_init();
            uart_init();
            set_part_dev();
            if (nand_init() < 0) return;
            nand_reset();
            const uint32_t ps = g_flnand.page_size;
            if (op == "write") {
                if (data.empty() || data.size() % ps || data.size() / ps > g_flnand.pages_per_block) return;
                std::memcpy(dram_buffer(), data.data(), data.size());
                if (nand_erase_block(block) < 0) return;
                rc = nand_prog_pages(block, 0, uint32_t(data.size() / ps), dram_buffer());
            } else {
                rc = nand_read_pages(block, 0, pages, dram_buffer(), 1);
                if (rc == 0) data.assign(dram_buffer(), dram_buffer() + size_t(pages) * ps);
            }
        },
        boot_irq_handler);
    if (r.status != 0 || rc != 0) {
        std::fprintf(stderr, "boot-nand-io: %s failed%s%s\n", op.c_str(), r.why.empty() ? "" : ": ", r.why.c_str());
        return 1;
    }
    if (op == "read") {
        std::ofstream out(argv[5], std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        if (!out.flush()) return 1;
    }
    return 0;
}
