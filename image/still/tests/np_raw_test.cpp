// Night portrait: the identity curves, the 3-D table built from the flash/no-flash weights (checked
// by Python against the default table it builds from its rows), the setters' refusals and the
// configuration as the DSP model reads it. Compressed RAW samples: rows packed by a Python packer
// decode to themselves for every packing that fits 32 bits; the packings that do not are refused.
#include <arch/mmu.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "imgstill/np_iso.h"
#include "imgstill/raw_decomp.h"
#include "log_text.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"
#include "zq4/dsp_still_proc.h"

namespace {

namespace ds = dsp_still;

UW addr(const void *p) { return UW(uintptr_t(p)); }
// Undoes addr() for addresses that fit a UW, the form in which the configuration holds its
// pointers.
UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

class NightPortrait : public coretest::Core {
protected:
    // Runs a body with the MMU set up and the cache reports emptied first, so that reports left by
    // earlier work do not mix with its own.
    void run(std::function<void()> body)
    {
        start([body] {
            mmu_init();
            soc::cache_reports_clear();
            body();
        });
        run_ms(100);
    }
};

void save(const std::string &path, const void *p, size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char *>(p), std::streamsize(n));
}

}  // namespace

TEST_F(NightPortrait, CurvesTablesAndTheConfigurationAsTheModelReadsIt)
{
    // Declared outside the body because the directory has to last through both users: the body
    // saves two files there and Python reads them after run() returns.
    testsupport::temp_dir tmp{"np"};
    const std::string dir = tmp.path();
    run([dir] {
        UW a = 0;
        // These refusals can only be seen here, ahead of img_np_iso_init.
        EXPECT_EQ(img_np_iso_get_regs_addr(&a), -1);
        EXPECT_TRUE(logtext::printed("Error: Start night_portrait before init IMGDSP library!"));
        EXPECT_EQ(img_np_iso_execute(), -1);
        ASSERT_EQ(img_np_iso_init(), 0);
        const UB *cfg = img_np_iso_config();
        EXPECT_EQ(cfg[3], 4) << "radius";
        const UB *curves = at(rd_le32(cfg + ds::NP_CURVES));
        // The 352 knots, two per word, in each of the three channels.
        std::vector<UW> knots;
        // Two 12-bit knots per word make 176 words, or 704 bytes; the channels start 768 bytes
        // apart, so they are not packed end to end.
        for (int i = 0; i < 176; i++) {
            const UW w = rd_le32(curves + 4 * i);
            knots.push_back(w & 0xfff), knots.push_back((w >> 12) & 0xfff);
            EXPECT_EQ(rd_le32(curves + 768 + 4 * i), w);
            EXPECT_EQ(rd_le32(curves + 1536 + 4 * i), w);
        }
        std::vector<UW> want;
        // The knot spacing widens from 1 to 32 as the values rise: 65 + 32 + 32 + 96 + 64 + 63 =
        // 352 knots. The last run starts at 2079, not 2080, and so ends at 4063.
        for (UW v = 0; v <= 64; v++) want.push_back(v);
        for (UW v = 66; v <= 128; v += 2) want.push_back(v);
        for (UW v = 132; v <= 256; v += 4) want.push_back(v);
        for (UW v = 264; v <= 1024; v += 8) want.push_back(v);
        for (UW v = 1040; v <= 2048; v += 16) want.push_back(v);
        for (UW v = 2079; v <= 4063; v += 32) want.push_back(v);
        EXPECT_EQ(knots, want);
        ASSERT_EQ(knots.size(), 352u);

        EXPECT_EQ(img_np_iso_set_flash_on_2nd_pic(1), 0);
        EXPECT_EQ(img_np_iso_set_flash_on_2nd_pic(2), -1);
        EXPECT_EQ(cfg[1], 1) << "kept";
        // The refused null leaves the default flash table in use, which the Python check of the
        // cube below depends on.
        EXPECT_EQ(img_np_iso_set_flash_table(nullptr), -1);
        const img_iso_size s{3840, 2160, 1920, 1080, {0, 0}, {0, 0}, 0, 0};
        img_np_iso_update_size_info(&s);
        // Bits 30-31 of the table's entries are kept.
        UB *cube = at(rd_le32(cfg + ds::NP_CUBE));
        // Index 0x123 is row 1, column 2, step 3. Only the top two bits are set beforehand, so
        // execute has to fill the lower 30 around them.
        wr_le32(cube + 4 * 0x123, 0xc0000000u);
        ASSERT_EQ(img_np_iso_execute(), 0);
        // Row 7 of the default table starts with 1023. That weight stands in all three 10-bit
        // fields and does not change over the 16 steps of the last index.
        for (UW k = 0; k < 16; k++) EXPECT_EQ(rd_le32(cube + 4 * (7 * 256 + k)), 1023u | 1023u << 10 | 1023u << 20) << k;
        EXPECT_EQ(rd_le32(cube + 4 * 0x123) >> 30, 3u);
        // Python's unpack demands exactly 512 bytes here and 16384 for the cube, so a wrong size
        // fails as well. Both must be saved before the caller's own table replaces the default
        // below.
        save(dir + "/flash.bin", img_np_iso_default_flash_table(), 512);
        save(dir + "/cube.bin", cube, ds::NP_CUBE_SIZE);

        ASSERT_EQ(img_np_iso_get_regs_addr(&a), 0);
        EXPECT_EQ(a, addr(cfg));
        EXPECT_EQ(rd_le16(cfg + ds::NP_WIDTH_IN), 3840u);
        // Static storage starts as zeros, so the command fields not put below read as 0.
        alignas(4) static UB cmd[128];
        dsp_wr32(cmd, dsp_wire::still_capture::code);
        dsp_field_put(cmd, dsp_wire::dsp_field_named(dsp_wire::still_capture::fields, "still_process_mode"), ds::PROC_NP);
        dsp_field_put(cmd, dsp_wire::dsp_field_named(dsp_wire::still_capture::fields, "still_process_data_dram_addr"), a);
        // The model follows the address in the command to the configuration and records whether it
        // could accept it; the newest record is the one for this command.
        soc::dsp_model_read_still_capture(addr(cmd));
        ASSERT_FALSE(soc::dsp_model_still_proc_reads().empty());
        EXPECT_TRUE(soc::dsp_model_still_proc_reads().back().ok) << soc::dsp_model_still_proc_reads().back().why;
        // A table of the caller's own is copied at the next execute.
        static UH mine[256];
        // The values run up to 255 * 4 = 1020 and fit the 10-bit weight. The array is static and
        // keeps its contents until the execute that copies it.
        for (int i = 0; i < 256; i++) mine[i] = UH(i * 4);
        ASSERT_EQ(img_np_iso_set_flash_table(mine), 0);
        ASSERT_EQ(img_np_iso_execute(), 0);
        // Row 3, column 5 is flash entry 3 * 16 + 5 = 53, whose weight is 53 * 4 = 212; the 9 does
        // not affect it.
        EXPECT_EQ(rd_le32(cube + 4 * (3 * 256 + 5 * 16 + 9)) & 0x3ff, UW(4 * (3 * 16 + 5)));
    });
    // Python builds the default table from its rows and the 3-D table from it.
    const auto [rc, out] = testsupport::tool_output(
        "python3 -c \"import struct,sys\n"
        "F=1023\n"
        "rows=[[512]*16,[562]+[512]*15,[612,562,537]+[512]*13,[662,612,587,562,537]+[512]*11,\n"
        " [712,662,637,612,587,562,537]+[512]*9,[762,712,687,662,637,612,587,562,537]+[512]*7,\n"
        " [812,762,737,712,687,662,637,612,587,562,537]+[512]*5,[F,812,787,762,737,712,687,662,637,612,587,562]+[512]*4,\n"
        " [F]*2+[837,812,787,762,737,712,687,662,637,612,562]+[512]*3,[F]*4+[837,812,787,762,737,712,687,662,612,562]+[512]*2,\n"
        " [F]*6+[837,812,787,762,737,712,662,612,562,512],[F]*8+[837,812,787,762,712,662,612,562],\n"
        " [F]*10+[837,812,762,712,662,612],[F]*12+[812,762,712,662],[F]*13+[812,762,712],[F]*14+[812,762]]\n"
        "d=sys.argv[1]\n"
        "fl=list(struct.unpack('<256H',open(d+'/flash.bin','rb').read()))\n"
        "assert fl==[w for r in rows for w in r], 'default table'\n"
        "cube=struct.unpack('<4096I',open(d+'/cube.bin','rb').read())\n"
        "for i in range(16):\n"
        "  for j in range(16):\n"
        "    w=rows[i][j]&0x3ff\n"
        "    for k in range(16):\n"
        "      e=cube[i*256+j*16+k]\n"
        "      assert e&0x3fffffff==w|w<<10|w<<20,(i,j,k)\n"
        "print('ok')\" '" +
        dir + "' 2>&1");
    // A failed Python assert gives a nonzero exit and a traceback in `out`; for the cube it names
    // the (i, j, k) of the first wrong entry.
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
}

namespace {

// One packed picture: the bytes to decode, the samples expected from them in row order, and the
// distance between rows in bytes.
struct packed {
    std::vector<UB> buf;
    std::vector<UH> samples;
    UW pitch = 0;
};

// The script's output is read as three lines: the buffer in hex, the samples in decimal, the
// pitch. The function returns a value, so it cannot use ASSERT; on malformed output it returns an
// empty result, which the caller's check of the sample count catches.
packed pack(UW depth, UW bits, UW group, UW width, UW rows, UW extra, UW seed)
{
    packed p;
    const std::string cmd = std::string("python3 '") + IMGSTILL_TEST_DIR + "/raw_pack.py' " + std::to_string(depth) + " " +
                            std::to_string(bits) + " " + std::to_string(group) + " " + std::to_string(width) + " " +
                            std::to_string(rows) + " " + std::to_string(extra) + " " + std::to_string(seed);
    const auto [rc, out] = testsupport::tool_output(cmd);
    EXPECT_EQ(rc, 0) << out;
    const size_t l1 = out.find('\n'), l2 = out.find('\n', l1 + 1);
    if (l1 == std::string::npos || l2 == std::string::npos) return p;
    const std::string hex = out.substr(0, l1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) p.buf.push_back(UB(std::stoul(hex.substr(i, 2), nullptr, 16)));
    const char *s = out.c_str() + l1 + 1;
    while (*s && *s != '\n') {
        char *end;
        p.samples.push_back(UH(std::strtoul(s, &end, 10)));
        s = end;
        while (*s == ' ') s++;
    }
    p.pitch = UW(std::stoul(out.substr(l2 + 1)));
    return p;
}

// Gives the decoder tests their own suite name while keeping the same run().
class RawDecomp : public NightPortrait {};

}  // namespace

TEST_F(RawDecomp, EveryPackingThatFitsDecodesPythonsSamples)
{
  run([] {
    int combos = 0;
    for (UW depth : {14u, 15u})
        for (UW bits = 6; bits <= 9; bits++)
            for (UW group : {2u, 4u}) {
                // A unit is a 3-bit exponent plus the group's mantissas. Groups of 4 fit with 7
                // bits (31) but not with 8 (35) or 9 (39).
                if (bits * group + 3 > 32) continue;
                combos++;
                SCOPED_TRACE(std::to_string(depth) + "/" + std::to_string(bits) + "/" + std::to_string(group));
                const UW width = 64, rows = 3;
                // The seed differs for each packing, for example 1462 for 14/6/2, so each gets its
                // own sample data and a failure can be repeated.
                const packed p = pack(depth, bits, group, width, rows, depth == 14 ? 3 : 0, depth * 100 + bits * 10 + group);
                ASSERT_EQ(p.samples.size(), size_t(width * rows));
                // The packing is kept as state inside the decoder: the sample calls take no
                // packing, so setup must come before them.
                raw_decomp_setup(depth, bits, group);
                ASSERT_EQ(raw_decomp_valid(), 1);
                for (UW y = 0; y < rows; y++)
                    for (UW x = 0; x < width; x++) {
                        ASSERT_EQ(raw_decomp_get_sample(p.buf.data(), p.pitch, y, x), p.samples[y * width + x]) << y << "," << x;
                        // The bounded reader must agree on every sample, the last units of the
                        // buffer included.
                        ASSERT_EQ(raw_decomp_get_sample_in(p.buf.data(), UW(p.buf.size()), p.pitch, y, x), p.samples[y * width + x]);
                    }
            }
    // Two depths times six packings that fit; this fails if the skip above drops too many or too
    // few.
    EXPECT_EQ(combos, 12);
  });
}

// Depth 14, 6-bit mantissas in groups of 4: 27-bit units, columns 0, 1, 8, 9 the first sample of
// units 0 to 3, columns 1, 3, 5, 7 sharing unit 1's exponent, unit 1 straddling the first word.
TEST_F(RawDecomp, TheUnitsOfTheFourteenBitPacking)
{
  run([] {
    raw_decomp_setup(14, 6, 4);
    ASSERT_EQ(raw_decomp_valid(), 1);
    std::vector<UB> row(64, 0);
    // Writes a value lowest bit first from any bit position, across byte borders. It only sets
    // bits, so the row must start as zeros and no field may be put twice.
    auto put = [&](UW bit, UW width, UW v) {
        for (UW i = 0; i < width; i++)
            if (v >> i & 1) row[(bit + i) / 8] |= UB(1u << ((bit + i) % 8));
    };
    put(0, 3, 7), put(3, 6, 63);            // unit 0: exponent 7, column 0 = 63
    put(27, 3, 2);                            // unit 1 (bits 27-53): exponent 2
    // Each sample decodes as mantissa << (1 + exponent): for k = 2, column 5 lies at bit 42, holds
    // 12 and gives 12 << 3 = 96.
    for (UW k = 0; k < 4; k++) put(27 + 3 + 6 * k, 6, 10 + k);   // columns 1, 3, 5, 7
    put(54, 3, 1), put(57, 6, 5);             // unit 2: column 8
    put(81, 3, 0), put(84, 6, 33);            // unit 3: column 9
    EXPECT_EQ(raw_decomp_get_sample(row.data(), 64, 0, 0), 16128) << "63 << (1 + 7)";
    for (UW k = 0; k < 4; k++) EXPECT_EQ(raw_decomp_get_sample(row.data(), 64, 0, 1 + 2 * k), UH((10 + k) << 3)) << k;
    EXPECT_EQ(raw_decomp_get_sample(row.data(), 64, 0, 8), 5 << 2);
    EXPECT_EQ(raw_decomp_get_sample(row.data(), 64, 0, 9), 33 << 1);
    // The same row as row 1 of a buffer whose pitch, 67, is rounded down to 64 for the row start.
    std::vector<UB> two(128 + 64, 0xff);
    // The 0xff around the copy makes a row start taken at byte 67 instead of 64 decode to other
    // values.
    std::memcpy(two.data() + 64, row.data(), 64);
    for (UW x : {0u, 1u, 3u, 8u, 9u}) EXPECT_EQ(raw_decomp_get_sample(two.data(), 67, 1, x), raw_decomp_get_sample(row.data(), 64, 0, x));
  });
}

// Packings without a table entry or wider than 32 bits are refused: every sample reads 0; a
// unit past the buffer's end reads 0 instead of bytes beyond it.
TEST_F(RawDecomp, PackingsOutsideTheTableAreRefused)
{
  run([] {
    // All bits set, so a 0 read below comes from a refusal and not from the data.
    std::vector<UB> row(64, 0xff);
    struct {
        // The first two need 35 and 39 bits; the others have a depth, mantissa width or group size
        // outside the table, even where the unit would fit in 32 bits.
        UW depth, bits, group;
    } bad[] = {{14, 8, 4}, {15, 9, 4}, {13, 6, 4}, {16, 6, 2}, {14, 5, 2}, {14, 10, 2}, {14, 6, 3}};
    for (const auto &b : bad) {
        SCOPED_TRACE(std::to_string(b.depth) + "/" + std::to_string(b.bits) + "/" + std::to_string(b.group));
        // A valid packing goes first each time, so the 0 that follows shows this refusal and not
        // one left over from the entry before.
        raw_decomp_setup(14, 6, 4);
        ASSERT_EQ(raw_decomp_valid(), 1);
        raw_decomp_setup(b.depth, b.bits, b.group);
        EXPECT_EQ(raw_decomp_valid(), 0);
        EXPECT_EQ(raw_decomp_get_sample(row.data(), 64, 0, 0), 0);
    }
    // The last refused entry left the decoder invalid, when every read gives 0; the bounds checks
    // need a valid packing.
    raw_decomp_setup(14, 6, 4);
    // 8 bytes: unit 1 (bits 27-53) fits, unit 2 (54-80) does not.
    EXPECT_NE(raw_decomp_get_sample_in(row.data(), 8, 64, 0, 1), 0);
    // Column 8's own bits, 54 to 62, would lie inside the 64 available; the read still gives 0
    // because the whole unit has to fit.
    EXPECT_EQ(raw_decomp_get_sample_in(row.data(), 8, 64, 0, 8), 0);
    EXPECT_EQ(raw_decomp_get_sample_in(row.data(), 8, 64, 1, 0), 0) << "row 1 starts past the end";
    EXPECT_TRUE(logtext::printed("raw_decomp_setup: depth 14 bits 8 group 4 not supported", 200));
  });
}
