// Card images for the file API and the storage utilities: images built by mkfs.fat (or by the
// test) behind the FAT kit's file disks on D: (and E:), the same files as card-manager slots 3
// (and 4) for the raw sector paths, and the PC tools to check the result.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "core_fixture.h"
#include "fat_fixture.h"
#include "fatkit/kit.h"
#include "pc_mbr.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "testsupport/temp_dir.h"

namespace cardtest {

using fattest::read_file;
using fattest::run;
using fattest::write_file;

struct image_slot {
    int fd = -1;
    UW sectors = 0;
    INT type = 0x0c;
    UB present = 1;
    UW flags = 0;
    scardmgr_drv drv{};
};
inline image_slot &slot(int i) {
    static image_slot s[2];
    return s[i];
}
template <int I> int slot_status(scardmgr_status *s) {
    *s = scardmgr_status{};
    s->present = slot(I).present;
    s->fs_type = slot(I).type;
    s->total_sectors = slot(I).sectors;
    s->sector_size = 512;
    s->media_flags = slot(I).flags;
    return 0;
}
template <int I> int slot_read(void *buf, UW start, UW count) {
    ssize_t n = ssize_t(count) * 512;
    return pread(slot(I).fd, buf, size_t(n), off_t(start) * 512) == n ? 0 : -1;
}
template <int I> int slot_write(const void *buf, UW start, UW count) {
    ssize_t n = ssize_t(count) * 512;
    return pwrite(slot(I).fd, buf, size_t(n), off_t(start) * 512) == n ? 0 : -1;
}

// A card of `mib` MiB at `img` as a PC formats it: an MBR whose partition 1 (type 0x0c) starts
// at sector 2048; opts go to mkfs.fat.
inline void make_pc_card(const std::string &img, UW mib, const std::string &opts) {
    auto r = run("truncate -s " + std::to_string(mib) + "M '" + img + "' && mkfs.fat " + opts +
                 " --offset=2048 '" + img + "' " + std::to_string((mib - 1) * 1024));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(write_pc_mbr(img, 2048, (mib - 1) * 2048));
}

// The images (an empty name: none) as the sector paths of slots 3 and 4, opened before the board runs.
inline void open_slots(const std::string p[2], INT type, INT type2) {
    slot(0).type = type;
    slot(1).type = type2;
    for (int i = 0; i < 2; i++) {
        if (p[i].empty()) continue;
        slot(i).fd = open(p[i].c_str(), O_RDWR);
        ASSERT_GE(slot(i).fd, 0);
        struct stat sb;
        fstat(slot(i).fd, &sb);
        slot(i).sectors = UW(sb.st_size / 512);
    }
    slot(0).drv.status = slot_status<0>;
    slot(0).drv.read_sectors = slot_read<0>;
    slot(0).drv.write_sectors = slot_write<0>;
    slot(1).drv.status = slot_status<1>;
    slot(1).drv.read_sectors = slot_read<1>;
    slot(1).drv.write_sectors = slot_write<1>;
    fatkit::kit_reset();
}

// In the scenario task: the card manager, the kit and the file API up, the images as slots 3
// and 4 and as D: and E: through the kit's file disks.
inline void mount_slots(const std::string p[2], fatkit::file_disk d[2]) {
    ASSERT_EQ(scardmgr_init(), 0);
    ASSERT_EQ(pdm_init_diskmanager(), 0);
    ASSERT_EQ(pf_init_prfile2(), 0);
    for (int i = 0; i < 2; i++) {
        if (p[i].empty()) continue;
        ASSERT_EQ(scardmgr_register_slot(3 + i, &slot(i).drv), 0);
        ASSERT_EQ(fatkit::file_disk_open(&d[i], p[i], false, char('D' + i)), 0);
        PF_DRV_TBL *list[] = {&d[i].drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
    }
    ASSERT_EQ(ff_init(), 0);
}
inline void unmount_slots(const std::string p[2], fatkit::file_disk d[2]) {
    for (int i = 0; i < 2; i++)
        if (!p[i].empty()) {
            pf_unmount(char('D' + i), 1);
            fatkit::file_disk_close(&d[i]);
        }
}

// fsck.fat -n of the card's volume (the partition at `offset_sectors`) finds nothing.
inline void expect_clean_volume(const std::string &img, UW offset_sectors = 2048) {
    std::string vol = img;
    if (offset_sectors) {
        // fsck.fat reads the volume, not the card: hand it the partition
        vol = img + ".part";
        run("dd if='" + img + "' of='" + vol + "' bs=512 skip=" + std::to_string(offset_sectors) + " status=none");
    }
    auto f = run("fsck.fat -n '" + vol + "'");
    EXPECT_EQ(f.status, 0) << f.text;
    if (offset_sectors) unlink(vol.c_str());
}

class Card : public coretest::Core {
protected:
    testsupport::temp_dir tmp{"ffcard"};
    std::string dir = tmp.path();
    fatkit::file_disk disk[2];

    void SetUp() override {
        coretest::Core::SetUp();
        for (const char *tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype"}) fattest::need_tool(tool);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        for (int i = 0; i < 2; i++) slot(i) = image_slot{};
    }
    void TearDown() override {
        for (int i = 0; i < 2; i++)
            if (slot(i).fd >= 0) close(slot(i).fd);
        coretest::Core::TearDown();
        fatkit::kit_reset();
    }
    std::string path(const std::string &n) const { return dir + "/" + n; }

    // A card of `mib` MiB as a PC formats it: an MBR whose partition 1 (type 0x0c) starts at
    // sector 2048; opts go to mkfs.fat.
    std::string pc_card(const std::string &name, UW mib, const std::string &opts) {
        std::string img = path(name);
        make_pc_card(img, mib, opts);
        return img;
    }
    static std::string m(const std::string &img) { return "-i '" + img + "@@1M'"; }

    // The image as slot 3 / D: (and a second as slot 4 / E:), the kit and the file API up;
    // body runs as the scenario task; the volumes are unmounted after it.
    void run_card(const std::string &img, std::function<void()> body, INT type = 0x0c,
                  const std::string &img2 = "", INT type2 = 0x0c) {
        static std::function<void()> b;
        static std::string p[2];
        b = std::move(body);
        p[0] = img;
        p[1] = img2;
        open_slots(p, type, type2);
        static fatkit::file_disk *d;
        d = disk;
        start([] {
            ASSERT_NO_FATAL_FAILURE(mount_slots(p, d));
            b();
            unmount_slots(p, d);
        });
        // slices, so that a finished scenario does not idle through the rest of the hour
        for (int i = 0; i < 36000 && !coretest::body_done(); i++) run_ms(100);
    }

    static void expect_clean(const std::string &img, UW offset_sectors = 2048) { expect_clean_volume(img, offset_sectors); }
};

}  // namespace cardtest
