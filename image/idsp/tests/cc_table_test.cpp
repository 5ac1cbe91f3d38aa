// The colour tables (the 3-D table builder, digital effect 1's register curve and radial table)
// and the chroma median k-table, written out for an independent numpy judge.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// A float goes to the judge as its 32-bit pattern, so it arrives exactly, with no decimal
// rounding: 1.0f is written as 1065353216 (0x3f800000). Copying with memcpy keeps clear of the
// aliasing rules a pointer cast would break.
UW bits_of(float f)
{
    UW b;
    memcpy(&b, &f, 4);
    return b;
}

TEST_F(Idsp, ColourTablesAndTheChromaMedianKTableAgreeWithNumpy)
{
    // mkstemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a string literal.
    static char path[] = "/tmp/idsp_ccXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The lambda below captures nothing, so the stream it writes to needs static storage.
    static std::ofstream out;
    out.open(path);
    run([] {
        // The builder: curves of both entry signs beyond the 10-bit range, node positions beyond
        // both ends of the 14-bit range.
        const int32_t pos_sets[2][16] = {{0, 1092, 2184, 3276, 4369, 5461, 6553, 7645, 8738, 9830, 10922, 12014, 13107, 14199, 15291, 16383},
                                         {-50, 0, 63, 64, 65, 1000, 4000, 8000, 12000, 16000, 16319, 16320, 16383, 20000, 100, 7}};
        for (const auto &pos : pos_sets)
            for (int kind = 0; kind < 3; kind++) {
                // Kind 0 is a straight line from 0 to 1020, kind 1 a 0.45 power curve up to 1023,
                // and kind 2 a sawtooth that leaves the range at both ends: entry 0 is -200, entry
                // 37 is 1369 - 200 = 1169, and entry 38 wraps back to -194.
                int32_t curve[256];
                for (int i = 0; i < 256; i++)
                    curve[i] = kind == 0 ? i * 4 : kind == 1 ? int32_t(std::lround(1023 * std::pow(i / 255.0, 0.45))) : (i * 37) % 1400 - 200;
                // The top two bits of each entry are set beforehand, so the dump shows what the
                // builder does with them.
                std::vector<UW> lut(4096, 0xc0000000u);
                img_util_build_3d_lut(lut.data(), pos, curve);
                out << "lut";
                for (int32_t v : pos) out << ' ' << v;
                for (int32_t v : curve) out << ' ' << v;
                for (UW v : lut) out << ' ' << v;
                out << '\n';
            }
        // Digital effect 1 over its parameters: a plain step, a P1 beyond 4095, an overflowing
        // exponential, a zero slope.
        const float params[][3] = {{4095, -176, 0.05f}, {9000, -100, 0.02f}, {3000, 20, 5.0f}, {2048, 0, 0}, {1e30f, -300, -1}};
        idsp_chan_cmds *k;
        {
            idsp_cmd_set *cmd;
            get_input_param(0, nullptr, &cmd);
            k = &cmd->ch[0];
        }
        for (const auto &p : params) {
            const idsp_cc_de d = {1, {p[0], p[1], p[2]}};
            // A refused parameter set leaves a line without numbers and skips the dump, so tables
            // left from an earlier pass are not taken for its result.
            if (img_dsp_set_cc_de_mode(0, &d) != 0) {
                out << "de1 failed\n";
                continue;
            }
            out << "de1 " << bits_of(p[0]) << ' ' << bits_of(p[1]) << ' ' << bits_of(p[2]);
            // Both addresses are read after the setter has returned, on each pass, so the dump
            // follows the tables the command set holds at that moment.
            const UB *reg = reinterpret_cast<const UB *>(uintptr_t(k->cc_addr)), *cube = reinterpret_cast<const UB *>(uintptr_t(k->cube_addr));
            for (int i = 0; i < 576; i++) out << ' ' << rd_le32(reg + 4 * i);
            for (int i = 0; i < 4096; i++) out << ' ' << rd_le32(cube + 4 * i);
            out << '\n';
        }
        static constexpr UH strengths[][2] = {{0, 0}, {1, 255}, {85, 86}, {100, 171}, {256, 200}};
        for (const auto &s : strengths) {
            UB kt[72], packed[48];
            img_util_chroma_median_ktable(s[0], s[1], kt);
            // The 72 one-byte entries shrink to 48 bytes, written out as 24 little-endian 16-bit
            // words, which makes three entries to a word.
            img_util_chroma_median_pack(kt, packed);
            out << "kt " << s[0] << ' ' << s[1];
            for (UB v : kt) out << ' ' << int(v);
            for (int i = 0; i < 24; i++) out << ' ' << rd_le16(packed + 2 * i);
            out << '\n';
        }
    });
    // Closing flushes the buffered text; the judge opens the file by name and would otherwise read
    // a cut-off last record.
    out.close();
    const std::string said = judged_by("cc_judge.py", path);
    unlink(path);
    // Sixteen records are expected: 2 position sets times 3 curves, 5 effect parameter sets and 5
    // strength pairs.
    EXPECT_EQ(said.rfind("ok 16", 0), 0u) << said;
}

TEST_F(Idsp, TheChromaMedianFilterSendsItsThresholdsAndPackedTable)
{
    static int rv_on, rv_off, rv_clamped;
    static std::vector<posted> on, off;
    static std::vector<std::string> lines;
    static UB want[48];
    static bool table_ok;
    run([] {
        idsp_chroma_median r = {1, 100, 171, 0};
        rv_on = img_dsp_set_chroma_median_filter(0, &r);
        on = sent();
        UB kt[72];
        img_util_chroma_median_ktable(100, 171, kt);
        img_util_chroma_median_pack(kt, want);
        // The command carries only the table's address, so the memory behind it is compared here,
        // before the later calls can rewrite it. The empty check comes first because on[0] is read
        // next.
        table_ok = !on.empty() &&
                   memcmp(reinterpret_cast<const void *>(uintptr_t(on[0].field(FLD(chroma_median_filter, "k0123_table_addr")))), want, 48) == 0;
        sent().clear();
        idsp_chroma_median z = {1, 0, 0, 0};
        // The expected route {10, 1, 0} comes out of this id: bits 8 to 15 hold 0x0a, the bits
        // above them hold 1.
        rv_off = img_dsp_set_chroma_median_filter(0x10a00, &z);
        off = sent();
        idsp_chroma_median big = {3, 300, 0, 0};
        // Two fields are out of range at once, which shows that checking goes on after the first
        // error and reports both before -2 is returned.
        lines = printed_by([&] { rv_clamped = img_dsp_set_chroma_median_filter(0, &big); });
    });
    EXPECT_EQ(rv_on, 0);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].op, "chroma_median");
    // An enabled filter is posted as 2, although the record says 1.
    EXPECT_EQ(on[0].field(FLD(chroma_median_filter, "enable")), 2u);
    EXPECT_EQ(on[0].field(FLD(chroma_median_filter, "u_act_t1")), 130u);
    EXPECT_EQ(on[0].field(FLD(chroma_median_filter, "v_sat_t0")), 33u);
    EXPECT_TRUE(table_ok);
    EXPECT_EQ(rv_off, 0);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].field(FLD(chroma_median_filter, "enable")), 0u) << "enabled with no strength";
    EXPECT_EQ(off[0].route(), (std::vector<UB>{10, 1, 0}));
    EXPECT_EQ(rv_clamped, -2);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Error] enable=3 should be within [0:1] in img_dsp_set_chroma_median_filter ",
                                               "[Error] cb_str=300 should be within [0:256] in img_dsp_set_chroma_median_filter "}));
}

}  // namespace

#include "idsp/hiso.h"

namespace {

TEST_F(Idsp, UtilInterpolationCompositionRampsAndTheFpnSize)
{
    run([] {
        UH t[17];
        for (int i = 0; i < 17; i++) t[i] = UH(100 * i);
        struct row {
            W x;
            int enable, n, m, o;
            W want;
        };
        // With n = 8 and m = 4 an entry covers 16 inputs: 37 is 2 * 16 + 5, so 200 + 100 * 5 / 16
        // = 231.25. The shift by o comes before the fraction is dropped, hence 925 and not 231 * 4
        // = 924. Input 255 gives entry 15 as it stands, without moving on towards t[16].
        static constexpr row rows[] = {
            {100, 0, 8, 4, 0, 100},   // off: the input
            {37, 1, 8, 4, 0, 231},    // 2 5/16 of the way: 231.25
            {37, 1, 8, 4, 2, 925},    // shifted up by 2
            {255, 1, 8, 4, 0, 1500},  // the last index takes the last entry
            {-3, 1, 8, 4, 0, 0},      // negative taken as 0
            {3, 1, 4, 4, 0, 300},     // n = m: the entry itself
        };
        for (const row &r : rows) EXPECT_EQ(img_util_lut_interp(r.x, r.enable, r.n, r.m, t, r.o), r.want) << r.x << " " << r.o;
        // Composition of two straight curves: x 1000 through B (512x on 24 bits) and A, on 4095.
        std::vector<UH> a(1025), b(257);
        for (int i = 0; i < 1025; i++) a[i] = UH(64 * i);
        for (int i = 0; i < 257; i++) b[i] = UH(64 * i);
        EXPECT_EQ(img_util_curve_compose(1000, a.data(), b.data()), 125);
        // Edge ramps over [18, 37] (three quarters of cb's), [25, 50] and [25, 50].
        const hiso_chroma_edge e = {25, 25, 50, 50};
        UW ramps[256];
        img_util_chroma_edge_ramps(&e, ramps);
        EXPECT_EQ(ramps[0], 0u);
        // Index 40 is past the first ramp's end at 37, so that field is full; the other two are at
        // 15 / 25 of 1023 = 613.8, rounded to 614.
        EXPECT_EQ(ramps[40], 1023u | 614u << 10 | 614u << 20);
        EXPECT_EQ(ramps[20] & 1023u, 108u) << "2 / 19 of 1023, rounded half up";
        EXPECT_EQ(ramps[255], 1023u | 1023u << 10 | 1023u << 20);
        UW size = 7;
        const idsp_fpn_size s1 = {1, 0, 1000, 10}, s3 = {3, 0, 1000, 10}, s0 = {0, 0, 1000, 10}, s4 = {4, 0, 1000, 10};
        EXPECT_EQ(img_util_fpn_buf_size(&s1, &size), 0);
        // A row of 1000 is padded to 1024, times 10 rows. Mode 3 takes an eighth: 125 bytes a row,
        // padded to 128.
        EXPECT_EQ(size, 10240u);
        EXPECT_EQ(img_util_fpn_buf_size(&s3, &size), 0);
        EXPECT_EQ(size, 1280u);
        EXPECT_EQ(img_util_fpn_buf_size(&s0, &size), 0);
        EXPECT_EQ(size, 0u);
        // Set to a nonzero value again, so that the 0 below proves the size is cleared on failure
        // too.
        size = 7;
        EXPECT_EQ(img_util_fpn_buf_size(&s4, &size), -1);
        EXPECT_EQ(size, 0u);
    });
}

}  // namespace
