// The data-cache model. It holds no data (the host's memory is coherent with every device model);
// it records what the firmware's cache maintenance did, so that the bug class caches cause on the
// target shows up on the host:
//  - a device (DMA engine, DSP) reading cacheable memory that the processor wrote after its last
//    clean of that line (or never cleaned) would read stale DRAM on the target;
//  - the processor reading memory a device wrote, through lines it did not invalidate since,
//    would read stale cache lines.
// The processor's own writes are not observed one by one: a clean takes a copy of each line, and
// a line whose contents differ from that copy was written since. Addresses outside the cacheable
// DRAM (as the page tables of the MMU say, when the MMU and data cache are on) are never reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soc {

constexpr uint32_t cache_line = 32;

// Cache maintenance as the coprocessor model performs it. The range forms act on every line that
// [mva, mva + len) touches, as the same line operations one after the other would. Only DRAM
// lines are followed: a device reaches no other memory.
void cache_clean_line(uint32_t mva);
void cache_invalidate_line(uint32_t mva);
void cache_clean_range(uint32_t mva, uint32_t len);
void cache_invalidate_range(uint32_t mva, uint32_t len);
void cache_clean_all();
void cache_invalidate_all();

// Called by device models. Each returns true when the access is coherent; otherwise the
// offending lines are added to the reports.
bool cache_device_reads(uint32_t addr, uint32_t len);
// cache_device_writes returns a mark of the record it made; a device that later writes exactly
// the same bytes over the same range again gives the mark to cache_device_rewrites, which makes
// the same record as cache_device_writes without copying again what was kept of the pages that
// no clean or device write has touched since (the mark it returns stands for this write).
struct cache_write_mark {
    uint64_t before = 0, after = 0;
};
cache_write_mark cache_device_writes(uint32_t addr, uint32_t len);
cache_write_mark cache_device_rewrites(uint32_t addr, uint32_t len, cache_write_mark mark);
// For tests and models standing in for the processor: it reads what a device wrote.
bool cache_cpu_reads(uint32_t addr, uint32_t len);

// One line per incoherent line found: "device read of 0x%08x: not cleaned since the processor
// wrote it" or "processor read of 0x%08x: not invalidated since a device wrote it".
const std::vector<std::string> &cache_reports();
void cache_reports_clear();
// Forgets every record (a board reset: the caches come up empty).
void cache_model_reset();

// The attribute walk of the model: true when the address is cacheable now (MMU and data cache
// on, and the page tables at the translation-table base give C set).
bool cache_cacheable(uint32_t addr);

}  // namespace soc
