// Firmware programming from a file made by mkfw on the card (D:) into sector-media partitions
// (a medium in memory): the checks that stop a run before anything is written, the programming
// and read-back, the partition and meta tables, the NVD backup and restore, the hot reboot.
#include "card_fixture.h"
#include "sm_fixture.h"

#include "core/print.h"
#include "fw_file.h"
#include "host/hal_board.h"
#include "soc/wdt.h"
#include "storage/fwprog.h"
#include "storage/nvd.h"
#include "arch/hal.h"

namespace {

using mkfw::bytes;

bytes data_of(UW n, UB seed)
{
    bytes v(n);
    for (UW i = 0; i < n; i++) v[i] = UB(i * 31 + seed + (i >> 8));
    return v;
}

// A firmware file with a dsp and a rom image.
bytes firmware(const std::string &model = "ZQ4", const bytes &dsp = data_of(20000, 1), const bytes &rom = data_of(3000, 2))
{
    bytes a, b, fw;
    EXPECT_EQ(mkfw::make_image(dsp, {0x10002, 0x7ea0c15, 0xc3000000, 0}, a), "");
    EXPECT_EQ(mkfw::make_image(rom, {0x10000, 0x7ea0c15, 0, 1}, b), "");
    EXPECT_EQ(mkfw::build({{"dsp", a}, {"rom", b}}, {model, "osd=8bit console=ttyS0"}, fw), "");
    return fw;
}

class FwProg : public cardtest::Card {
protected:
    std::string img;
    std::string text;

    void SetUp() override
    {
        cardtest::Card::SetUp();
        img = pc_card("card.img", 64, "-F 32");
        smtest::format();
    }
    // body runs with the file on D: as "d:\fw.bin" and the sector medium attached.
    void run_fw(const bytes &fw, std::function<void()> body)
    {
        static bytes file;
        static std::function<void()> b;
        file = fw;
        b = std::move(body);
        run_card(img, [this] {
            ASSERT_EQ(smtest::attach(), 0);
            ff_file *f = ff_fopen("d:\\fw.bin", "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ff_fwrite(file.data(), 1, UW(file.size()), f), UW(file.size()));
            ASSERT_EQ(ff_fclose(f), 0);
            b();
            log_flush();
            text = console->take_output();
        });
    }
    bool said(const std::string &s) const { return text.find(s) != std::string::npos; }
    int times(const std::string &s) const
    {
        int n = 0;
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + s.size())) n++;
        return n;
    }
};

bytes sm_part(int id, UW n) { return {smtest::part_bytes(id), smtest::part_bytes(id) + n}; }

TEST_F(FwProg, ProgramsImagesTablesAndKeepsTheNvdObjects)
{
    const bytes pref = data_of(512, 7), calib = data_of(1300, 8);
    static std::vector<UW> progress;
    run_fw(firmware(), [&] {
        ASSERT_EQ(nvd_save(0, 0, pref.data(), 512), 0);
        ASSERT_EQ(nvd_save(1, 3, calib.data(), 1300), 0);
        ASSERT_EQ(flprog_program_file("d:\\fw.bin", 0, [](UW p, void *) { progress.push_back(p); }, nullptr), 0);
        EXPECT_EQ(sm_part(PART_DSP, 20000), data_of(20000, 1));
        EXPECT_EQ(sm_part(PART_ROM, 3000), data_of(3000, 2));
        static UB ptb[PTB_SIZE], meta[META_SIZE];
        ASSERT_EQ(flprog_get_ptb(ptb), 0);
        ptb_table t;
        ptb_parse(ptb, &t);
        EXPECT_EQ(t.part[PART_DSP].img_len, 20000u);
        EXPECT_EQ(t.part[PART_DSP].ver_num, 0x10002u);
        EXPECT_EQ(t.part[PART_DSP].mem_addr, 0xc3000000u);
        EXPECT_EQ(t.part[PART_ROM].flag, 1u);
        EXPECT_EQ(t.part[PART_ROM].magic, PTB_MAGIC);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), 0);
        EXPECT_EQ(sm_fw_part_check(PART_PRI), -2);
        EXPECT_STREQ(t.env.cmdline, "osd=8bit console=ttyS0");
        ASSERT_EQ(flprog_get_meta(meta), 0);
        EXPECT_TRUE(meta_crc_ok(meta));
        // the stores' objects are back and the backups are gone
        EXPECT_EQ(nvd_deinit(0), 0);
        EXPECT_EQ(nvd_deinit(1), 0);
        bytes b1(512), b2(1300);
        EXPECT_EQ(nvd_load(0, 0, b1.data(), 512), 0);
        EXPECT_EQ(nvd_load(1, 3, b2.data(), 1300), 0);
        EXPECT_EQ(b1, pref);
        EXPECT_EQ(b2, calib);
        ff_stat st;
        EXPECT_NE(ff_fstat("d:\\nvd_0.bin", &st), 0);
        EXPECT_NE(ff_fstat("d:\\nvd_1.bin", &st), 0);
    });
    EXPECT_TRUE(said("Start firmware CRC check..."));
    EXPECT_TRUE(said("program dsp to SDMMC ..."));
    EXPECT_TRUE(said("nvd-pref restore success"));
    EXPECT_TRUE(said("Program to dsp success"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
}

// Files that must be refused before anything is written.
TEST_F(FwProg, BadFilesStopBeforeAnythingIsWritten)
{
    bytes good = firmware();
    fw_header h;
    ASSERT_EQ(fw_header_parse(good.data(), &h), 0);
    const UW dsp = h.begin[PART_DSP];
    struct bad {
        const char *why;
        bytes file;
        UW mode;
        const char *says;
    };
    std::vector<bad> cases;
    bytes f = good;
    fwrec_put_u32(&f[dsp + 4], 0);   // version 0 in dsp
    cases.push_back({"version 0", f, 0, "invalid version number"});
    f = good;
    fwrec_put_u32(&f[128 + 4 * PART_DSP], dsp + 100);   // a 100-byte image
    cases.push_back({"100 bytes", f, 0, "dsp code is not correct!"});
    cases.push_back({"other model", firmware("ZQ5"), 0, "firmware model name doesn't match!"});
    f = good;
    f.resize(f.size() - 10);   // the last image runs past the end of the file
    cases.push_back({"truncated", f, 0, "invalid length"});
    f = good;
    f[dsp + 256 + 5000] ^= 1;
    cases.push_back({"crc", f, 0, "invalid CRC32 code"});
    f = good;
    memset(&f[548], 'x', 1024);   // command line without its end
    cases.push_back({"cmdline", f, 0, "firmware header is illegal!"});
    f = good;
    fwrec_put_u32(&f[256], 0);
    cases.push_back({"no layout", f, 0, "no partition info in firmware!"});
    f = good;
    fwrec_put_u32(&f[4 * PART_DSP], h.begin[PART_ROM]);   // dsp starting inside rom
    cases.push_back({"offsets going back", f, 0, "firmware header is illegal!"});
    f = good;
    fwrec_put_u32(&f[128 + 4 * PART_DSP], 0x10000001u);
    cases.push_back({"offset past 256 MB", f, 0, "firmware header is illegal!"});
    for (const bad &c : cases) {
        SCOPED_TRACE(c.why);
        text.clear();
        smtest::format();
        run_fw(c.file, [&] {
            nvd_get_obj_size(0, 0);   // the stores up on their blank partitions first
            nvd_get_obj_size(1, 0);
            const bytes before = smtest::med().d;
            EXPECT_NE(flprog_program_file("d:\\fw.bin", c.mode, nullptr, nullptr), 0);
            EXPECT_TRUE(smtest::med().d == before);
        });
        EXPECT_EQ(times(c.says), 1) << text;   // the refusal is reported once
        EXPECT_LE(times("failed: ("), 1) << text;
        EXPECT_FALSE(said("program dsp to SDMMC"));
        TearDown();
        SetUp();
    }
}

TEST_F(FwProg, OtherModelTakenWhenTheModeSkipsTheCheck)
{
    run_fw(firmware("ZQ5"), [] {
        EXPECT_EQ(flprog_program_file("d:\\fw.bin", 512, nullptr, nullptr), 0);
        EXPECT_EQ(sm_part(PART_DSP, 20000), data_of(20000, 1));
    });
}

TEST_F(FwProg, ReadBackMismatchFailsTheImageAndTheOthersGoOn)
{
    run_fw(firmware(), [] {
        smtest::med().flip_read_sector = long(sm_get_part_entry(PART_DSP)->ssec) + 33;
        EXPECT_EQ(flprog_program_file("d:\\fw.bin", 0, nullptr, nullptr), -6);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), -2);   // no entry for the failed image
        EXPECT_EQ(sm_fw_part_check(PART_ROM), 0);
    });
    EXPECT_TRUE(said("(data error byte counts 1)"));
    EXPECT_TRUE(said("check failed. <pid 10, sector 32, sectors 8>")) << text;
    EXPECT_TRUE(said("failed: (program image failed)!"));
    EXPECT_TRUE(said("Program to dsp failure"));
    EXPECT_TRUE(said("Program to rom success"));
}

TEST_F(FwProg, BackupsStayWhenARestoreFails)
{
    const bytes pref = data_of(600, 3);
    run_fw(firmware(), [&] {
        ASSERT_EQ(nvd_save(0, 1, pref.data(), 600), 0);
        static flprog_nvd_backup rec;
        ASSERT_EQ(flprog_backup_nvd(&rec, "d:\\fw.bin"), 0);
        EXPECT_EQ(rec.store[0].saved, 1u);
        ASSERT_EQ(nvd_erase(0, 1), 0);
        // the restore cannot write the store: the backups are all that is left
        smtest::med().writes_left = 0;
        EXPECT_NE(flprog_restore_nvd("d:\\fw.bin", &rec), 0);
        smtest::med().writes_left = -1;
        ff_stat st;
        ASSERT_EQ(ff_fstat("d:\\nvd_0.bin", &st), 0);
        EXPECT_EQ(st.size, 2048u + 600);
        // a later restore from the files brings the object back and keeps the files
        ASSERT_EQ(nvd_deinit(0), 0);
        ASSERT_EQ(flprog_restore_from_files("d:\\fw.bin"), 0);
        bytes b(600);
        EXPECT_EQ(nvd_load(0, 1, b.data(), 600), 0);
        EXPECT_EQ(b, pref);
        EXPECT_EQ(ff_fstat("d:\\nvd_0.bin", &st), 0);
    });
}

TEST_F(FwProg, ObjectExportedIntoAFile)
{
    const bytes calib = data_of(1100, 4);
    run_fw(firmware(), [&] {
        ASSERT_EQ(nvd_save(1, 9, calib.data(), 1100), 0);
        ff_file *f = ff_fopen("d:\\obj9.bin", "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(nvd_export(1, 9, 1000, f), -32);
        EXPECT_EQ(nvd_export(1, 9, 1100, f), 0);
        ASSERT_EQ(ff_fclose(f), 0);
        bytes back(1200);
        f = ff_fopen("d:\\obj9.bin", "r");
        back.resize(ff_fread(back.data(), 1, 1200, f));
        ff_fclose(f);
        EXPECT_EQ(back, calib);
    });
}

// Morph reads the whole file before it finds that this board cannot start it; a missing or
// empty file is refused first.
TEST_F(FwProg, MorphReadsTheImageAndRefusesTheHandOver)
{
    run_fw(firmware(), [] {
        ff_file *f = ff_fopen("d:\\empty.bin", "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ff_fclose(f), 0);
        EXPECT_EQ(fw_morph("d:\\fw.bin", 7), -2);
        EXPECT_EQ(fw_morph("d:\\none.bin", 0), -1);
        EXPECT_EQ(fw_morph("d:\\empty.bin", 0), -1);
    });
    EXPECT_TRUE(said("morph failed: this board cannot start an image (argument 0x00000007)!")) << text;
    EXPECT_TRUE(said("morph failed: unable to fstat 'd:\\none.bin'!"));
    EXPECT_TRUE(said("morph failed: 'd:\\empty.bin' is not a valid image!"));
}

// The user bytes of a page's spare: spread over the pieces the ECC leaves free, and compared
// piece by piece.
TEST(FwProgSpare, FillAndCompareByPageSize)
{
    UB src[64], spare[64], other[64];
    for (int i = 0; i < 64; i++) src[i] = UB(0x40 + i);
    struct {
        UW page, spare, free;
        int first_off;   // where the first user byte lands
        int ecc_byte;    // a byte the controller owns (left 0xff)
    } cases[] = {{512, 16, 10, 0, 6}, {2048, 64, 40, 1, 8}};
    for (auto &c : cases) {
        ASSERT_EQ(flprog_fill_oob(src, spare, c.page, c.spare), 0);
        EXPECT_EQ(flprog_oob_free_bytes(c.page), c.free);
        EXPECT_EQ(spare[c.first_off], 0x40);
        EXPECT_EQ(spare[c.ecc_byte], 0xff);
        memcpy(other, spare, sizeof other);
        EXPECT_EQ(flprog_spare_compare(spare, other, c.page), 0);
        other[c.ecc_byte] ^= 1;   // outside the pieces: not a difference
        EXPECT_EQ(flprog_spare_compare(spare, other, c.page), 0);
        other[c.first_off] ^= 1;
        other[c.spare - 1] ^= 1;  // the last byte is in the last piece
        EXPECT_EQ(flprog_spare_compare(spare, other, c.page), 2);
    }
    // the last user byte of a large page: byte 63, the 40th
    ASSERT_EQ(flprog_fill_oob(src, spare, 2048, 64), 0);
    EXPECT_EQ(spare[63], 0x40 + 39);
    EXPECT_EQ(flprog_fill_oob(src, spare, 4096, 128), -1);
    EXPECT_EQ(flprog_spare_compare(spare, other, 4096), -1);
}

TEST(FwProgRecord, BackupRecordIsCheckedAgainstItsFile)
{
    flprog_nvd_store s{};
    strcpy(s.path, "d:\\nvd_0.bin");
    s.objects = 5;
    s.saved = 2;
    s.offset[0] = 2048;
    s.size[0] = 100;
    s.offset[3] = 2148;
    s.size[3] = 50;
    s.total = 150;
    s.largest = 100;
    UB raw[580];
    flprog_backup_pack(&s, raw);
    flprog_nvd_store back;
    ASSERT_EQ(flprog_backup_parse(raw, 0, 2198, &back), 0);
    EXPECT_EQ(back.offset[3], 2148u);
    EXPECT_STREQ(back.path, "d:\\nvd_0.bin");
    struct {
        const char *why;
        void (*spoil)(flprog_nvd_store &);
        UW file_size;
    } cases[] = {
        {"file shorter", [](flprog_nvd_store &) {}, 2197},
        {"file longer", [](flprog_nvd_store &) {}, 2199},
        {"object count", [](flprog_nvd_store &r) { r.objects = 64; }, 2198},
        {"offset outside", [](flprog_nvd_store &r) { r.offset[3] = 0xfffffff0u; }, 2198},
        {"size past the file", [](flprog_nvd_store &r) { r.size[3] = 0xffffff00u; }, 2198},
        {"total", [](flprog_nvd_store &r) { r.total = 10; }, 2198},
        {"saved count", [](flprog_nvd_store &r) { r.saved = 3; }, 2198},
        {"object past the count", [](flprog_nvd_store &r) { r.size[7] = 1; r.offset[7] = 2198; }, 2199},
        {"path unterminated", [](flprog_nvd_store &r) { memset(r.path, 'a', sizeof r.path); }, 2198},
    };
    for (auto &c : cases) {
        flprog_nvd_store bad = s;
        c.spoil(bad);
        flprog_backup_pack(&bad, raw);
        EXPECT_EQ(flprog_backup_parse(raw, 0, c.file_size, &back), -1) << c.why;
    }
}

class HotBoot : public coretest::Core {};

TEST_F(HotBoot, RecordSurvivesAResetThatKeepsDram)
{
    const unsigned resets = soc::chip_resets();
    start([] {
        host_boot::hal_image_place();
        hal_attach();
        fw_hot_reboot(0xc0100000u);
        ADD_FAILURE() << "the chip did not reset";
    });
    run_ms(10);
    // The chip reset ends the run.
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_chip_reset);
    EXPECT_EQ(soc::chip_resets(), resets + 1);   // through the image's chip reset
    coretest::body_done() = true;
    // the board comes up again without a power loss: DRAM keeps the record
    kernel_sim::reset();
    soc::board_shutdown();
    soc::board_config cfg;
    soc::board_init(cfg);
    EXPECT_EQ(readl(HOTBOOT_ADDR), HOTBOOT_MAGIC0);
    EXPECT_EQ(readl(HOTBOOT_ADDR + 4), 0xc0100000u);
    EXPECT_EQ(readl(HOTBOOT_ADDR + 8), 0u);
    EXPECT_EQ(readl(HOTBOOT_ADDR + 12), HOTBOOT_MAGIC1);
}

}  // namespace
