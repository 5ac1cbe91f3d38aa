// Host-side helpers of the kit: a reset for test harnesses, and two block drivers that fill the
// eight-slot table the way the firmware's drivers do, so the kit runs before the SD and NAND
// stacks exist.
#pragma once

#include <cstdint>
#include <string>

#include "prfile2.h"

namespace fatkit {

// Forgets every disk, drive, handle and task context (after kernel_sim::reset, whose tasks the
// server was one of). Nothing is written.
void kit_reset();

// An image file as a disk: physical read and write are pread and pwrite; format runs
// "mkfs.fat <param> <image>" (param empty: mkfs.fat's defaults); init, finalize, mount and
// unmount report success and leave the medium state to pdm_disk_notify_media_* (as a test
// drives them). media_attr carries PDM_MEDIA_WRITE_PROTECT when read_only. Opens the disk and
// its partition 0 and fills a drive-table entry for pf_attach (letter 0: first free).
struct file_disk {
    std::string path;
    bool read_only = false;
    int fd = -1;
    uint32_t sectors = 0;
    uint64_t sectors_written = 0;
    // A power cut for tests: once this many sectors went, writes fail (the sectors of a request
    // before the limit still reach the medium), and on_cut is called once at that instant.
    uint32_t fail_after_writes = UINT32_MAX;
    void (*on_cut)(void *user) = nullptr;
    void *cut_user = nullptr;
    // A sector the card cannot read, for tests: the read request that would take the count of
    // sectors read past this many fails, once (nothing of it is read), and the limit is lifted.
    uint64_t sectors_read = 0;
    uint64_t fail_after_reads = UINT64_MAX;
    // Called after each write with the sectors written (a paced card for benchmarks: it takes the
    // time the card would).
    void (*on_write)(void *user, uint32_t sectors) = nullptr;
    void *write_user = nullptr;
    PDM_DISK *disk = nullptr;
    PDM_PARTITION *part = nullptr;
    PF_CACHE_SETTING cache{};
    PF_DRV_TBL drv{};
};
int file_disk_open(file_disk *fd, const std::string &path, bool read_only = false, char letter = 0);
void file_disk_close(file_disk *fd);

// Sectors in memory (the RAM disk's block interface): the same slots over a buffer of
// `sectors` * 512 bytes the caller owns; format is refused (-1).
struct mem_disk {
    uint8_t *buf = nullptr;
    uint32_t sectors = 0;
    PDM_DISK *disk = nullptr;
    PDM_PARTITION *part = nullptr;
    PF_DRV_TBL drv{};
};
int mem_disk_open(mem_disk *md, uint8_t *buf, uint32_t sectors, char letter = 0);

}  // namespace fatkit
