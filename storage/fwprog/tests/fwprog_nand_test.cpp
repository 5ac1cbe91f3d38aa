// Firmware programming from a file made by mkfw on the card (D:) into a NAND chip the camera
// boots from (128 KB blocks, 1024 of them): failing blocks marked and replaced, the partition
// and meta tables after the run, the media-partition layout check, and the stores moved with
// their partitions.
#include <unistd.h>

#include "host_tools.h"

#include "card_fixture.h"
#include "nand_fixture.h"

#include "core/heap.h"
#include "core/print.h"
#include "fw_file.h"
#include "soc/nand.h"
#include "storage/fwprog.h"
#include "storage/nand.h"
#include "storage/nftl.h"
#include "storage/nvd.h"
#include "storage/smedia.h"

#include "../fw_nand.h"

namespace {

using mkfw::bytes;

constexpr UW BLOCK = 64 * 2048;

bytes data_of(UW n, UB seed)
{
    bytes v(n);
    for (UW i = 0; i < n; i++) v[i] = UB(i * 29 + seed + (i >> 9));
    return v;
}

bytes firmware(const bytes &dsp, const bytes &rom = data_of(5000, 2))
{
    bytes a, b, fw;
    EXPECT_EQ(mkfw::make_image(dsp, {0x10003, 0x7ea0c15, 0xc3000000, 0}, a), "");
    EXPECT_EQ(mkfw::make_image(rom, {0x10000, 0x7ea0c15, 0, 1}, b), "");
    EXPECT_EQ(mkfw::build({{"dsp", a}, {"rom", b}}, {"ZQ4", "osd=8bit console=ttyS0"}, fw), "");
    return fw;
}

// The layout the build's sizes give on this chip without bad blocks: bst 0, ptb 1-2, bld 3-6,
// hal 7-8, pri 9-80, rom 81-200, dsp 201-236, raw 237-308, stg 309-1005, prf 1006-1012,
// cal 1013-1021, and the bad-block table's two blocks at the end.
struct place {
    int id;
    UW sblk, nblk;
};
constexpr place LAYOUT[] = {{PART_BST, 0, 1}, {PART_PTB, 1, 2}, {PART_BLD, 3, 4}, {PART_HAL, 7, 2},
                            {PART_PRI, 9, 72}, {PART_ROM, 81, 120}, {PART_DSP, 201, 36}, {PART_RAW, 237, 72},
                            {PART_STG, 309, 697}, {PART_PRF, 1006, 7}, {PART_CAL, 1013, 9}};

UB *dram(UW size)
{
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, 32, 1), 0);
    return static_cast<UB *>(a);
}

class FwNand : public cardtest::Card {
protected:
    std::string card, chip;
    std::string text;
    soc::nand_geometry g;
    bool own_records = true;   // false: the chip came with its records (mknand)

    void SetUp() override
    {
        cardtest::Card::SetUp();
        card = pc_card("card.img", 64, "-F 32");
        chip = path("nand.img");
        g.id = 0xadf1801d, g.page = 2048, g.spare = 64, g.ppb = 64, g.blocks = 1024;
    }
    void make_chip(const std::vector<uint32_t> &bad)
    {
        ASSERT_TRUE(soc::nand_make_image(chip, g, bad));
        ASSERT_EQ(soc::nand_attach(chip), "");
    }
    // The meta table and partition table the flash programmer left, with `moves` in place of
    // the places of LAYOUT.
    static void write_records(const std::vector<place> &moves)
    {
        meta_table m{};
        m.magic = META_MAGIC;
        strcpy(m.model_name, "ZQ4");
        for (int i = 0; i < PART_MAX; i++) m.part_dev[i] = PART_DEV_NAND;
        for (const place &p : LAYOUT) m.part[p.id] = {p.sblk, p.nblk, {}};
        for (const place &p : moves) m.part[p.id] = {p.sblk, p.nblk, {}};
        UB *meta = dram(META_SIZE), *ptb = dram(PTB_SIZE);
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        ASSERT_NO_FATAL_FAILURE(nandtest::write_blank_ptb(ptb));
    }
    // In run_fw's body: the header of d:\fw.bin, and the meta table as the programmer reads it
    // back from the chip.
    static void file_header(fw_header *h)
    {
        static UB raw[FW_HEADER_SIZE];
        ff_file *f = ff_fopen("d:\\fw.bin", "r");
        ASSERT_EQ(ff_fread(raw, 1, FW_HEADER_SIZE, f), UW(FW_HEADER_SIZE));
        ff_fclose(f);
        ASSERT_EQ(fw_header_parse(raw, h), 0);
    }
    static void chip_meta(meta_table *m)
    {
        static UB meta[META_SIZE];
        ASSERT_EQ(flprog_get_meta(meta), 0);
        meta_parse(meta, m);
    }
    // body runs with the chip up (the camera booting from it), the records written and the
    // file on D: as "d:\fw.bin".
    void run_fw(const bytes &fw, std::function<void()> body, const std::vector<place> &moves = {})
    {
        static bytes file;
        static std::function<void()> b;
        static std::vector<place> mv;
        static bool records;
        records = own_records;
        file = fw;
        b = std::move(body);
        mv = moves;
        run_card(card, [this] {
            ff_file *f = ff_fopen("d:\\fw.bin", "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ff_fwrite(file.data(), 1, UW(file.size()), f), UW(file.size()));
            ASSERT_EQ(ff_fclose(f), 0);
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            if (records) { ASSERT_NO_FATAL_FAILURE(write_records(mv)); }
            nftl_layout_check(nand_get_dev(), 237);   // as the next start-up would find them
            b();
            log_flush();
            text = console->take_output();
        });
    }
    bool said(const std::string &s) const { return text.find(s) != std::string::npos; }
};

bytes part_read(int id, UW n)
{
    UB *buf = dram(n);
    EXPECT_EQ(sm_fw_part_read(id, 0, buf, n), int(n));
    return {buf, buf + n};
}

TEST_F(FwNand, FailingBlocksAreMarkedAndTheImageGoesOn)
{
    // dsp's blocks 201..: 202 will not erase, 204 will not program, 206 is factory-bad
    ASSERT_NO_FATAL_FAILURE(make_chip({206}));
    soc::nand_chip_faults().erase_fail_blocks.insert(202);
    soc::nand_chip_faults().program_fail_blocks.insert(204);
    const bytes dsp = data_of(4 * BLOCK - 1000, 1);
    run_fw(firmware(dsp), [&] {
        ASSERT_EQ(flprog_program_only("d:\\fw.bin", 0, nullptr, nullptr), 0);
        EXPECT_EQ(nand_bbt_lookup(202), NAND_BLK_LATE_BAD);
        EXPECT_EQ(nand_bbt_lookup(204), NAND_BLK_LATE_BAD);
        EXPECT_EQ(nand_get_ops()->block_status(203), NAND_BLK_GOOD);
        // the image in blocks 201, 203, 205 and 207, read back through the partition read
        EXPECT_TRUE(part_read(PART_DSP, UW(dsp.size())) == dsp);
        EXPECT_TRUE(part_read(PART_ROM, 5000) == data_of(5000, 2));
        UW start = 0, count = 0;
        ASSERT_EQ(flprog_part_range(PART_DSP, &start, &count), 0);
        EXPECT_EQ(start, 201u);
        EXPECT_EQ(count, 37u);   // stretched by the factory-bad block
        // the partition table took the images and the command line, the meta table the layout
        static UB ptb[PTB_SIZE], meta[META_SIZE];
        ASSERT_EQ(flprog_get_ptb(ptb), 0);
        ptb_table t;
        ptb_parse(ptb, &t);
        EXPECT_EQ(t.part[PART_DSP].img_len, UW(dsp.size()));
        EXPECT_EQ(t.part[PART_DSP].ver_num, 0x10003u);
        EXPECT_EQ(t.part[PART_DSP].magic, PTB_MAGIC);
        EXPECT_EQ(t.part[PART_ROM].flag, 1u);
        EXPECT_STREQ(t.env.cmdline, "osd=8bit console=ttyS0");
        EXPECT_EQ(sm_fw_part_check(PART_DSP), 0);
        ASSERT_EQ(flprog_get_meta(meta), 0);
        EXPECT_TRUE(meta_crc_ok(meta));
        meta_table m;
        meta_parse(meta, &m);
        EXPECT_EQ(m.part[PART_DSP].sblk, 201u);
        EXPECT_EQ(m.part[PART_DSP].nblk, 37u);
        EXPECT_STREQ(m.part[PART_DSP].name, "dsp");
        EXPECT_EQ(m.part[PART_ROM].sblk, 81u);
        // erasing a partition blanks its blocks and its entry
        ASSERT_EQ(flprog_erase_partition(PART_ROM), 0);
        EXPECT_EQ(sm_fw_part_check(PART_ROM), -2);
        UB *page = dram(2048);
        ASSERT_EQ(nand_get_ops()->read_pages(81, 0, 1, page, NAND_AREA_MAIN), 0);
        EXPECT_EQ(page[0], 0xff);
        EXPECT_EQ(page[2047], 0xff);
    });
    EXPECT_TRUE(said("program dsp to NAND flash ...")) << text;
    EXPECT_TRUE(said("erase failed. <block 202>"));
    EXPECT_TRUE(said("program failed. <block 204, page 0, pages 64>"));
    EXPECT_TRUE(said("Initial bad block. <block 206>"));
    EXPECT_TRUE(said("Program to dsp success"));
    EXPECT_TRUE(said("Program to rom success"));
}

TEST_F(FwNand, ImageLongerThanItsPartitionFails)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    // every block of rom's 120 fails to program but the last 2: the 3-block image runs out
    for (UW b = 81; b < 199; b++) soc::nand_chip_faults().program_fail_blocks.insert(b);
    run_fw(firmware(data_of(BLOCK, 3), data_of(2 * BLOCK + 7, 4)), [&] {
        EXPECT_EQ(flprog_program_only("d:\\fw.bin", 0, nullptr, nullptr), -6);
        EXPECT_EQ(sm_fw_part_check(PART_ROM), -2);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), 0);
    });
    EXPECT_TRUE(said("Program to rom failure"));
    EXPECT_TRUE(said("Program to dsp success"));
}

// An image larger than its partition's place is refused with the other checks, before the old
// image is erased: the camera keeps the firmware it has.
TEST_F(FwNand, ImageLargerThanItsSlotIsRefusedBeforeWriting)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    const bytes dsp = data_of(BLOCK + 5, 5), rom = data_of(5000, 2);
    run_fw(firmware(dsp, rom), [&] {
        ASSERT_EQ(flprog_program_only("d:\\fw.bin", 0, nullptr, nullptr), 0);
        // dsp's 36 blocks (4608 KB) do not take 36 blocks and a byte
        ff_file *f = ff_fopen("d:\\big.bin", "w");
        const bytes big = firmware(data_of(36 * BLOCK + 1, 6), data_of(7000, 7));
        ASSERT_EQ(ff_fwrite(big.data(), 1, UW(big.size()), f), UW(big.size()));
        ASSERT_EQ(ff_fclose(f), 0);
        EXPECT_EQ(flprog_program_only("d:\\big.bin", 0, nullptr, nullptr), -2);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), 0);
        EXPECT_TRUE(part_read(PART_DSP, UW(dsp.size())) == dsp);
        EXPECT_TRUE(part_read(PART_ROM, UW(rom.size())) == rom);
    });
    EXPECT_TRUE(said("dsp length is bigger than partition")) << text;
    // only the first run wrote dsp
    EXPECT_EQ(text.find("program dsp to NAND flash ..."), text.rfind("program dsp to NAND flash ...")) << text;
}

// The media partitions after the firmware partitions: a layout that fits, and what each
// partition that runs out of room says.
TEST_F(FwNand, MediaLayoutCheck)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    run_fw(firmware(data_of(1000, 5)), [&] {
        fw_header h;
        ASSERT_NO_FATAL_FAILURE(file_header(&h));
        meta_table m;
        ASSERT_NO_FATAL_FAILURE(chip_meta(&m));
        flprog_nand_range out[PART_MAX];
        UW changed = 99;
        ASSERT_EQ(flprog_check_nand_layout(&h, out, &m, &changed), 0);
        EXPECT_EQ(changed, 0u);
        for (const place &p : LAYOUT) {
            EXPECT_EQ(out[p.id].sblk, p.sblk) << g_part_str[p.id];
            EXPECT_EQ(out[p.id].nblk, p.nblk) << g_part_str[p.id];
        }
        struct tight {
            int id;
            UW size;
            const char *says;
        } cases[] = {
            // raw of 100 MB: 800 + 24 blocks from 237, 55 past prf's start at 1006
            {PART_RAW, 100u << 20, "Need 55 more blocks (7208960 bytes) for RAW partition."},
            // cal of 100 MB: 800 + 20 blocks below 1022 start at 202, 35 blocks inside dsp
            {PART_CAL, 100u << 20, "Need 35 more blocks (4587520 bytes) for CAL partition."},
            {PART_PRF, 100u << 20, "Need 44 more blocks (5767168 bytes) for PRF partition."},
            {PART_STG2, 100u << 20, "Need 127 more blocks (16646144 bytes) for STG2 partition."},
        };
        for (const tight &c : cases) {
            fw_header t = h;
            t.size[c.id] = c.size;
            log_flush();
            console->take_output();
            EXPECT_EQ(flprog_check_nand_layout(&t, out, &m, &changed), -1);
            log_flush();
            const std::string o = console->take_output();
            EXPECT_NE(o.find(c.says), std::string::npos) << o;
        }
        // the partitions the flash programmer placed elsewhere are the ones that move
        m.part[PART_PRF].sblk = 1000;
        ASSERT_EQ(flprog_check_nand_layout(&h, out, &m, &changed), 0);
        EXPECT_EQ(changed, 1u << (PART_PRF - PART_RAW));
    });
}

// A layout that leaves the media partitions no room is refused before anything is written.
TEST_F(FwNand, FirmwareLeavingNoRoomIsRefusedBeforeWriting)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    bytes fw = firmware(data_of(1000, 6));
    fwrec_put_u32(&fw[260 + 4 * PART_PRI], 100u << 20);   // pri of 100 MB: raw gets no room
    run_fw(fw, [&] {
        const uint64_t programs = soc::nand_chip_stats().programs;
        EXPECT_NE(flprog_program_only("d:\\fw.bin", 0, nullptr, nullptr), 0);
        EXPECT_EQ(soc::nand_chip_stats().programs, programs);
        UW start = 0, count = 0;
        flprog_part_range(PART_DSP, &start, &count);
        EXPECT_EQ(start, 201u);
    });
    EXPECT_TRUE(said("Need 31 more blocks (4063232 bytes) for RAW partition.")) << text;
    EXPECT_TRUE(said("Wrong NAND partition configuration in firmfl."));
}

// The flash programmer left prf and cal the other way round: the update places them anew, and
// the objects of both stores come back from the backups made before it.
TEST_F(FwNand, StoresMoveWithTheirPartitions)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    const bytes pref = data_of(700, 7), calib = data_of(1500, 8);
    run_fw(firmware(data_of(3000, 9)), [&] {
        ASSERT_EQ(nvd_save(0, 2, pref.data(), UW(pref.size())), 0);
        ASSERT_EQ(nvd_save(1, 40, calib.data(), UW(calib.size())), 0);
        ASSERT_EQ(flprog_program_file("d:\\fw.bin", 0, nullptr, nullptr), 0);
        meta_table m;
        ASSERT_NO_FATAL_FAILURE(chip_meta(&m));
        EXPECT_EQ(m.part[PART_PRF].sblk, 1006u);
        EXPECT_EQ(m.part[PART_CAL].sblk, 1013u);
        EXPECT_EQ(m.part[PART_STG].sblk, 309u);
        ASSERT_EQ(nvd_deinit(0), 0);
        ASSERT_EQ(nvd_deinit(1), 0);
        bytes b0(pref.size()), b1(calib.size());
        EXPECT_EQ(nvd_load(0, 2, b0.data(), UW(b0.size())), 0);
        EXPECT_EQ(nvd_load(1, 40, b1.data(), UW(b1.size())), 0);
        EXPECT_TRUE(b0 == pref);
        EXPECT_TRUE(b1 == calib);
        ff_stat st;
        EXPECT_NE(ff_fstat("d:\\nvd_0.bin", &st), 0);
    }, {{PART_CAL, 1006, 9}, {PART_PRF, 1015, 7}});
    EXPECT_TRUE(said("nftl_prf erase partition!")) << text;
    EXPECT_TRUE(said("nftl_cal erase partition!"));
    EXPECT_FALSE(said("nftl_stg erase partition!"));
    EXPECT_TRUE(said("nvd-pref restore success"));
    EXPECT_TRUE(said("nvd-calib restore success"));
}

}  // namespace

namespace {

// An update refused before its first write leaves the media partitions where they were, even
// where the new firmware would place them elsewhere.
TEST_F(FwNand, RefusedUpdateMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    const bytes pref = data_of(300, 3);
    bytes fw = firmware(data_of(3000, 9));
    fw[fw.size() - 1] ^= 1;   // rom's CRC no longer matches
    run_fw(fw, [&] {
        ASSERT_EQ(nvd_save(0, 1, pref.data(), UW(pref.size())), 0);
        EXPECT_NE(flprog_program_file("d:\\fw.bin", 0, nullptr, nullptr), 0);
        meta_table m;
        ASSERT_NO_FATAL_FAILURE(chip_meta(&m));
        EXPECT_EQ(m.part[PART_CAL].sblk, 1006u);
        EXPECT_EQ(m.part[PART_PRF].sblk, 1015u);
        bytes b(pref.size());
        EXPECT_EQ(nvd_load(0, 1, b.data(), UW(b.size())), 0);
        EXPECT_TRUE(b == pref);
    }, {{PART_CAL, 1006, 9}, {PART_PRF, 1015, 7}});
    EXPECT_TRUE(said("invalid CRC32 code")) << text;
    EXPECT_FALSE(said("erase partition!"));
}

}  // namespace

namespace {

// An image that carries spare data: each page's 64 spare bytes follow its 2048 data bytes; the
// first 40 go to the free pieces of the page's spare.
TEST_F(FwNand, ImageWithSpareDataFillsTheFreePieces)
{
    ASSERT_NO_FATAL_FAILURE(make_chip({}));
    const UW pages = 3;
    bytes raw(pages * (2048 + 64));
    for (UW i = 0; i < raw.size(); i++) raw[i] = UB(i * 7 + 1);
    bytes a, b, fw;
    ASSERT_EQ(mkfw::make_image(raw, {0x10000, 0x7ea0c15, 0, PART_IMAGE_FLAG_SPARE}, a), "");
    ASSERT_EQ(mkfw::make_image(data_of(5000, 2), {0x10000, 0x7ea0c15, 0, 1}, b), "");
    ASSERT_EQ(mkfw::build({{"dsp", a}, {"rom", b}}, {"ZQ4", "osd=8bit"}, fw), "");
    run_fw(fw, [&] {
        ASSERT_EQ(flprog_program_only("d:\\fw.bin", 0, nullptr, nullptr), 0);
        UB *spare = dram(64), *main = dram(2048);
        for (UW p = 0; p < pages; p++) {
            ASSERT_EQ(nand_get_ops()->read_pages(201, p, 1, main, NAND_AREA_MAIN_ECC), 0);
            EXPECT_EQ(memcmp(main, &raw[p * 2112], 2048), 0) << p;
            ASSERT_EQ(nand_get_ops()->read_pages(201, p, 1, spare, NAND_AREA_SPARE), 0);
            UB want[64];
            ASSERT_EQ(flprog_fill_oob(&raw[p * 2112 + 2048], want, 2048, 64), 0);
            EXPECT_EQ(flprog_spare_compare(spare, want, 2048), 0) << p;
        }
    });
    EXPECT_TRUE(said("Program to dsp success")) << text;
}

}  // namespace

namespace {

// A chip laid out by mknand, with bad blocks in dsp, raw, cal and at the end: the places its meta
// table gives are those the programmer computes for a firmware of the build's sizes on that chip,
// so that an update moves nothing, and the translation layer brings up prf and cal.
TEST_F(FwNand, MknandLaysTheChipOutAsTheProgrammerDoes)
{
    const std::string o = hosttools::sh("'" MKNAND_PATH "' --chip hy27uf081g2a --bad 210,250,1015,1022 --records '" + chip + "'");
    ASSERT_EQ(access(chip.c_str(), F_OK), 0) << o;
    ASSERT_EQ(soc::nand_attach(chip), "");
    own_records = false;
    run_fw(firmware(data_of(1000, 5)), [&] {
        fw_header h;
        ASSERT_NO_FATAL_FAILURE(file_header(&h));
        meta_table m;
        ASSERT_NO_FATAL_FAILURE(chip_meta(&m));
        flprog_nand_range fw[PART_MAX], media[PART_MAX];
        ASSERT_EQ(flprog_nand_rebuild(h, fw), 0);
        UW changed = 99;
        ASSERT_EQ(flprog_check_nand_layout(&h, media, &m, &changed), 0);
        EXPECT_EQ(changed, 0u);
        for (int id = 0; id < PART_MAX; id++) {
            const flprog_nand_range want = id < PART_FW_MAX ? fw[id] : media[id];
            EXPECT_EQ(m.part[id].sblk, want.sblk) << g_part_str[id];
            EXPECT_EQ(m.part[id].nblk, want.nblk) << g_part_str[id];
            EXPECT_STREQ(m.part[id].name, g_part_str[id]);
        }
        // the bad blocks stretch dsp and raw, and cal downwards; three blocks kept at the end
        EXPECT_EQ(m.part[PART_DSP].nblk, 37u);
        EXPECT_EQ(m.part[PART_RAW].sblk, 238u);
        EXPECT_EQ(m.part[PART_RAW].nblk, 73u);
        EXPECT_EQ(m.part[PART_CAL].sblk + m.part[PART_CAL].nblk, 1021u);
        EXPECT_EQ(m.part[PART_CAL].nblk, 10u);
        nand_dev *d = nand_get_dev();
        ASSERT_EQ(nftl_layout_check(d, 238), 0);
        EXPECT_EQ(d->layout_error, 0u);
        EXPECT_NE(nftl_layout_get(d, NFTL_PRF, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_NE(nftl_layout_get(d, NFTL_CAL, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_NE(nftl_layout_get(d, NFTL_RAW, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_NE(nftl_layout_get(d, NFTL_STG_PART, NFTL_LY_DATA_BLOCKS), 0u);
    });
}

}  // namespace
