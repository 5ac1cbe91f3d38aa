// Fixture of the application library's card tests: a FAT32 card image as mkfs.fat -F 32 -s 64
// makes it (FAT32 needs at least 65,525 clusters: a sparse image of 2.1 GB), mounted as D:
// through card-manager slot 3 with the file API, the message queues and a larger non-cached heap
// (the DCF engine's tables for layout kind 4's twenty roots); the image is judged by mtools and
// fsck.fat afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <core/heap.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>

#include "card_drive.h"

namespace apptest {

using cardtest::sh;

// The card-manager slot over an image larger than 2 GB (64-bit offsets in this 32-bit program).
inline int big_status(scardmgr_status *s)
{
    *s = scardmgr_status{};
    s->present = 1;
    s->media_flags = 1;
    s->fs_type = 0x0c;
    s->sector_size = 512;
    s->total_sectors = static_cast<UW>(lseek64(cardtest::card_fd(), 0, SEEK_END) / 512);
    return 0;
}
inline int big_read(void *buf, UW start, UW count)
{
    return pread64(cardtest::card_fd(), buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
inline int big_write(const void *buf, UW start, UW count)
{
    return pwrite64(cardtest::card_fd(), buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}

class AppCard : public cardtest::CardDrive {
protected:
    std::string logged;
    // The log so far (call from the scenario).
    bool logged_has(const std::string &s)
    {
        log_flush();
        logged += console->take_output();
        return logged.find(s) != std::string::npos;
    }
    void card(const std::string &extra_setup = "")
    {
        hosttools::require({"mkfs.fat", "mdir", "mmd", "mcopy", "fsck.fat"});
        // 32 KiB clusters: FAT32 needs at least 65,525 of them (a sparse 2.1 GB image).
        make_card("-F 32 -s 64", 2200000);
        if (!extra_setup.empty()) {
            int st = 0;
            const std::string o = sh(extra_setup, &st);
            ASSERT_EQ(st, 0) << o;
        }
    }
    // CardDrive's with_card over the large image, with a larger non-cached heap and the message
    // queues.
    void with_big_card(std::function<void()> body)
    {
        static scardmgr_drv drv;
        static std::function<void()> b;
        static fatkit::file_disk *d;
        static std::string path;
        b = std::move(body);
        path = img;
        d = &disk;
        cardtest::card_fd() = open(img.c_str(), O_RDWR | O_LARGEFILE);
        ASSERT_GE(cardtest::card_fd(), 0);
        drv = scardmgr_drv{};
        drv.status = big_status;
        drv.read_sectors = big_read;
        drv.write_sectors = big_write;
        start(
            [] {
                mem_map_t m = coretest::test_map();
                // 6 MiB of uncached heap above the test map's bit-stream rings: the map moves
                // up with the image's size, so a fixed address would come to overlap its heaps.
                const uint32_t above = m.bits_fifo.end + 1u;
                m.noncached_heap = {above, above + 0x5fffffu, 0x600000u};
                ASSERT_EQ(mpl_create_system_pools(&m), 0);
                ASSERT_EQ(scardmgr_init(), 0);
                ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
                ASSERT_EQ(pdm_init_diskmanager(), 0);
                ASSERT_EQ(pf_init_prfile2(), 0);
                ASSERT_EQ(fatkit::file_disk_open(d, path, false, 'D'), 0);
                PF_DRV_TBL *list[] = {&d->drv, nullptr};
                ASSERT_EQ(pf_attach(list), 0);
                ASSERT_EQ(ff_init(), 0);
                ASSERT_EQ(mq_mem_init(), 0);
                ASSERT_EQ(mw_msgmgr_init(), 0);
                b();
                pf_unmount('D', 1);
                fatkit::file_disk_close(d);
            },
            10, false);
        run_ms(600000);
    }
    std::string mdir() { return sh("mdir -/ -i '" + img + "' :: 2>&1"); }
};

}  // namespace apptest
