#define _FILE_OFFSET_BITS 64
// The per-slot bindings of the SD block driver: drive L: reaches the card in host 0's second
// slot through card-manager slot 11; and when the camera boots from the sector medium, drive D:
// is the card's stg partition, with its sector 0 at the partition's start and nothing past the
// partition's end reachable.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "host_tools.h"
#include "core/print.h"
#include "fatkit/kit.h"
#include "sd/sdmmc.h"
#include "sdprf/sdprf.h"
#include "soc/sd.h"
#include "storage/scardmgr.h"
#include "storage/smedia.h"
#include "testsupport/temp_dir.h"

namespace {

using hosttools::sh;

constexpr uint64_t MB = 1024 * 1024;
// The stg partition the card's meta table places, in sectors.
constexpr UW STG_START = 40960, STG_SECTORS = 8192;

std::vector<uint8_t> sector_of(UW n, uint8_t tag)
{
    std::vector<uint8_t> v(512);
    for (UW i = 0; i < 512; i++) v[i] = uint8_t(n * 31 + i * 7 + tag);
    return v;
}

class SdprfSlot : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"sdprfslot"};
    std::string dir = tmp.path(), img;

    void SetUp() override
    {
        periphtest::Periph::SetUp();
        img = dir + "/card.img";
        ASSERT_TRUE(soc::sd_make_image(img, 64 * MB));
    }

    std::vector<uint8_t> at(UW sector, UW count = 1)
    {
        std::vector<uint8_t> v(size_t(count) * 512);
        int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, v.data(), v.size(), off_t(sector) * 512), ssize_t(v.size()));
        close(fd);
        return v;
    }
    void put(UW sector, const std::vector<uint8_t> &v)
    {
        int fd = open(img.c_str(), O_RDWR);
        EXPECT_EQ(pwrite(fd, v.data(), v.size(), off_t(sector) * 512), ssize_t(v.size()));
        close(fd);
    }

    // The records of a card the camera boots from: the meta table after the partition table,
    // stg on the sector medium.
    void boot_card()
    {
        meta_table m{};
        m.magic = META_MAGIC;
        m.part[PART_PTB] = {4, 8};
        m.part[PART_STG] = {STG_START, STG_SECTORS};
        m.part_dev[PART_STG] = PART_DEV_SM;
        std::vector<uint8_t> raw(META_SIZE);
        meta_pack(&m, raw.data());
        meta_seal(raw.data());
        put(12, raw);
    }

    std::string log_text()
    {
        log_flush();
        return console->take_output();
    }

    void run_board(std::function<void()> body)
    {
        fatkit::kit_reset();
        start([body] {
            periphtest::board_init();
            ASSERT_EQ(pdm_init_diskmanager(), 0);
            ASSERT_EQ(pf_init_prfile2(), 0);
            body();
        });
        run_ms(60000);
    }
};

UB *dma_buf() { return reinterpret_cast<UB *>(uintptr_t(0xc3300000u)); }

TEST_F(SdprfSlot, DriveLReadsAndWritesTheCardOfSlot11)
{
    for (UW s = 300; s < 304; s++) put(s, sector_of(s, 1));
    ASSERT_EQ(soc::sd_card_insert(img), "");
    std::string log;
    run_board([&] {
        sdmmc_enable_second_slot();
        ASSERT_EQ(sdzelq_init(0), 0);
        sd_host *h = sdzelq_host(0);
        // The board model has one socket, powered by the first slot's line; its card answers
        // as the second slot's card here (this board has no detect pin for that slot).
        h->forced_cd[1] = 1;
        h->ops.power_on(h, &h->card[0]);
        ASSERT_EQ(sdmmc_init_card(h, &h->card[1], 20, 0), 0);
        ASSERT_EQ(sdprf_init(2), 0);
        UB *b = dma_buf();
        ASSERT_EQ(scardmgr_read_sectors(11, b, 300, 4), 0);
        for (UW s = 0; s < 4; s++) EXPECT_EQ(std::memcmp(b + s * 512, sector_of(300 + s, 1).data(), 512), 0) << s;
        for (UW s = 0; s < 2; s++) std::memcpy(b + s * 512, sector_of(500 + s, 2).data(), 512);
        ASSERT_EQ(scardmgr_write_sectors(11, b, 500, 2), 0);
        UW done = 0;
        ASSERT_EQ(sdprf2_pread(2, b, 301, 1, &done), 0);
        EXPECT_EQ(done, 1u);
        EXPECT_EQ(std::memcmp(b, sector_of(301, 1).data(), 512), 0);
        // the binding goes to the second slot's card, not to the card of D: in the first slot
        h->forced_cd[1] = 0;
        log_text();
        EXPECT_EQ(scardmgr_read_sectors(11, b, 300, 1), -1);
        log = log_text();
    });
    EXPECT_EQ(at(500), sector_of(500, 2));
    EXPECT_EQ(at(501), sector_of(501, 2));
    EXPECT_NE(log.find("sd_pread() called when card is absent"), std::string::npos) << log;
}

TEST_F(SdprfSlot, SectorMediaBootMakesDriveDTheStgPartition)
{
    boot_card();
    const auto before = sector_of(STG_START - 1, 3), first = sector_of(STG_START, 4),
               after = sector_of(STG_START + STG_SECTORS, 5);
    put(STG_START - 1, before);
    put(STG_START, first);
    put(STG_START + STG_SECTORS, after);
    ASSERT_EQ(soc::sd_card_insert(img), "");
    std::string log;
    std::vector<int> refused;
    UW done = 9;
    bool sector0 = false;
    PDM_DISK_INFO info{};
    run_board([&] {
        fio_set_boot_device(3);
        ASSERT_EQ(sdzelq_init(0), 0);
        ASSERT_EQ(sm_dev_init(SM_DEV_SD0), 0);
        ASSERT_EQ(sdprf_init(0), 0);
        UB *b = dma_buf();
        ASSERT_EQ(sd_pread(0, b, 0, 1), 0);
        sector0 = std::memcmp(b, first.data(), 512) == 0;
        const auto last = sector_of(STG_SECTORS - 1, 6);
        std::memcpy(b, last.data(), 512);
        ASSERT_EQ(sd_pwrite(0, b, STG_SECTORS - 1, 1), 0);
        ASSERT_EQ(sdprf_fsi_cache_set(0, 1), 0);
        log_text();
        std::memset(b, 0xa5, 2 * 512);
        refused = {sd_pwrite(0, b, STG_SECTORS - 1, 2), sdprf2_pwrite(0, b, STG_SECTORS, 1, &done),
                   sd_erase(0, STG_SECTORS - 4, 5), sd_pread(0, b, STG_SECTORS, 1),
                   sdprf2_pread(0, b, STG_SECTORS - 1, 2, &done), sdprf_fsi_locked_write(0, b, 0xffffffffu, 2)};
        log = log_text();
        ASSERT_EQ(sdprf_disk_info(0, &info), 0);
    });
    EXPECT_TRUE(sector0);
    EXPECT_EQ(at(STG_START + STG_SECTORS - 1), sector_of(STG_SECTORS - 1, 6));
    // nothing written outside the partition
    EXPECT_EQ(at(STG_START + STG_SECTORS), after);
    EXPECT_EQ(at(STG_START - 1), before);
    EXPECT_EQ(refused, std::vector<int>(6, -1));
    EXPECT_EQ(done, 0u);
    size_t n = 0;
    for (size_t p = 0; (p = log.find("Slot 3 of SM partition 17 cross boundary", p)) != std::string::npos; p++) n++;
    EXPECT_EQ(n, 6u) << log;
    EXPECT_EQ(info.total_sectors, STG_SECTORS);
}

// Formatted through the driver in that mode, the volume fills the partition and the sectors
// around it keep their contents.
TEST_F(SdprfSlot, SectorMediaBootFormatsOnlyThePartition)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"fsck.fat"}));
    boot_card();
    const auto before = sector_of(STG_START - 1, 3), after = sector_of(STG_START + STG_SECTORS, 5);
    put(STG_START - 1, before);
    put(STG_START + STG_SECTORS, after);
    ASSERT_EQ(soc::sd_card_insert(img), "");
    INT type = -5;
    run_board([&] {
        fio_set_boot_device(3);
        ASSERT_EQ(sdzelq_init(0), 0);
        ASSERT_EQ(sm_dev_init(SM_DEV_SD0), 0);
        ASSERT_EQ(sdprf_init(0), 0);
        ASSERT_EQ(sdprf_format_drive(0, ""), 0);
        type = sdzelq_host(0)->card[0].fs_type;
    });
    EXPECT_TRUE(type == 1 || type == 4 || type == 6) << type;
    EXPECT_EQ(at(STG_START + STG_SECTORS), after);
    EXPECT_EQ(at(STG_START - 1), before);
    const auto mbr = at(STG_START);
    ASSERT_EQ(mbr[510], 0x55);
    const UW start = UW(mbr[454]) | UW(mbr[455]) << 8 | UW(mbr[456]) << 16 | UW(mbr[457]) << 24;
    const UW size = UW(mbr[458]) | UW(mbr[459]) << 8 | UW(mbr[460]) << 16 | UW(mbr[461]) << 24;
    ASSERT_GT(start, 0u);
    EXPECT_LE(start + size, STG_SECTORS);
    sh("dd if='" + img + "' of='" + dir + "/vol' bs=512 skip=" + std::to_string(STG_START + start) +
       " count=" + std::to_string(size) + " 2>/dev/null");
    int st;
    const std::string out = sh("fsck.fat -n '" + dir + "/vol'", &st);
    EXPECT_EQ(st, 0) << out;
}

}  // namespace
