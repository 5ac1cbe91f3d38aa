// Fixture of the storage tests that go through the file API: a FAT image made by mkfs.fat,
// mounted by the FAT kit as D: with card-manager slot 3 reporting it, and the file API started.
// The image is checked afterwards by tools that are not ours (mtools, fsck.fat).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core_fixture.h"
#include "host_tools.h"
#include "fatkit/kit.h"
#include <prfile2.h>
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "testsupport/temp_dir.h"

namespace cardtest {

using hosttools::sh;

inline int &card_fd() {
    static int fd = -1;
    return fd;
}
inline INT &card_part_type() {
    static INT t = 0x06;
    return t;
}
inline int card_status(scardmgr_status *s) {
    *s = scardmgr_status{};
    s->present = 1;
    s->media_flags = 1;
    s->fs_type = card_part_type();
    s->sector_size = 512;
    s->total_sectors = static_cast<UW>(lseek(card_fd(), 0, SEEK_END) / 512);
    return 0;
}
inline int card_read(void *buf, UW start, UW count) {
    return pread(card_fd(), buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
inline int card_write(const void *buf, UW start, UW count) {
    return pwrite(card_fd(), buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}

class CardDrive : public coretest::Core {
protected:
    testsupport::temp_dir tmp{"card"};
    std::string dir = tmp.path(), img;
    fatkit::file_disk disk;
    // with_card's run ends when its body does (for boards whose devices never go idle, such as
    // a running DSP); else it runs on to idle, up to 600 s of virtual time.
    bool card_run_to_body_end = false;

    void SetUp() override {
        coretest::Core::SetUp();
        img = dir + "/card.img";
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        fatkit::kit_reset();
    }
    void TearDown() override {
        coretest::Core::TearDown();
        if (card_fd() >= 0) close(card_fd());
        card_fd() = -1;
    }

    // A blank volume: mkfs.fat with `opts` over `kb` KB.
    void make_card(const std::string &opts, unsigned kb, INT part_type = 0x06) {
        int st;
        const std::string o = sh("mkfs.fat " + opts + " -C '" + img + "' " + std::to_string(kb), &st);
        ASSERT_EQ(st, 0) << o;
        card_part_type() = part_type;
    }

    // Runs body with the card mounted as D: (slot 3) and the file API ready; unmounts after it.
    void with_card(std::function<void()> body, std::function<void()> before = nullptr) {
        static scardmgr_drv drv;
        static std::function<void()> b, pre;
        static fatkit::file_disk *d;
        static std::string path;
        b = std::move(body);
        pre = std::move(before);
        path = img;
        d = &disk;
        card_fd() = open(img.c_str(), O_RDWR);
        ASSERT_GE(card_fd(), 0);
        drv = scardmgr_drv{};
        drv.status = card_status;
        drv.read_sectors = card_read;
        drv.write_sectors = card_write;
        start([] {
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
            ASSERT_EQ(pdm_init_diskmanager(), 0);
            ASSERT_EQ(pf_init_prfile2(), 0);
            ASSERT_EQ(fatkit::file_disk_open(d, path, false, 'D'), 0);
            PF_DRV_TBL *list[] = {&d->drv, nullptr};
            ASSERT_EQ(pf_attach(list), 0);
            ASSERT_EQ(ff_init(), 0);
            if (pre) pre();
            b();
            pf_unmount('D', 1);
            fatkit::file_disk_close(d);
        });
        if (!card_run_to_body_end) {
            run_ms(600000);
            return;
        }
        for (int i = 0; i < 60000 && !coretest::body_done(); i++) run_ms(10);
    }

    // The file's bytes as mtools reads them from the image.
    std::string mtype(const std::string &name) {
        return sh("mcopy -n -i '" + img + "' '::" + name + "' /dev/stdout");
    }
};

}  // namespace cardtest
