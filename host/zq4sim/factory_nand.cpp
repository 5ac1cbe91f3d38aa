#define _FILE_OFFSET_BITS 64
#include "factory_nand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "aac_file.h"
#include "boot_file.h"
#include "nand_image.h"
#include "zq4/image_id.h"
#include "romfs_image.h"
#include "still_jpeg.h"
#include "ucode_image.h"

namespace zq4sim {

namespace {

// The closing picture of the power-on and power-off screens ("car_black_box.jpg"): dark grey with
// an amber band across the middle third, 320 x 180 (the LCD's 16:9), coded by the DSP model's
// JPEG encoder, so that the camera's own decoder reads it.
std::string closing_picture(std::vector<uint8_t> &jpeg) {
    constexpr unsigned w = 320, h = 180, band0 = 60, band1 = 120;
    const auto in_band = [](unsigned row) { return row >= band0 && row < band1; };
    std::vector<uint8_t> y(w * h), uv(w * h / 2);
    for (unsigned r = 0; r < h; r++)
        for (unsigned c = 0; c < w; c++) y[r * w + c] = in_band(r) ? 189 : 30;   // amber (240, 200, 0), grey 30
    for (unsigned r = 0; r < h / 2; r++)
        for (unsigned c = 0; c < w / 2; c++) {
            uv[r * w + 2 * c] = in_band(2 * r) ? 21 : 128;
            uv[r * w + 2 * c + 1] = in_band(2 * r) ? 164 : 128;
        }
    uint8_t qm[128];
    for (uint8_t &q : qm) q = 4;
    const soc::still_picture pic = {y.data(), uv.data(), w, h, w};
    return soc::still_jpeg_encode(pic, qm, 0, jpeg) ? "" : "the closing picture could not be coded";
}

#ifdef ZQ4SIM_FACTORY_NAND
// The data of a sparse file into a new one of the same size, its holes left holes.
bool copy_sparse(int from, int to) {
    struct stat st;
    if (fstat(from, &st) != 0 || ftruncate(to, st.st_size) != 0) return false;
    std::vector<uint8_t> buf;
    off_t at = 0;
    while (at < st.st_size) {
        const off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) return errno == ENXIO;   // a hole to the end
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0) return false;
        for (off_t o = data; o < hole;) {
            // within the kernel where it can, else through a buffer
            off_t in = o, out = o;
            ssize_t n = copy_file_range(from, &in, to, &out, size_t(hole - o), 0);
            if (n <= 0) {
                buf.resize(1u << 20);
                n = ssize_t(std::min<off_t>(hole - o, off_t(buf.size())));
                if (pread(from, buf.data(), size_t(n), o) != n || pwrite(to, buf.data(), size_t(n), o) != n) return false;
            }
            o += off_t(n);
        }
        at = hole;
    }
    return true;
}

// The chip with the default resources as the build made it, copied to `path` with its side file.
bool copy_built_chip(const std::string &path) {
    const std::string built = ZQ4SIM_FACTORY_NAND;
    std::ifstream side_in(built + ".nand", std::ios::binary);
    const int from = open(built.c_str(), O_RDONLY);
    if (!side_in || from < 0) {
        if (from >= 0) close(from);
        return false;
    }
    const int to = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    bool ok = to >= 0 && copy_sparse(from, to);
    close(from);
    if (to >= 0 && close(to) != 0) ok = false;
    if (ok) {
        std::ofstream side_out(path + ".nand", std::ios::binary);
        side_out << side_in.rdbuf();
        ok = bool(side_out.flush());
    }
    if (!ok) {
        std::remove(path.c_str());
        std::remove((path + ".nand").c_str());
    }
    return ok;
}
#endif

}  // namespace

std::string make_factory_nand(const std::string &path, const std::string &state_rom) {
    mknand::chip_spec spec;
    // a chip the build's partition sizes fit on (the board model's default one is too small)
    mknand::chip_preset("hy27uf081g2a", &spec.geometry);
    spec.records = true;
    if (mkromfs::read_file(state_rom, spec.rom)) spec.rom_name = state_rom;
#ifdef ZQ4SIM_FACTORY_NAND
    // With the default resources the chip is the one the build made (the same code made it).
    if (spec.rom.empty() && copy_built_chip(path)) return "";
#endif
    if (spec.rom.empty()) {
        std::vector<mkromfs::file> files;
        std::string err;
        if (!mkromfs::collect_folder(ZQ4SIM_DEFAULT_ROM, files, err)) return err;
        // the sensor's colour-correction tables and the playback pair, made at build time
        if (!mkromfs::collect_folder(ZQ4SIM_CC_ROM, files, err)) return err;
        // the sound track's silent streams, made by the camera's own AAC encoder,
        for (aucodec_tool::rom_file &f : aucodec_tool::silent_streams()) files.push_back({f.name, std::move(f.data)});
        // and its beep clips
        for (aucodec_tool::rom_file &f : aucodec_tool::beep_clips()) files.push_back({f.name, std::move(f.data)});
        // the closing picture
        std::vector<uint8_t> picture;
        if (std::string why = closing_picture(picture); !why.empty()) return why;
        files.push_back({"car_black_box.jpg", std::move(picture)});
#ifdef ZQ4SIM_ROM_FONT
        // and the GUI's TrueType font (a free font of the build machine, not kept in the tree)
        if (std::vector<uint8_t> font; mkromfs::read_file(ZQ4SIM_ROM_FONT, font))
            files.push_back({"cour.ttf", std::move(font)});
#endif
        if (!mkromfs::build_image(files, spec.rom, err)) return err;
        spec.rom_name = "the default resources";
    }
    spec.rom_date = 1767225600;   // 2026-01-01
    // the DSP boots from flash: the model's own synthetic microcode
    const mkucode::spec us;
    mkucode::images img;
    if (std::string why = mkucode::make_images(us, &img); !why.empty()) return why;
    spec.dsp = mkucode::make_partition(us, img);
    // the boot chain: bootstrap, boot loader, abstraction image, and the main firmware, which on
    // this board is the simulator program itself: its partition carries the identity the boot
    // loader's jump is checked against (a free spot of low DRAM, so the tags go to 0xc00c0000)
    constexpr uint32_t build = 0x000332d4u;
    std::vector<uint8_t> bst, bld, hal, pri;
    for (const auto &why : {mkfw::make_bootstrap(build, bst), mkfw::make_payload(IMAGE_KIND_BLD, build, 0, bld),
                            mkfw::make_payload(IMAGE_KIND_HAL, build, 0, hal),
                            mkfw::make_payload(IMAGE_KIND_PRI, build, 4096, pri)})
        if (!why.empty()) return why;
    spec.boot = {{0, bst, 0, 0}, {2, bld, 0xc0000000u, 0}, {3, hal, 0xc00a0000u, 0}, {5, pri, factory_pri_addr, 0}};
    return mknand::make_chip(path, spec);
}

}  // namespace zq4sim
