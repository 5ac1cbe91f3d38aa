#define _FILE_OFFSET_BITS 64
// The SD block driver on the card model: window splitting checked against the image file, the
// kit mounting a PC-formatted card through the driver (checked with fsck.fat and mtools), the
// format check of partitioned, superfloppy and dirty exFAT cards, and erase bounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "periph_fixture.h"
#include "host_tools.h"
#include "pc_mbr.h"
#include "arch/hal.h"
#include "core/heap.h"
#include "fatkit/kit.h"
#include "peripheral/gpio.h"
#include "sd/sdmmc.h"
#include "sdprf/sdprf.h"
#include "host/hal_board.h"
#include "soc/sd.h"
#include "testsupport/temp_dir.h"

namespace {

using hosttools::sh;

constexpr uint64_t MB = 1024 * 1024;
constexpr uint32_t PART = 2048;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 7 + seed + (i >> 9));
    return v;
}

class Sdprf : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"sdprf"};
    std::string dir = tmp.path(), img;

    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/card.img";
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "mtype"}));
    }

    // A card formatted as a PC does it: an MBR whose first partition (type 0x0c) starts at 2048
    // and holds the volume. `opts` go to mkfs.fat; an empty `opts` leaves the card blank.
    void pc_card(uint64_t bytes, const std::string &opts, bool mbr = true) {
        ASSERT_TRUE(soc::sd_make_image(img, bytes));
        if (!opts.empty()) {
            int st;
            std::string out = sh("mkfs.fat " + opts + (mbr ? " --offset=" + std::to_string(PART) : std::string()) +
                                 " '" + img + "'", &st);
            ASSERT_EQ(st, 0) << out;
        }
        if (mbr) {
            file_write(0, cardtest::pc_mbr(PART, uint32_t(bytes / 512) - PART));
        }
        ASSERT_EQ(soc::sd_card_insert(img), "");
    }

    std::vector<uint8_t> file_bytes(uint64_t off, size_t n) {
        std::vector<uint8_t> v(n);
        int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, v.data(), n, off_t(off)), ssize_t(n));
        close(fd);
        return v;
    }
    void file_write(uint64_t off, const std::vector<uint8_t> &v) {
        int fd = open(img.c_str(), O_RDWR);
        EXPECT_EQ(pwrite(fd, v.data(), v.size(), off_t(off)), ssize_t(v.size()));
        close(fd);
    }

    // body runs with host 0 and its card initialised and the driver of D: ready.
    void run_drv(std::function<void()> body) {
        fatkit::kit_reset();
        start([body] {
            periphtest::board_init();
            ASSERT_EQ(sdzelq_init(0), 0);
            sd_host *h = sdzelq_host(0);
            ASSERT_EQ(sdmmc_init_card(h, &h->card[0], 20, 0), 0);
            ASSERT_EQ(pdm_init_diskmanager(), 0);
            ASSERT_EQ(pf_init_prfile2(), 0);
            ASSERT_EQ(sdprf_init(0), 0);
            body();
        });
        run_ms(60000);
    }
};

// The card's format checked and its volume attached and mounted as D: by the kit.
void mount_d() {
    ASSERT_EQ(sdprf_check_format(0), 0);
    PF_DRV_TBL *list[] = {sdprf_drive_entry(0), nullptr};
    list[0]->drive = 'D';
    ASSERT_EQ(pf_attach(list), 0);
    ASSERT_EQ(pf_mount('D'), 0) << pf_errnum();
}

// A buffer in simulated DRAM that starts `before` bytes before a 512 KB boundary: the OSD
// region of the test memory map, unused here, holds one.
UB *window_buf(UW before) { return reinterpret_cast<UB *>(uintptr_t(0xc3300000u - before)); }

TEST_F(Sdprf, TransfersCrossingA512KWindowGiveTheRightBytes) {
    pc_card(256 * MB, "");
    const auto w3 = pattern(3 * 512, 5), w5 = pattern(5 * 512, 11), r1 = pattern(512, 17);
    file_write(9000 * 512, r1);
    std::vector<uint8_t> got(512), got5(5 * 512);
    run_drv([&] {
        // the kit's write: 2 sectors through the bounce buffer, then the last with the one before
        UB *b = window_buf(512);
        std::memcpy(b, w3.data(), w3.size());
        UW done = 0;
        ASSERT_EQ(sdprf2_pwrite(0, b, 100, 3, &done), 0);
        EXPECT_EQ(done, 3u);
        // the card manager's write: a crossing sector alone, the rest as runs
        b = window_buf(1024 + 256);
        std::memcpy(b, w5.data(), w5.size());
        ASSERT_EQ(sd_pwrite(0, b, 200, 5), 0);
        // one sector read into a buffer across the boundary
        b = window_buf(100);
        ASSERT_EQ(sdprf2_pread(0, b, 9000, 1, &done), 0);
        EXPECT_EQ(done, 1u);
        std::memcpy(got.data(), b, 512);
        b = window_buf(700);
        ASSERT_EQ(sd_pread(0, b, 200, 5), 0);
        std::memcpy(got5.data(), b, got5.size());
    });
    EXPECT_EQ(file_bytes(100 * 512, w3.size()), w3);
    EXPECT_EQ(file_bytes(200 * 512, w5.size()), w5);
    EXPECT_EQ(got, r1);
    EXPECT_EQ(got5, w5);
}

TEST_F(Sdprf, KitMountsAPcFormattedCardAndItsFilesPassFsck) {
    pc_card(512 * MB, "-F 32 -n DASHCAM");
    int st;
    std::string out = sh("echo -n hello-from-pc > '" + dir + "/pc.txt' && mcopy -i '" + img + "@@" +
                         std::to_string(PART * 512) + "' '" + dir + "/pc.txt' ::PC.TXT", &st);
    ASSERT_EQ(st, 0) << out;
    const auto data = pattern(300 * 1024 + 77, 3);
    std::string read_back;
    INT fs_type = -5;
    run_drv([&] {
        ASSERT_NO_FATAL_FAILURE(mount_d());
        fs_type = sdzelq_host(0)->card[0].fs_type;
        PF_FILE *f = pf_fopen("d:\\pc.txt", "r");
        ASSERT_NE(f, nullptr);
        char buf[64] = {};
        read_back.assign(buf, pf_fread(buf, 1, sizeof buf, f));
        pf_fclose(f);
        f = pf_fopen("d:\\CAM.BIN", "w");
        ASSERT_NE(f, nullptr);
        // the kit transfers whole clusters straight from the caller's buffer: DMA-able memory
        UB *src = window_buf(0x40000u);
        std::memcpy(src, data.data(), data.size());
        EXPECT_EQ(pf_fwrite(src, 1, UW(data.size()), f), data.size());
        EXPECT_EQ(pf_fclose(f), 0);
        EXPECT_EQ(pf_unmount('D', 0), 0);
    });
    EXPECT_EQ(fs_type, 11);
    EXPECT_EQ(read_back, "hello-from-pc");
    // fsck.fat has no offset option: check the partition extracted from the image
    sh("dd if='" + img + "' of='" + dir + "/vol' bs=512 skip=" + std::to_string(PART) + " 2>/dev/null");
    out = sh("fsck.fat -n '" + dir + "/vol'", &st);
    EXPECT_EQ(st, 0) << out;
    out = sh("mcopy -n -i '" + dir + "/vol' ::CAM.BIN '" + dir + "/cam.bin'", &st);
    ASSERT_EQ(st, 0) << out;
    FILE *f = std::fopen((dir + "/cam.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> got(data.size() + 1);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, data);
}

struct format_case {
    const char *name;
    const char *mkfs;   // nullptr: an exFAT boot sector written by hand
    bool mbr;
    INT type;
};

TEST_F(Sdprf, FormatCheckFindsTheVolumeTypeAndCleansADirtyExfat) {
    const format_case cases[] = {
        {"FAT32 in a partition", "-F 32", true, 11},
        {"FAT16 superfloppy", "-F 16", false, 6},
        {"blank card", "", false, 0},
        {"dirty exFAT superfloppy", nullptr, false, 7},
    };
    for (const format_case &k : cases) {
        SCOPED_TRACE(k.name);
        pc_card(256 * MB, k.mkfs ? k.mkfs : "", k.mbr);
        if (!k.mkfs) {
            std::vector<uint8_t> b(512, 0);
            b[0] = 0xeb; b[1] = 0x76; b[2] = 0x90;
            std::memcpy(&b[3], "EXFAT   ", 8);
            b[106] = 2;
            b[510] = 0x55; b[511] = 0xaa;
            file_write(0, b);
        }
        INT type = -5;
        run_drv([&] {
            ASSERT_EQ(sdprf_check_format(0), 0);
            type = sdzelq_host(0)->card[0].fs_type;
        });
        EXPECT_EQ(type, k.type);
        if (!k.mkfs) { EXPECT_EQ(file_bytes(106, 2), std::vector<uint8_t>({0, 0})); }
        TearDown();
        SetUp();
    }
}

TEST_F(Sdprf, EraseRefusesAnEmptyRangeAndDiskInfoFollowsTheGeometryTable) {
    pc_card(16 * 1024 * MB, "");
    PDM_DISK_INFO info{};
    int erase0 = 0, erase1 = -1;
    run_drv([&] {
        erase0 = sd_erase(0, 100, 0);
        erase1 = sd_erase(0, 100, 8);
        EXPECT_EQ(sdprf_disk_info(0, &info), 0);
    });
    EXPECT_EQ(erase0, -1);
    EXPECT_EQ(erase1, 0);
    EXPECT_EQ(info.heads, 128);
    EXPECT_EQ(info.sectors_per_track, 63);
    EXPECT_EQ(info.total_sectors, uint32_t(16 * 1024 * MB / 512));
    EXPECT_EQ(info.bytes_per_sector, 512);
    EXPECT_EQ(info.media_attr, PDM_MEDIA_REMOVABLE);
}

TEST_F(Sdprf, StatisticsCountBytesAndSizeBucketsInBothBlocks) {
    pc_card(256 * MB, "");
    std::array<UW, 16> rh{}, wh{}, rh2{}, wh2{};
    UW rd = 0, wr = 0, rms = 0, wms = 0, rd2 = 0, wr2 = 0;
    int off_get = 0, off_get2 = 0, after_off = 0;
    run_drv([&] {
        off_get = sdprf2_iostat_get(0, &rd, &wr, &rms, &wms, rh.data(), wh.data());
        off_get2 = sdprf2_iostat_2nd_get(0, &rd, &wr, &rms, &wms, rh.data(), wh.data());
        ASSERT_EQ(sdprf2_iostat_set(0, 1), 0);
        ASSERT_EQ(sdprf2_iostat_2nd_set(0, 1), 0);
        UB *b = window_buf(0x10000u);
        UW done;
        ASSERT_EQ(sdprf2_pread(0, b, 10, 1, &done), 0);
        ASSERT_EQ(sd_pread(0, b, 10, 100), 0);
        ASSERT_EQ(sdprf2_pwrite(0, b, 300, 3, &done), 0);
        ASSERT_EQ(sd_pwrite(0, b, 400, 16), 0);
        ASSERT_EQ(sdprf2_iostat_get(0, &rd, &wr, &rms, &wms, rh.data(), wh.data()), 0);
        ASSERT_EQ(sdprf2_iostat_2nd_get(0, &rd2, &wr2, &rms, &wms, rh2.data(), wh2.data()), 0);
        ASSERT_EQ(sdprf2_iostat_2nd_set(0, 0), 0);
        after_off = sdprf2_iostat_2nd_get(0, &rd2, &wr2, &rms, &wms, rh2.data(), wh2.data());
    });
    EXPECT_EQ(off_get, -1);
    EXPECT_EQ(off_get2, -1);
    EXPECT_EQ(after_off, -1);
    EXPECT_EQ(rd, 101u * 512);
    EXPECT_EQ(wr, 19u * 512);
    EXPECT_EQ(rd2, rd);
    EXPECT_EQ(wr2, wr);
    std::array<UW, 16> er{}, ew{};
    er[0] = 1;   // 1 sector
    er[7] = 1;   // 100 sectors: at most 128
    ew[2] = 1;   // 3 sectors: at most 4
    ew[4] = 1;   // 16 sectors
    EXPECT_EQ(rh, er);
    EXPECT_EQ(wh, ew);
    EXPECT_EQ(rh2, er);
    EXPECT_EQ(wh2, ew);
}

// The kit reads whole sectors straight into the caller's buffer: a read from mid-sector hands
// the driver an unaligned buffer, which goes through the host's 128 KB bounce area in pieces.
TEST_F(Sdprf, AMidSectorReadOver128KBComesBackWhole) {
    pc_card(256 * MB, "-F 32");
    const auto data = pattern(300 * 1024, 9);
    std::ofstream(dir + "/big.bin", std::ios::binary).write(reinterpret_cast<const char *>(data.data()), data.size());
    int st;
    std::string out = sh("mcopy -i '" + img + "@@" + std::to_string(PART * 512) + "' '" + dir + "/big.bin' ::BIG.BIN", &st);
    ASSERT_EQ(st, 0) << out;
    constexpr UW from = 100, len = 200 * 1024;
    std::vector<uint8_t> got;
    UW n = 0;
    run_drv([&] {
        ASSERT_NO_FATAL_FAILURE(mount_d());
        PF_FILE *f = pf_fopen("d:\\BIG.BIN", "r");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(pf_fseek(f, from, PF_SEEK_SET), 0);
        UB *b = window_buf(0x80000u);   // DRAM, aligned, inside one window: from byte 412 on unaligned
        n = pf_fread(b, 1, len, f);
        got.assign(b, b + len);
        pf_fclose(f);
        EXPECT_EQ(pf_unmount('D', 0), 0);
    });
    EXPECT_EQ(n, len);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + from));
}

}  // namespace
