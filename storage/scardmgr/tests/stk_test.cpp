#define _FILE_OFFSET_BITS 64
// The card task and the storage and file-system start-ups on the card model: a PC-formatted card
// is mounted at start and announced, a removal is announced and drops the volume, a new insert
// mounts again, a card swapped faster than the task runs is mounted afresh, a card that does not
// initialise is announced with type -2, a Linux partition is refused without the kit reading it,
// and every drive A: to M: is attached with only D: on a medium.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "periph_fixture.h"
#include "host_tools.h"
#include "pc_mbr.h"
#include "arch/hal.h"
#include "fatkit/kit.h"
#include "peripheral/gpio.h"
#include "sd/sdmmc.h"
#include "host/hal_board.h"
#include "soc/sd.h"
#include "sdprf/sdprf.h"
#include "storage/mwfio.h"
#include "storage/nand.h"
#include "storage/scardmgr.h"
#include "storage/storage.h"
#include "testsupport/temp_dir.h"
#include <prfile2.h>

namespace {

using hosttools::sh;

// The card's events (A: and Z: come and go with the NAND and ROMFS of the board).
std::vector<std::pair<int, int>> events;
void on_event(int slot, int event)
{
    if (slot == 3) events.push_back({slot, event});
}

// A buffer the SD host's DMA reaches: the OSD region of the test memory map, unused here.
char *dma_buf() { return reinterpret_cast<char *>(uintptr_t(0xc3300000u)); }

class CardTask : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"stk"};
    std::string dir = tmp.path();

    void SetUp() override {
        periphtest::Periph::SetUp();
        events.clear();
        fatkit::kit_reset();
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "fsck.fat"}));
    }

    // A card as a PC formats it: one partition of `type` from sector 2048; FAT32 volumes get a
    // file NAME holding NAME.
    std::string card(const std::string &name, uint8_t type = 0x0c, bool fat = true) {
        const std::string img = dir + "/" + name + ".img";
        int st;
        EXPECT_TRUE(soc::sd_make_image(img, 64ull << 20));
        std::string out;
        if (fat) {
            out = sh("mkfs.fat -F 32 --offset=2048 '" + img + "' " + std::to_string((64 << 10) - 1024), &st);
            EXPECT_EQ(st, 0) << out;
            out = sh("echo -n " + name + " > '" + dir + "/" + name + "' && mcopy -i '" + img + "@@1048576' '" + dir +
                         "/" + name + "' ::" + name,
                     &st);
            EXPECT_EQ(st, 0) << out;
        }
        // the partition table last: mkfs.fat leaves sector 0 alone with --offset
        EXPECT_TRUE(cardtest::write_pc_mbr(img, 2048, (64u << 11) - 2048, uint8_t(type)));
        return img;
    }

    std::vector<uint8_t> sector_of(const std::string &img, uint32_t sector) {
        std::vector<uint8_t> v(512);
        const int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, v.data(), 512, off_t(sector) * 512), 512);
        close(fd);
        return v;
    }

    // Brings storage up as the start-up task does, then runs body.
    void boot(std::function<void()> body) {
        start([body] {
            periphtest::board_init();
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(scardmgr_register_handler(on_event), 0);
            ASSERT_EQ(storage_init(), 0);
            ASSERT_GE(fs_init(), 0);
            dly_tsk(2000);
            body();
        });
        run_ms(400000);
    }
};

std::string read_file(const char *path) {
    PF_FILE *f = pf_fopen(path, "r");
    if (!f) return "(none)";
    char *b = dma_buf();
    std::string s(b, pf_fread(b, 1, 64, f));
    pf_fclose(f);
    return s;
}

using ev = std::vector<std::pair<int, int>>;

TEST_F(CardTask, MountedAtStartGoneOnRemovalAndMountedAgainOnInsert) {
    const std::string img = card("FIRST");
    ASSERT_EQ(soc::sd_card_insert(img), "");
    std::string at_start, after_eject, after_insert;
    ev ev_start, ev_eject;
    int write_after_eject = -1;
    boot([&] {
        ev_start = events;
        at_start = read_file("d:\\FIRST");
        PF_FILE *f = pf_fopen("d:\\KEPT", "w");
        ASSERT_NE(f, nullptr);
        soc::sd_card_eject();
        dly_tsk(100);
        ev_eject = events;
        write_after_eject = int(pf_fwrite("x", 1, 1, f));
        pf_fclose(f);
        after_eject = read_file("d:\\FIRST");
        soc::sd_card_insert(img);
        dly_tsk(3000);
        after_insert = read_file("d:\\FIRST");
    });
    // the card is announced free (64 MB) and ready; the removal once; the insert again
    EXPECT_EQ(ev_start, (ev{{3, 30}, {3, 1}}));
    EXPECT_EQ(at_start, "FIRST");
    EXPECT_EQ(ev_eject, (ev{{3, 30}, {3, 1}, {3, 2}}));
    EXPECT_EQ(write_after_eject, 0);
    EXPECT_EQ(after_eject, "(none)");
    EXPECT_EQ(after_insert, "FIRST");
    EXPECT_EQ(events, (ev{{3, 30}, {3, 1}, {3, 2}, {3, 30}, {3, 1}}));
}

TEST_F(CardTask, ACardSwappedBeforeTheTaskRunsIsMountedAfresh) {
    const std::string a = card("FIRST"), b = card("SECOND");
    ASSERT_EQ(soc::sd_card_insert(a), "");
    std::string first, second, old_name;
    boot([&] {
        first = read_file("d:\\FIRST");
        // out and in again while this task keeps the processor: the card task sees only the end
        soc::sd_card_eject();
        soc::sd_card_insert(b);
        dly_tsk(3000);
        second = read_file("d:\\SECOND");
        old_name = read_file("d:\\FIRST");
    });
    EXPECT_EQ(first, "FIRST");
    EXPECT_EQ(second, "SECOND");
    EXPECT_EQ(old_name, "(none)");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(3, 1));
}

TEST_F(CardTask, ACardThatDoesNotInitialiseIsAnnouncedWithTypeMinus2) {
    ASSERT_EQ(soc::sd_card_insert(card("FIRST")), "");
    soc::sd_card_faults().never_ready = true;
    INT type = 0;
    boot([&] {
        dly_tsk(300000);
        scardmgr_status st;
        ASSERT_EQ(scardmgr_get_status(3, &st), 0);
        type = st.fs_type;
    });
    EXPECT_EQ(events, (ev{{3, 1}})) << console->take_output();
    EXPECT_EQ(type, -2);
}

TEST_F(CardTask, ALinuxPartitionIsRefusedWithoutTheKitReadingIt) {
    ASSERT_EQ(soc::sd_card_insert(card("LINUX", 0x83, false)), "");
    int mount = 0;
    uint64_t reads = 99;
    boot([&] {
        const uint64_t before = soc::sd_card_stats().blocks_read;
        mount = scardmgr_mount(3);
        reads = soc::sd_card_stats().blocks_read - before;
    });
    EXPECT_EQ(events, (ev{{3, 1}}));
    EXPECT_EQ(mount, -1);
    EXPECT_LE(reads, 2u);   // the format check's partition table and first sector; no mount
}

TEST_F(CardTask, AllThirteenDrivesAreAttachedAndOnlyTheCardHasAMedium) {
    ASSERT_EQ(soc::sd_card_insert(card("FIRST")), "");
    std::string refused;
    boot([&] {
        for (char d = 'A'; d <= 'M'; d++) {
            if (d == 'D') continue;
            const char path[] = {d, ':', '\\', 'X', 0};
            // attached (an unknown letter would say "no such drive"), but without a medium
            if (pf_fopen(path, "w") != nullptr || pf_errnum() != PF_ERR_NOTMOUNT) refused += d;
        }
        const char extra[] = "N:\\X";
        if (pf_fopen(extra, "w") == nullptr && pf_errnum() == PF_ERR_NOTMOUNT) refused += 'N';
    });
    EXPECT_EQ(refused, "");
}

// The kit rewrites the FS-info sector after almost every allocation: with the cache on, 99 of
// 100 writes stay in memory, the 100th reaches the card, and the flusher writes what is held a
// second after the last write; a clean unmount leaves a free count that fsck.fat agrees with.
TEST_F(CardTask, FsInfoWritesAreHeldUntilThe100thOrTheFlusher) {
    const std::string img = card("FIRST");
    ASSERT_EQ(soc::sd_card_insert(img), "");
    constexpr uint32_t FSI = 2048 + 1;
    const std::vector<uint8_t> before = sector_of(img, FSI);
    std::vector<uint8_t> after99, after100, held, flushed;
    std::vector<uint8_t> a(512, 0xa5), b(512, 0x5a);
    boot([&] {
        ASSERT_EQ(flusher_init(), 0);
        ASSERT_EQ(fsi_cache_set(3, 2), 0);
        UW done = 0;
        for (int i = 0; i < 99; i++) ASSERT_EQ(sdprf2_pwrite(0, a.data(), FSI, 1, &done), 0);
        after99 = sector_of(img, FSI);
        ASSERT_EQ(sdprf2_pwrite(0, a.data(), FSI, 1, &done), 0);
        after100 = sector_of(img, FSI);
        ASSERT_EQ(sdprf2_pwrite(0, b.data(), FSI, 1, &done), 0);
        dly_tsk(900);
        held = sector_of(img, FSI);
        dly_tsk(1200);
        flushed = sector_of(img, FSI);
        // a clean unmount after real allocations
        PF_FILE *f = pf_fopen("d:\\BIG", "w");
        ASSERT_NE(f, nullptr);
        char *buf = dma_buf();
        std::memset(buf, 7, 64 * 1024);
        for (int i = 0; i < 16; i++) ASSERT_EQ(pf_fwrite(buf, 1, 64 * 1024, f), 64u * 1024);
        ASSERT_EQ(pf_fclose(f), 0);
        ASSERT_EQ(pf_unmount('d', 0), 0);
    });
    EXPECT_EQ(after99, before);
    EXPECT_EQ(after100, a);
    EXPECT_EQ(held, a);
    EXPECT_EQ(flushed, b);
    sh("dd if='" + img + "' of='" + dir + "/vol' bs=512 skip=2048 2>/dev/null");
    int st;
    const std::string out = sh("fsck.fat -n '" + dir + "/vol'", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out.find("Free cluster"), std::string::npos) << out;
}

// The bus profiler around the card's requests: a request that holds the bus 300 ms is counted
// with its full duration (its low byte, 44, is what the dump shows), and the card's own requests
// are counted while it runs and not after it stops.
TEST_F(CardTask, TheBusProfilerCountsFullDurations) {
    ASSERT_EQ(soc::sd_card_insert(card("FIRST")), "");
    UW sum = 0, count = 0, mn = 0, mx = 0, later = 0;
    UB last = 0;
    int refused = 0;
    boot([&] {
        ASSERT_EQ(iop_start("d"), 0);
        sdmmc_card *c = &sdmmc_get_slot(0)->card[0];
        ASSERT_NE(c->pre_hook, nullptr);
        c->pre_hook(c, nullptr);
        dly_tsk(300);
        c->post_hook(c, nullptr);
        ASSERT_EQ(iop_get("d", &sum, &count, &mn, &mx, &last), 0);
        EXPECT_EQ(read_file("d:\\FIRST"), "FIRST");
        iop_get("d", nullptr, &later, nullptr, nullptr, nullptr);
        ASSERT_EQ(iop_stop("d"), 0);
        EXPECT_EQ(c->pre_hook, nullptr);
        refused = iop_start("x");
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(sum, 300u);
    EXPECT_EQ(mn, 300u);
    EXPECT_EQ(mx, 300u);
    EXPECT_EQ(last, 44);
    EXPECT_GT(later, count);
    EXPECT_EQ(refused, 1);
}

// A blank card formatted through the SD block driver carries a volume the kit mounts and
// fsck.fat accepts, in the partition its new table names.
TEST_F(CardTask, ABlankCardFormattedByTheDriverMountsAndPassesFsck) {
    const std::string img = card("BLANK", 0x0c, false);
    ASSERT_EQ(soc::sd_card_insert(img), "");
    int fmt = -9, mount = -9, protected_fmt = 0;
    boot([&] {
        fmt = sdprf_format_drive(0, "");
        mount = scardmgr_mount(3);
        PF_FILE *f = pf_fopen("d:\\NEW.TXT", "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(pf_fwrite("fresh", 1, 5, f), 5u);
        EXPECT_EQ(pf_fclose(f), 0);
        EXPECT_EQ(pf_unmount('d', 0), 0);
        soc::sd_card_protect(true);
        protected_fmt = sdprf_format(0, nullptr, "");
    });
    EXPECT_EQ(fmt, 0);
    EXPECT_EQ(mount, 0);
    EXPECT_EQ(protected_fmt, -1);
    const std::vector<uint8_t> mbr = sector_of(img, 0);
    const uint32_t start = mbr[454] | mbr[455] << 8 | mbr[456] << 16 | uint32_t(mbr[457]) << 24;
    sh("dd if='" + img + "' of='" + dir + "/vol' bs=512 skip=" + std::to_string(start) + " 2>/dev/null");
    int st;
    const std::string out = sh("fsck.fat -n '" + dir + "/vol'", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(sh("MTOOLS_SKIP_CHECK=1 mtype -i '" + dir + "/vol' ::NEW.TXT"), "fresh");
}

}  // namespace
