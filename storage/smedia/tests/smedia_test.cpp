// The sector-media device over a medium in memory: partition bounds, the meta table's placing,
// firmware entries and the partition table's clean-up on write.
#include "sm_fixture.h"

#include "core/util.h"
#include "storage/romfs.h"

namespace {

class Sm : public smtest::SmTest {};

TEST_F(Sm, PartitionsComeFromTheMetaTable)
{
    smtest::format();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        EXPECT_TRUE(sm_is_initialized());
        EXPECT_EQ(sm_get_part_entry(PART_PTB)->ssec, 4u);
        EXPECT_EQ(sm_get_part_sectors(PART_PTB), 512u);
        EXPECT_EQ(sm_get_part_sectors(PART_BST), 4u);
        EXPECT_EQ(sm_get_part_sectors(PART_PRF), 64u);
        EXPECT_EQ(sm_get_part_sectors(PART_SEC), 0u);
        EXPECT_EQ(sm_get_part_entry(20), nullptr);
        EXPECT_EQ(sm_get_total_sectors(SM_DEV_SD0), 2048u);
        EXPECT_EQ(g_part_dev[PART_CAL], UW(PART_DEV_SM));
    });
    run_ms(100);
}

TEST_F(Sm, LastSectorReadsAndOneMoreFails)
{
    smtest::format();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        static UB buf[2 * 512];
        const UW n = sm_get_part_sectors(PART_PRF);
        memset(buf, 0x3c, 512);
        ASSERT_EQ(sm_part_write(PART_PRF, buf, n - 1, 1), 0);
        EXPECT_EQ(smtest::part_bytes(PART_PRF)[(n - 1) * 512], 0x3c);
        EXPECT_EQ(smtest::part_bytes(PART_CAL)[0], 0);   // the next partition is untouched
        EXPECT_EQ(sm_part_read(PART_PRF, buf, n - 1, 1), 0);
        EXPECT_EQ(sm_part_read(PART_PRF, buf, n - 1, 2), -1);
        EXPECT_EQ(sm_part_write(PART_PRF, buf, n, 1), -1);
        EXPECT_EQ(sm_part_read(PART_PRF, buf, 0xffffffffu, 2), -1);   // no wrap past 32 bits
        EXPECT_EQ(sm_part_read(PART_SEC, buf, 0, 1), -1);             // absent partition
    });
    run_ms(100);
}

TEST_F(Sm, MediumWithoutMetaIsRefused)
{
    smtest::format();
    smtest::med().d[(12 * 512) + 5] ^= 1;   // meta CRC no longer matches
    start([this] {
        EXPECT_EQ(smtest::attach(), -1);
        EXPECT_FALSE(sm_is_initialized());
        static UB ptb[PTB_SIZE];
        EXPECT_EQ(flprog_get_ptb(ptb), -1);
        EXPECT_TRUE(logged_has("Secotr-Media get_meta fail"));
    });
    run_ms(100);
}

TEST_F(Sm, FirmwareEntryChecks)
{
    smtest::format();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        static UB raw[PTB_SIZE];
        ASSERT_EQ(flprog_get_ptb(raw), 0);
        ptb_table t;
        ptb_parse(raw, &t);
        t.part[PART_DSP] = {0, 1, 1, 10, 0, 0, PTB_MAGIC};            // CRC word 0: no image
        t.part[PART_ROM] = {0x1234, 1, 1, 10, 0, PTB_ENTRY_FLAG_INVALID, PTB_MAGIC};
        t.part[PART_PRI] = {0x1234, 1, 1, 10, 0, 0, PTB_MAGIC};
        t.part[PART_BLD] = {0xffffffffu, 1, 1, 10, 0, 0, PTB_MAGIC};
        ptb_pack(&t, raw);
        ASSERT_EQ(flprog_set_ptb(raw), 0);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), -2);
        EXPECT_EQ(sm_fw_part_check(PART_BLD), -2);
        EXPECT_EQ(sm_fw_part_check(PART_ROM), -4);
        EXPECT_EQ(sm_fw_part_check(PART_PRI), 0);
        EXPECT_EQ(sm_fw_part_check(PART_RAW), -1);
        // the written table was cleaned up: every firmware entry has its magic, the
        // environment its defaults
        ASSERT_EQ(flprog_get_ptb(raw), 0);
        EXPECT_EQ(fwrec_get_u32(raw + PART_SWP * PTB_ENTRY_SIZE + 24), PTB_MAGIC);
        EXPECT_EQ(fwrec_get_u32(raw + 2186), PTB_MAGIC);
        EXPECT_STREQ(reinterpret_cast<char *>(raw + 930), DEFAULT_CMDLINE);
    });
    run_ms(100);
}

TEST_F(Sm, FirmwarePartitionReadAtAnyOffset)
{
    smtest::format();
    uint8_t *dsp = nullptr;
    start([&] {
        ASSERT_EQ(smtest::attach(), 0);
        dsp = smtest::part_bytes(PART_DSP);
        for (UW i = 0; i < 4096; i++) dsp[i] = UB(i * 7 + (i >> 9));
        static UB buf[3000];
        struct { UW off, size; } cases[] = {{0, 512}, {1, 10}, {500, 1100}, {1024, 2048}, {511, 2}};
        for (auto &c : cases) {
            memset(buf, 0, sizeof buf);
            ASSERT_EQ(sm_fw_part_read(PART_DSP, c.off, buf, c.size), int(c.size)) << c.off;
            EXPECT_EQ(memcmp(buf, dsp + c.off, c.size), 0) << c.off;
        }
        EXPECT_EQ(sm_fw_part_read(PART_DSP, 128 * 512 - 1, buf, 2), -1);
        EXPECT_EQ(sm_fw_part_offset(PART_DSP), sm_get_part_entry(PART_DSP)->ssec * 512);
    });
    run_ms(100);
}

TEST_F(Sm, EraseZeroesOnlyThePartition)
{
    smtest::format();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        memset(smtest::part_bytes(PART_RAW), 0xa5, 65 * 512);   // raw and the first sector after it
        ASSERT_EQ(sm_part_erase(PART_RAW, 0), 0);
        for (UW i = 0; i < 64 * 512; i++) ASSERT_EQ(smtest::part_bytes(PART_RAW)[i], 0) << i;
        EXPECT_EQ(smtest::part_bytes(PART_RAW)[64 * 512], 0xa5);
    });
    run_ms(100);
}

// The suspension is an owner-counted lock: the owner suspends again and goes on accessing the
// partitions, another task's suspension is refused and its accesses wait until the owner
// resumes as often as it suspended.
TEST_F(Sm, SuspensionRefusesASecondTaskAndHoldsItsAccessesBack)
{
    smtest::format();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        ID me = 0;
        get_tid(&me);
        ASSERT_EQ(sm_svc_suspend(me), 0);
        ASSERT_EQ(sm_svc_suspend(me), 0);   // again by the same task
        static UB buf[512], obuf[512];
        EXPECT_EQ(sm_part_read(PART_PRF, buf, 0, 1), 0);
        int other = 1, rd = 1, wr = 1;
        spawn(5, [&] {
            other = sm_svc_suspend(2);
            rd = sm_part_read(PART_PRF, obuf, 0, 1);
            wr = sm_part_write(PART_PRF, obuf, 1, 1);
        });
        dly_tsk(10);
        EXPECT_EQ(other, -1);
        EXPECT_EQ(rd, 1) << "the other task's read waits for the suspension";
        EXPECT_EQ(sm_svc_resume(me), 0);
        dly_tsk(10);
        EXPECT_EQ(rd, 1) << "still suspended once";
        EXPECT_EQ(sm_svc_resume(me), 0);
        dly_tsk(10);
        EXPECT_EQ(rd, 0);
        EXPECT_EQ(wr, 0);
        EXPECT_EQ(sm_svc_resume(me), -1);
        EXPECT_TRUE(logged_has("sm_svc_suspend failed: service has been suspended for")) << logged;
    });
    run_ms(100);
}

}  // namespace

namespace {

// A ROMFS image of one file: the header, its entry at 0x800, the data from 0x1000.
std::vector<UB> one_file_romfs(const char *name, const std::vector<UB> &data)
{
    std::vector<UB> img(0x1000 + data.size(), 0xff);
    fwrec_put_u32(&img[0], 1);
    fwrec_put_u32(&img[4], ROMFS_MAGIC);
    UB *e = &img[ROMFS_TABLE_OFFSET];
    std::memset(e, 0, ROMFS_NAME_SIZE);
    std::strcpy(reinterpret_cast<char *>(e), name);
    fwrec_put_u32(e + ROMFS_NAME_SIZE, 0x1000);
    fwrec_put_u32(e + ROMFS_NAME_SIZE + 4, UW(data.size()));
    fwrec_put_u32(e + ROMFS_NAME_SIZE + 8, ROMFS_ENTRY_MAGIC);
    std::memcpy(&img[0x1000], data.data(), data.size());
    return img;
}

}  // namespace

// On a sector-media boot the ROMFS reader takes the rom partition once its entry holds an image.
TEST_F(Sm, RomPartitionWithAnImageIsHandedToTheRomfsReader)
{
    smtest::format();
    std::vector<UB> data(3000);
    for (size_t i = 0; i < data.size(); i++) data[i] = UB(i * 11 + (i >> 8));
    const std::vector<UB> img = one_file_romfs("gui/logo.bin", data);
    std::vector<int> r;
    static UB got[3000];
    start([&, this] {
        ASSERT_EQ(smtest::attach(), 0);
        std::memcpy(smtest::part_bytes(PART_ROM), img.data(), img.size());
        r.push_back(romfs_attach_rom_partition());   // no entry yet
        r.push_back(logged_has("ROMFS: no image in the rom partition (-1)"));
        static UB raw[PTB_SIZE];
        ASSERT_EQ(flprog_get_ptb(raw), 0);
        ptb_table t;
        ptb_parse(raw, &t);
        t.part[PART_ROM] = {crc32_calc(img.data(), UW(img.size())), 0x10000, 0x7ea0101, UW(img.size()), 0, 0, PTB_MAGIC};
        ptb_pack(&t, raw);
        ASSERT_EQ(flprog_set_ptb(raw), 0);
        r.push_back(romfs_attach_rom_partition());
        r.push_back(romfs_get_file_size("gui/logo.bin"));
        r.push_back(romfs_read_file("gui/logo.bin", got + 1, 2000, 999));
    });
    run_ms(100);
    EXPECT_EQ(r, (std::vector<int>{-1, 1, 0, 3000, 2000}));
    EXPECT_EQ(std::memcmp(got + 1, data.data() + 999, 2000), 0);
}
