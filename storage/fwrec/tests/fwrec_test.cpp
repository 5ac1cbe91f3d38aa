// The partition records: byte offsets, round trips, the CRC, image checks and the PTB rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/util.h"
#include "storage/fwrec.h"

namespace {

using bytes = std::vector<UB>;

// Holds the record code to literal byte offsets and to its repair rules. Layout tests fill a
// struct, pack it and look at single bytes, then pass it through round_trip; others start from
// random bytes and expect them back unchanged. The remaining tests run tables of cases through the
// image check and the partition table rules, on structs in memory. Each test builds its own data,
// so their order does not matter. Because the offsets are written as numbers, moving a field in a
// walk function fails here even though packing and parsing still agree with each other.
TEST(FwRec, CrcMatchesZlibVectors)
{
    EXPECT_EQ(crc32_calc("123456789", 9), 0xcbf43926u);
    EXPECT_EQ(crc32_calc("The quick brown fox jumps over the lazy dog", 43), 0x414fa339u);
    EXPECT_EQ(crc32_calc("", 0), 0u);
}

// A record whose every field is filled with a distinct value packs to bytes that parse back to
// the same record and pack again to the same bytes.
template <typename R, typename P, typename Q>
void round_trip(R &r, UW size, P pack, Q parse)
{
    // The two buffers start with different fill bytes, so any byte the packer fails to write shows
    // up as a mismatch.
    bytes a(size, 0xee), b(size, 0x11);
    pack(&r, a.data());
    R back;
    parse(a.data(), &back);
    pack(&back, b.data());
    EXPECT_EQ(a, b);
}

TEST(FwRec, ImageHeaderFieldsAtTheirOffsets)
{
    part_image_header h{};
    h.crc32 = 0x11223344;
    h.ver_num = 0x00010002;
    h.ver_date = (2026u << 16) | (12 << 8) | 21;
    h.img_len = 1000;
    h.mem_addr = 0xc0100000;
    h.flag = 1;
    h.magic = PART_IMAGE_MAGIC;
    h.extra[0] = 3;
    bytes b(256);
    part_image_header_pack(&h, b.data());
    EXPECT_EQ(fwrec_get_u32(&b[0]), 0x11223344u);
    EXPECT_EQ(fwrec_get_u32(&b[12]), 1000u);
    // The low byte of the magic comes first, at 24, and the high byte at 27, which pins the
    // little-endian order.
    EXPECT_EQ(b[24], 0x90);
    EXPECT_EQ(b[27], 0xa3);
    // extra starts right after the seven words: 7 * 4 = 28.
    EXPECT_EQ(b[28], 3);
    round_trip(h, 256, part_image_header_pack, part_image_header_parse);
}

TEST(FwRec, PtbRoundTripsWithEnvironmentAtItsOffsets)
{
    ptb_table t{};
    for (int i = 0; i < 32; i++) {
        t.part[i] = {UW(i + 1), UW(i + 2), UW(i + 3), UW(i + 4), UW(i + 5), UW(i + 6), PTB_MAGIC};
    }
    strcpy(t.env.sn, "SN0001");
    t.env.auto_boot = 1;
    strcpy(t.env.cmdline, "console=tty");
    t.env.reserved0[0] = 0x5a;   // where the RTC keeps its offset
    t.env.reserved1[0] = 0xa5;
    t.env.eth[1].mac[5] = 0x66;
    t.env.eth[1].ip = 0x0101a8c0;
    t.env.dsp_comp = 7;
    t.env.magic = PTB_MAGIC;
    bytes b(PTB_SIZE);
    ptb_pack(&t, b.data());
    // Magic of the last entry: 31 * 28 + 24 = 892. The 32 entries end at 896, where the
    // environment begins with the serial number.
    EXPECT_EQ(fwrec_get_u32(&b[28 * 31 + 24]), PTB_MAGIC);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[896])), "SN0001");
    EXPECT_EQ(b[929], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[930])), "console=tty");
    // 0x7a2 is 1954, the end of the command line: 930 + 1024.
    EXPECT_EQ(b[0x7a2], 0x5a);
    EXPECT_EQ(b[0x888], 0xa5);
    // Each network record takes 18 bytes (6 of MAC and three words), so eth[1] starts at 1960 + 18
    // and its address word 6 bytes later.
    EXPECT_EQ(b[1960 + 18 + 5], 0x66);
    EXPECT_EQ(b[1960 + 18 + 6], 0xc0);
    EXPECT_EQ(b[2183], 7);
    EXPECT_EQ(fwrec_get_u32(&b[2186]), PTB_MAGIC);
    // The environment's last field ends at 2196; from there on the packer writes zeros.
    for (UW i = 2196; i < PTB_SIZE; i++) ASSERT_EQ(b[i], 0) << i;
    round_trip(t, PTB_SIZE, ptb_pack, ptb_parse);
}

TEST(FwRec, PackedPtbBytesRoundTrip)
{
    // Any PTB whose zero area is zero survives parse and pack unchanged, reserved bytes included.
    std::mt19937 rng(7);
    bytes b(PTB_SIZE, 0);
    // Parsing checks no magic, so random bytes are accepted as they come. The fixed seed gives the
    // same bytes on each run.
    for (UW i = 0; i < 2196; i++) b[i] = UB(rng());
    ptb_table t;
    ptb_parse(b.data(), &t);
    bytes again(PTB_SIZE);
    ptb_pack(&t, again.data());
    EXPECT_EQ(again, b);
}

TEST(FwRec, MetaAndLogRoundTripAndSeal)
{
    std::mt19937 rng(3);
    bytes m(META_SIZE, 0), l(FW_PROG_LOG_SIZE, 0);
    for (UW i = 0; i < 552; i++) m[i] = UB(rng());
    // The log's fields end at 260 + 20 entries * 20 bytes = 660; anything nonzero after that would
    // be lost in packing.
    for (UW i = 0; i < 660; i++) l[i] = UB(rng());
    meta_table mt;
    meta_parse(m.data(), &mt);
    fw_prog_log lg;
    fw_prog_log_parse(l.data(), &lg);
    bytes m2(META_SIZE), l2(FW_PROG_LOG_SIZE);
    meta_pack(&mt, m2.data());
    fw_prog_log_pack(&lg, l2.data());
    EXPECT_EQ(m2, m);
    EXPECT_EQ(l2, l);
    // Device words start at 324, just after the magic, so the twentieth is at 324 + 19 * 4 = 400.
    EXPECT_EQ(mt.part_dev[19], fwrec_get_u32(&m[324 + 76]));
    EXPECT_EQ(lg.entry[19].failed_count, fwrec_get_u32(&l[260 + 19 * 20 + 8]));

    // The CRC word held random bytes until now; sealing replaces it in the packed buffer.
    meta_seal(m.data());
    EXPECT_TRUE(meta_crc_ok(m.data()));
    // Flips one bit inside the span the CRC covers, a change CRC-32 always detects.
    m[100] ^= 1;
    EXPECT_FALSE(meta_crc_ok(m.data()));
}

TEST(FwRec, FwHeaderLayoutAndUnterminatedTexts)
{
    fw_header h{};
    h.begin[PART_DSP] = 2048;
    h.end[PART_DSP] = 2048 + 256 + 10;
    h.magic = META_MAGIC;
    h.size[PART_CAL] = 512 * 1024;
    h.zonet[0] = 1000;
    h.trlb[2] = 16;
    strcpy(h.cmdline, DEFAULT_CMDLINE);
    strcpy(h.model_name, "ZQ4");
    bytes b(FW_HEADER_SIZE);
    fw_header_pack(&h, b.data());
    EXPECT_EQ(fwrec_get_u32(&b[4 * PART_DSP]), 2048u);
    EXPECT_EQ(fwrec_get_u32(&b[128 + 4 * PART_DSP]), 2048u + 266);
    // 32 begin words and 32 end words come first: 64 * 4 = 256.
    EXPECT_EQ(fwrec_get_u32(&b[256]), META_MAGIC);
    EXPECT_EQ(fwrec_get_u32(&b[260 + 4 * PART_CAL]), 512u * 1024);
    EXPECT_EQ(fwrec_get_u32(&b[388]), 1000u);
    EXPECT_EQ(fwrec_get_u32(&b[508 + 8]), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[548])), DEFAULT_CMDLINE);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[1572])), "ZQ4");
    fw_header back;
    EXPECT_EQ(fw_header_parse(b.data(), &back), 0);
    round_trip(h, FW_HEADER_SIZE, fw_header_pack, [](const UB *in, fw_header *o) { fw_header_parse(in, o); });

    // Fills the whole command line field, 548 to 1571, and leaves the model name intact, so the -1
    // comes from the command line alone. The terminator then takes the last of the 1024 bytes,
    // leaving 1023 characters.
    memset(&b[548], 'x', 1024);
    EXPECT_EQ(fw_header_parse(b.data(), &back), -1);
    EXPECT_EQ(strlen(back.cmdline), 1023u);
}

TEST(FwRec, ImageChecksInOrder)
{
    const UB data[4] = {1, 2, 3, 4};
    const UW good = crc32_calc(data, 4);
    // Rows with several faults fix the order of the checks: the all-zero header gives -1 for its
    // magic, and a missing version number gives -4 although the date is missing too.
    struct {
        UW magic, ver, date, len, crc;
        int rc;
    } cases[] = {
        {PART_IMAGE_MAGIC, 1, 1, 4, good, 0},
        {0, 0, 0, 4, good, -1},
        {PART_IMAGE_MAGIC, 0, 0, 4, good, -4},
        {PART_IMAGE_MAGIC, 1, 0, 4, good, -5},
        {PART_IMAGE_MAGIC, 1, 1, 5, good, -2},   // longer than the data there is
        {PART_IMAGE_MAGIC, 1, 1, 4, good ^ 1, -3},
        {PART_IMAGE_MAGIC, 1, 1, 0, 0, 0},       // empty image: CRC 0
        {PART_IMAGE_MAGIC, 1, 1, 0, good, -3},
    };
    for (auto &c : cases) {
        part_image_header h{};
        h.magic = c.magic;
        h.ver_num = c.ver;
        h.ver_date = c.date;
        h.img_len = c.len;
        h.crc32 = c.crc;
        EXPECT_EQ(part_image_check(&h, data, 4), c.rc) << c.len << " " << c.ver;
    }
}

TEST(FwRec, BootstrapVariantWordsReplaceCrcAndLength)
{
    part_image_header h{};
    h.crc32 = 1;
    h.img_len = 5000;
    EXPECT_EQ(part_image_choose_bst(&h), 0);
    // The first word of extra is not consulted; only the words at 4 and 8 decide.
    fwrec_put_u32(h.extra, 2);
    fwrec_put_u32(h.extra + 4, 0xabcd);
    EXPECT_EQ(part_image_choose_bst(&h), 0);   // length word still 0
    fwrec_put_u32(h.extra + 8, 2000);
    EXPECT_EQ(part_image_choose_bst(&h), 1);
    EXPECT_EQ(h.crc32, 0xabcdu);
    EXPECT_EQ(h.img_len, 2000u);
}

TEST(FwRec, PtbCleanUpRules)
{
    enum Start { BLANK, ERASED_ENTRY, VALID };
    struct {
        Start start;
        bool env_valid_before;
        int outdated;
    } cases[] = {{BLANK, false, 1}, {ERASED_ENTRY, true, 1}, {VALID, true, 0}};
    for (auto &c : cases) {
        bytes raw(PTB_SIZE, c.start == BLANK ? 0xff : 0);
        ptb_table t;
        ptb_parse(raw.data(), &t);
        if (c.start != BLANK) {
            // Covers all 20 named partitions, so the media entries carry the magic as well until
            // one is erased below.
            for (int i = 0; i < 20; i++) t.part[i].magic = PTB_MAGIC;
            t.env.magic = PTB_MAGIC;
            strcpy(t.env.sn, "KEEP");
            t.env.auto_boot = 0;
            strcpy(t.env.cmdline, "mine");
            // One erased firmware entry is enough to make the whole table outdated.
            if (c.start == ERASED_ENTRY) memset(&t.part[PART_ROM], 0xff, sizeof t.part[0]);
            // Erased in the VALID case too, which still expects 0: entries from PART_FW_MAX up do
            // not count towards outdated.
            memset(&t.part[PART_STG], 0xff, sizeof t.part[0]);
        }
        // Works on a copy, so that ptb_record_image below starts from the same unrepaired table.
        ptb_table w = t;
        ptb_sanitize(&w);
        for (int i = 0; i < PART_FW_MAX; i++) EXPECT_EQ(w.part[i].magic, PTB_MAGIC);
        if (c.start == ERASED_ENTRY) { EXPECT_EQ(w.part[PART_ROM].crc32, 0u); }
        EXPECT_EQ(w.env.magic, PTB_MAGIC);
        if (c.start == BLANK) {
            EXPECT_EQ(w.env.auto_boot, 1);
            EXPECT_STREQ(w.env.cmdline, DEFAULT_CMDLINE);
            EXPECT_EQ(w.part[PART_STG].crc32, 0xffffffffu);   // media entries stay as they are
        } else {
            // The environment was valid, so sanitizing keeps the custom command line; recording an
            // image below replaces it.
            EXPECT_STREQ(w.env.cmdline, "mine");
            EXPECT_EQ(w.part[PART_STG].crc32, 0xffffffffu);
        }

        part_image_header h{};
        h.crc32 = 0x1234;
        h.ver_num = 0x10002;
        h.magic = PART_IMAGE_MAGIC;
        ptb_table r = t;
        EXPECT_EQ(ptb_record_image(&r, PART_DSP, &h), c.outdated);
        EXPECT_EQ(r.part[PART_DSP].crc32, 0x1234u);
        EXPECT_EQ(r.part[PART_DSP].magic, PTB_MAGIC);
        EXPECT_EQ(r.env.auto_boot, 1);
        EXPECT_STREQ(r.env.cmdline, DEFAULT_CMDLINE);
        // The serial number survives only with a valid environment; in the blank case its 0xff
        // bytes are cleared to an empty string.
        EXPECT_STREQ(r.env.sn, c.env_valid_before ? "KEEP" : "");
        if (c.outdated) { EXPECT_EQ(r.part[PART_STG].crc32, 0u); }   // the entries were cleared
    }
}

TEST(FwRec, PartitionNames)
{
    EXPECT_EQ(part_id_of("stg2"), PART_STG2);
    EXPECT_EQ(part_id_of("all"), PART_ALL);
    // A prefix of "stg" is not enough, since whole names are compared.
    EXPECT_EQ(part_id_of("st"), -1);
    // Only the CRC, the first member, differs between the three checks; the valid magic does not
    // make the entry count as an image.
    fw_part_entry e{0, 1, 1, 1, 0, 0, PTB_MAGIC};
    EXPECT_EQ(ptb_entry_has_image(&e), 0);
    e.crc32 = 0xffffffffu;
    EXPECT_EQ(ptb_entry_has_image(&e), 0);
    e.crc32 = 5;
    EXPECT_EQ(ptb_entry_has_image(&e), 1);
}

}  // namespace
