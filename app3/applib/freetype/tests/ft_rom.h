// Test support: the free TrueType font the tests use as "Z:\cour.ttf" (Liberation Mono when
// installed, else DejaVu Sans Mono), and a ROMFS image of a folder holding it made the drive
// image of romfs_drive.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "romfs_drive.h"
#include "romfs_image.h"

namespace ftrom {

inline std::string font_file()
{
    for (const char *p : {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"})
        if (std::filesystem::exists(p)) return p;
    return "";
}

// The folder `dir` (made, with cour.ttf when `with_font`) as the ROMFS image Z: will read.
inline void rom_of(const std::string &dir, bool with_font = true)
{
    std::filesystem::create_directories(dir);
    if (with_font) {
        ASSERT_NE(font_file(), "");
        std::filesystem::copy_file(font_file(), dir + "/cour.ttf", std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<mkromfs::file> files;
    std::string err;
    ASSERT_TRUE(mkromfs::collect_folder(dir, files, err)) << err;
    std::vector<uint8_t> img;
    ASSERT_TRUE(mkromfs::build_image(files, img, err)) << err;
    romfstest::set_image(std::move(img));
}

}  // namespace ftrom
