// mkcctab FOLDER: writes the camera's colour-correction tables into FOLDER (made when missing),
// for the default ROMFS.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cc_tables.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkcctab FOLDER\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (const mkcctab::rom_file &f : mkcctab::rom_files()) {
        const std::filesystem::path p = std::filesystem::path(argv[1]) / f.name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(f.data.data()), std::streamsize(f.data.size()));
        if (!out) {
            std::fprintf(stderr, "mkcctab: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}
