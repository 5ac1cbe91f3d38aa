// Card images for the booted-board tests: made as a PC formats a card, judged as a PC does.
#pragma once

#include <string>

#include "host_tools.h"
#include "nand_image.h"
#include "pc_mbr.h"
#include "ucode_image.h"

namespace boardcard {

// A card of `mb` MB as a PC formats it: an MBR, one FAT32 partition (type 0x0c) from sector 2048.
inline bool pc_card(const std::string &img, unsigned mb)
{
    int st;
    hosttools::sh("truncate -s " + std::to_string(mb) + "M '" + img + "' && mkfs.fat -F 32 --offset=2048 '" + img +
                      "' " + std::to_string((mb - 1) * 1024),
                  &st);
    return st == 0 && cardtest::write_pc_mbr(img, 2048, (mb - 1) * 2048u);
}

// fsck.fat -n of the card's partition (fsck.fat reads a volume, not a card): its output, and its
// status in *st.
inline std::string fsck_partition(const std::string &img, int *st)
{
    return hosttools::sh("dd if='" + img + "' of='" + img + ".part' bs=512 skip=2048 conv=sparse status=none && "
                         "fsck.fat -n '" + img + ".part'",
                         st);
}

// The board's flash at `path` with the DSP microcode, which the start-up loads before the DSP
// boots: "" when made, else what went wrong.
inline std::string ucode_nand(const std::string &path)
{
    mknand::chip_spec spec;
    if (!mknand::chip_preset("hy27uf081g2a", &spec.geometry)) return "no chip preset hy27uf081g2a";
    spec.records = true;
    mkucode::images ucode;
    const std::string e = mkucode::make_images(mkucode::spec{}, &ucode);
    if (!e.empty()) return e;
    spec.dsp = mkucode::make_partition(mkucode::spec{}, ucode);
    return mknand::make_chip(path, spec);
}

}  // namespace boardcard
