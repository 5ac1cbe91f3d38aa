// Test support for the tests of any folder: a ROMFS image in memory as drive Z: (card-manager
// slot 25) with the file API up, read as a NAND of 2 KiB pages in blocks of four.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/ff.h"
#include "storage/romfs.h"
#include "storage/scardmgr.h"

namespace romfstest {

// The image the drive reads; padded to whole blocks by mount_image.
inline std::vector<uint8_t> &image() {
    static std::vector<uint8_t> img;
    return img;
}

inline int read_pages(UW block, UW page, UW pages, void *buf) {
    const std::vector<uint8_t> &img = image();
    const uint64_t at = (uint64_t(block) * 4 + page) * 2048, n = uint64_t(pages) * 2048;
    if (at + n > img.size()) return -1;
    std::memcpy(buf, img.data() + at, n);
    return 0;
}

// Before the board runs: the image padded with 0xff to whole blocks.
inline void set_image(std::vector<uint8_t> img) {
    img.resize((img.size() + 8191) / 8192 * 8192, 0xff);
    image() = std::move(img);
}

// In the scenario task: the card manager, the ROMFS slot and the file API up; 0 when Z: is there.
inline int mount_image() {
    romfs_media m{};
    m.kind = ROMFS_MEDIA_NAND;
    m.page_size = 2048;
    m.pages_per_block = 4;
    m.blocks = UW(image().size() / 8192);
    m.read_pages = read_pages;
    romfs_reset();
    if (romfs_set_media(&m) != 0 || scardmgr_init() != 0 || romfs_register_slot() != 0 || ff_init() != 0) return -1;
    return romfs_pre_init() == 1 ? 0 : -1;
}

}  // namespace romfstest
