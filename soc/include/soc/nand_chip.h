// The NAND chip as the flash I/O controller model drives it (the chip's side of soc/nand.h).
#pragma once

#include <cstdint>

namespace soc::nandchip {

// Page and block indexes are global: bank x blocks + block, then x ppb + page.
bool page_ok(uint64_t page_index);
// The whole page (main + spare) as the cells hold it.
bool read(uint64_t page_index, uint8_t *page_and_spare);
// `pages` whole pages from `first` (within one chip), one image after the other, in one access
// of the image file; the read flips of the faults applied to the main areas when `main` (the
// controller takes them). Without `main` only the spares are read: the main areas of the images
// are left with whatever bytes are at hand.
bool read_pages(uint64_t first, uint32_t pages, uint8_t *pages_and_spares, bool main = true);
// ANDs `len` bytes into the page from byte `off` of page+spare; the status byte.
uint8_t program(uint64_t page_index, uint32_t off, const uint8_t *data, uint32_t len);
// Programs bytes off..off+len-1 of each of `pages` pages from `first`, from whole page images
// one after the other: one read and one write of the image file for the run. Stops after the
// page a power cut tore. The status byte of the run (failure of any page).
uint8_t program_pages(uint64_t first, uint32_t pages, uint32_t off, uint32_t len, const uint8_t *images);
uint8_t erase(uint64_t block_index);
uint8_t copyback(uint64_t src_page, uint64_t dst_page);
// Status byte of the last operation (ready, write-protect line, failure of the last alteration).
uint8_t status();
void reset();

}  // namespace soc::nandchip
