// Building NAND chip images for the board's NAND model: an erased chip of a geometry with its
// factory-bad blocks, images programmed page by page the way the controller programs them (main
// data, its ECC in the spare; bad blocks passed over), and, with the records, the partitions laid
// out by the camera's own placement rules with the partition table and meta table in the first
// good block of ptb, an optional ROMFS image in the rom partition and an optional microcode
// image (mkucode) in the dsp partition. Used by mknand and by
// zq4sim for the chip of a fresh state folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "soc/nand.h"

namespace mknand {

// The geometry of a named chip ("default", "hy27uf081g2a", "k9f1208"); false for another name.
bool chip_preset(const std::string &name, soc::nand_geometry *g);

struct chip_spec {
    soc::nand_geometry geometry;
    std::vector<uint32_t> bad;                                // factory-bad blocks
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> put;   // images programmed from a block on
    bool records = false;
    std::vector<uint8_t> rom;   // with the records: the rom partition's image (empty: none)
    std::string rom_name;       // how messages name it
    std::time_t rom_date = 0;   // the date its partition-table entry carries
    std::vector<uint8_t> dsp;   // with the records: the dsp partition's image (the DSP microcode)
    // With the records: boot-chain images in their partitions (bst behind its 256-byte image
    // header, the others as they run) with the table entry's load address and flags.
    struct boot_image {
        int id;
        std::vector<uint8_t> data;
        uint32_t mem_addr = 0, flag = 0;
    };
    std::vector<boot_image> boot;
};

// Makes the chip image `out` (and its side file); "" or why not. Nothing is made when the layout
// or an image does not fit.
std::string make_chip(const std::string &out, const chip_spec &spec);

// What an image holds, as text: the geometry, the blocks whose markers say bad (pages 0-1:
// factory, 2-3: late developed), the bad-block table copies found at the top of bank 0 (pattern
// and version), and the sectors whose stored ECC disagrees with their data. "" or why not.
std::string chip_info(const std::string &path, std::string *report);

}  // namespace mknand
