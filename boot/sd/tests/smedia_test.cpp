// The sector-media layer over the SD/MMC driver and the card model: the partition map the
// programmer computes (and its refusal of a map that does not fit), the map read from the meta
// table on the device, byte-range transfers, erase, and the boot parameter record.
#include <string>
#include <vector>

#include "sd_board.h"
#include "storage/fwrec.h"

namespace {

using Smedia = SdBoard;

constexpr uint32_t T = 7744512;   // sectors of the example device
enum : uint32_t { BST = 0, PTB = 1, BLD = 2, PRI = 5, RAW = 15, STG2 = 16, STG = 17, PRF = 18, CAL = 19 };

struct map_case {
    const char *what;
    std::vector<uint32_t> on_device;
    std::vector<std::pair<uint32_t, sm_part>> expect;
};

TEST_F(Smedia, PartitionMapFromTheSizes) {
    const map_case cases[] = {
        {"ptb alone", {}, {{PTB, {0, 512}}, {STG, {8192, 7736320}}, {BST, {0, 0}}, {CAL, {0, 0}}}},
        {"bst too", {BST}, {{BST, {0, 4}}, {PTB, {4, 512}}, {STG, {8192, T - 8192}}}},
        {"prf and cal at the end", {PRF, CAL}, {{CAL, {T - 1024, 1024}}, {PRF, {T - 1536, 512}}, {STG, {8192, T - 1536 - 8192}}}},
        {"only cal: neither placed", {CAL}, {{CAL, {0, 0}}, {PRF, {0, 0}}, {STG, {8192, T - 8192}}}},
        {"raw after ptb", {RAW}, {{RAW, {512, 12288}}, {STG, {16384, T - 16384}}}},
        {"stg2 gets no space", {STG2}, {{STG2, {0, 0}}, {STG, {8192, T - 8192}}}},
        {"bld and pri", {BLD, PRI}, {{PTB, {0, 512}}, {BLD, {512, 1024}}, {PRI, {1536, 18432}}, {STG, {24576, T - 24576}}}},
    };
    for (const map_case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(with_card("sdhc", uint64_t(T) * 512));
        for (uint32_t id : k.on_device) set_part_dev_code(id, SM_DEV_CODE);
        int rc = -9;
        program([&] { rc = sm_dev_init_flprog(SDMMC_SLOT_SD0); });
        ASSERT_EQ(rc, 0) << console_text();
        EXPECT_EQ(sm_is_init(), 1u);
        EXPECT_EQ(sm_get_dev()->total_sectors, T);
        EXPECT_EQ(sm_get_dev()->sector_size, 512u);
        for (const auto &[id, part] : k.expect) {
            EXPECT_EQ(sm_get_part(id)->start, part.start) << "id " << id;
            EXPECT_EQ(sm_get_part(id)->count, part.count) << "id " << id;
        }
    }
}

TEST_F(Smedia, AMapThatDoesNotFitIsRefused) {
    struct small_case {
        const char *what;
        uint32_t sectors;
        std::vector<uint32_t> on_device;
    };
    // 9216 sectors with prf and cal: the space left ends at 7680, below stg's rounded start
    // 8192 (the count would wrap). 8192 sectors: stg would start at the very end.
    const small_case cases[] = {{"rounded start past the end", 9216, {PRF, CAL}},
                                {"rounded start at the end", 8192, {}},
                                {"cursor at the end", 9216, {BLD, PRI, PRF, CAL}}};
    for (const small_case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(with_card("sdsc", uint64_t(k.sectors) * 512));
        for (uint32_t id : k.on_device) set_part_dev_code(id, SM_DEV_CODE);
        int rc = 0;
        program([&] { rc = sm_dev_init_flprog(SDMMC_SLOT_SD0); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(sm_is_init(), 0u);
        EXPECT_EQ(sm_get_part(STG)->count, 0u);
        EXPECT_NE(console_text().find("Secotr-Media initial failure: 3\r\n"), std::string::npos);
    }
}

TEST_F(Smedia, SlotsAndRecordLookups) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024ull << 20));
    int alt = 0, none = 0, negative = 0;
    program([&] {
        alt = sm_dev_init_flprog(SDMMC_SLOT_SD0_ALT);
        none = sm_dev_init(7);
        negative = sm_dev_init(-1);
    });
    EXPECT_EQ(alt, -1);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(negative, -1);
    const std::string out = console_text();
    EXPECT_NE(out.find("Secotr-Media initial failure: 11\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Secotr-Media initial failure: 7\r\n"), std::string::npos);
    EXPECT_EQ(sm_get_part(20), nullptr);
    EXPECT_NE(sm_get_part(19), nullptr);
    EXPECT_EQ(sm_read_data(), -1);
}

TEST_F(Smedia, BootParameterRecord) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", uint64_t(T) * 512));
    set_part_dev_code(BLD, SM_DEV_CODE);
    set_part_dev_code(PRI, SM_DEV_CODE);
    program([&] { ASSERT_EQ(sm_dev_init_flprog(SDMMC_SLOT_SD0), 0); });
    struct param_case {
        int kind, rc;
        uint32_t start, count, load;
    };
    const param_case cases[] = {{SM_BOOTP_BLD, 0, 512, 1024, 0xc0000000u},
                                {SM_BOOTP_PBA, 0, 0, 0, 0xc0100000u},
                                {SM_BOOTP_PRI, 0, 1536, 18432, 0xc0100000u},
                                {3, -1, 0, 0, 0}};
    for (const param_case &k : cases) {
        uint8_t rec[SM_BOOT_PARAM_BYTES];
        std::memset(rec, 0xee, sizeof rec);
        ASSERT_EQ(create_parameter(k.kind, rec), k.rc);
        if (k.rc) continue;
        auto word = [&](unsigned at) { return uint32_t(rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | uint32_t(rec[at + 3]) << 24); };
        EXPECT_EQ(word(0), 0x90abc314u);
        EXPECT_EQ(word(8), 256u);
        EXPECT_EQ(word(112), k.start);
        EXPECT_EQ(word(116), k.count);
        EXPECT_EQ(word(120), k.load);
        for (unsigned at : {4u, 12u, 64u, 108u, 124u}) EXPECT_EQ(word(at), 0u) << at;
    }
}

TEST_F(Smedia, ByteRangesAndErase) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024ull << 20));
    const std::vector<uint8_t> card = pattern(4 * 512, 3);
    put_image_bytes(10 * 512, card);
    put_image_bytes(200 * 512, std::vector<uint8_t>(700 * 512, 0x77));
    const std::vector<uint8_t> data = pattern(700, 8);
    std::memcpy(dram(0x20000), data.data(), data.size());
    int rd = -9, wr = -9, er = -9;
    std::vector<soc::sd_command_entry> read_log, erase_log;
    program([&] {
        if (sm_dev_init_flprog(SDMMC_SLOT_SD0)) return;
        std::memset(dram(0), 0xcc, 1024);
        soc::sd_card_stats().log.clear();
        rd = sm_read_sector(10, dram(0), 700);
        read_log = soc::sd_card_stats().log;
        wr = sm_write_sector(30, dram(0x20000), 700);
        soc::sd_card_stats().log.clear();
        er = sm_erase_sector(201, 600);
        erase_log = soc::sd_card_stats().log;
    });
    ASSERT_EQ(rd, 0);
    EXPECT_EQ(wr, 0);
    EXPECT_EQ(er, 0);
    // Sector 10 whole, then 188 bytes of sector 11 through the bounce sector.
    EXPECT_EQ(std::memcmp(dram(0), card.data(), 700), 0);
    EXPECT_EQ(dram(0)[700], 0xcc);
    ASSERT_EQ(read_log.size(), 2u);
    EXPECT_EQ(read_log[0].arg, 10u);
    EXPECT_EQ(read_log[1].arg, 11u);
    std::vector<uint8_t> written = image_bytes(30 * 512, 1024);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin()));
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 700, written.end()), std::vector<uint8_t>(324, 0));
    // 600 sectors of zeros: 256, 256, then 88.
    std::vector<uint32_t> runs;
    for (const soc::sd_command_entry &e : erase_log) runs.push_back(e.blocks);
    EXPECT_EQ(runs, (std::vector<uint32_t>{256, 256, 88}));
    EXPECT_EQ(image_bytes(200 * 512, 512), std::vector<uint8_t>(512, 0x77));
    EXPECT_EQ(image_bytes(201 * 512, 600 * 512), std::vector<uint8_t>(600 * 512, 0));
    EXPECT_EQ(image_bytes(801 * 512, 512), std::vector<uint8_t>(512, 0x77));
}

// The meta table as the main firmware's record code packs it (its own packer, not this layer's
// reader).
std::vector<uint8_t> meta_table_bytes(const std::vector<std::pair<uint32_t, sm_part>> &parts, bool magic) {
    meta_table m{};
    for (const auto &[id, p] : parts) {
        m.part[id].sblk = p.start;
        m.part[id].nblk = p.count;
        m.part_dev[id] = SM_DEV_CODE;
    }
    if (magic) m.magic = META_MAGIC;
    std::vector<uint8_t> out(2048, 0);
    meta_pack(&m, out.data());
    meta_seal(out.data());
    return out;
}

TEST_F(Smedia, MapFromTheMetaTableOnTheDevice) {
    for (bool magic : {true, false}) {
        SCOPED_TRACE(magic);
        ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024ull << 20));
        for (uint32_t id : {BST, BLD, STG}) set_part_dev_code(id, SM_DEV_CODE);
        // bst is 2048 bytes: the ptb starts at sector 4, its meta table at sector 12.
        put_image_bytes(12 * 512, meta_table_bytes({{BST, {0, 4}}, {PTB, {4, 512}}, {BLD, {516, 1024}}, {PRI, {9000, 99}},
                                              {STG, {16384, 100000}}},
                                             magic));
        int rc = -9;
        program([&] { rc = sm_dev_init(SDMMC_SLOT_SD0); });
        EXPECT_EQ(flag_sm_dev_init, 1u);
        if (!magic) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(sm_is_init(), 0u);
            const std::string out = console_text();
            EXPECT_NE(out.find("Secotr-Media get_meta fail\r\nSecotr-Media initial failure: 3\r\n"), std::string::npos) << out;
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(sm_is_init(), 1u);
        EXPECT_EQ(sm_get_part(BLD)->start, 516u);
        EXPECT_EQ(sm_get_part(PTB)->start, 4u);
        EXPECT_EQ(sm_get_part(STG)->count, 100000u);
        EXPECT_EQ(sm_get_part(PRI)->count, 0u);   // not on this device
    }
}

}  // namespace
