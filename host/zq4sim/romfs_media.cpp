/*
 * Keeps the image file in memory, padded to whole blocks, and registers a callback that copies
 * sectors out of it.
 */
#include "romfs_media.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "storage/romfs.h"

namespace zq4sim {
namespace {

// The partition as sector media lays it out: 512-byte sectors, 32 to a block.
constexpr UW sector = 512, sectors_per_block = 32;
std::vector<unsigned char> image;

int read_sectors(UW block, UW page, UW pages, void *buf) {
    const uint64_t at = (uint64_t(block) * sectors_per_block + page) * sector;
    const uint64_t len = uint64_t(pages) * sector;
    // A range that runs past the end fails whole, with nothing copied.
    if (at + len > image.size()) return -1;
    std::memcpy(buf, image.data() + at, len);
    return 0;
}

}  // namespace

void attach_romfs_image(const std::string &state_dir) {
    std::ifstream in(state_dir + "/romfs.img", std::ios::binary);
    if (!in) return;
    image.assign(std::istreambuf_iterator<char>(in), {});
    const UW block_bytes = sector * sectors_per_block;
    // Rounds up to 16384-byte blocks: 20000 bytes become 32768, the added tail reading as 0xff.
    image.resize((image.size() + block_bytes - 1) / block_bytes * block_bytes, 0xff);
    romfs_media m{};
    m.kind = ROMFS_MEDIA_SM;
    m.page_size = sector;
    m.pages_per_block = sectors_per_block;
    m.blocks = UW(image.size() / block_bytes);
    m.read_pages = read_sectors;
    // An empty file gives zero blocks and registers nothing.
    if (m.blocks) romfs_set_media(&m);
}

}  // namespace zq4sim
