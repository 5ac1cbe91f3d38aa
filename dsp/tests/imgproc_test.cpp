// The IAV image-processing API and its 3A statistics: mode and chip checks, the range checks and
// encoding of the RGB-to-YUV matrix, the noise-filter mask, the tile-grid operations, and the
// gathering of statistics slices into the fixed RGB and CFA tables.
#include "dsp/aaa_stat.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/iav_imgproc.h"
#include "dsp/sync.h"
#include "idsp_fixture.h"

using namespace dsptest;

namespace {

// Brings up the queues, the batch groups and the theme layer first, then the image-processing API
// on top of them. Each test calls it at the start of its go() body, before any setter.
void imgproc_up()
{
    idsp_up();
    iav_imgproc_init();
}

// Reads a little-endian halfword a byte at a time, so the address needs no alignment: bytes ff 07
// give 0x07ff, which is 2047.
UW rd16(const UB *p) { return UW(p[0]) | UW(p[1]) << 8; }

// Each result goes into a static local, because the lambda passed to go() captures nothing; the
// checks then run after go() has returned. The other tests here are built the same way.
TEST_F(Dsp, RgbToYuvCoefficientsAreRangeCheckedAndSentInTheirOwnWidths)
{
    static int low, ok;
    static UW coeff0, y, u, count;
    static UW kept;
    static std::string log;
    go([] {
        imgproc_up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        UB req[31] = {};
        // One below the lowest coefficient that is accepted. Masking to 16 bits stores the two's
        // complement, 0xefff, which the setter has to read back as a signed value.
        put16(req + 4, UW(-4097) & 0xffff);
        req[28] = 1;   // theme 1, stage 0
        low = set_rgb_to_yuv_params(req);
        log = log_tail(2);
        // The same request with only this coefficient moved onto the limit (0xf000), so the change
        // from refusal to acceptance is due to the range check alone.
        put16(req + 4, UW(-4096) & 0xffff);
        put16(req + 22, UW(-1) & 0xffff);
        put16(req + 24, 255);
        ok = set_rgb_to_yuv_params(req);
        kept = rd16(req + 4);
        // Themes count from 1 in the request and from 0 in the array, so theme 1, stage 0 is
        // theme_grp[0][0]. A count of 1 after two calls shows that the refused request left no
        // command in the group.
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[0][0];
        count = g.count;
        // The signed values travel with an offset added, so the command holds no negative numbers:
        // 8192 for a coefficient, 2048 for the Y offset. The U offset of 255 is sent as it is.
        coeff0 = rd16(grp_cmd(g, 0) + 8);
        y = rd16(grp_cmd(g, 0) + 26);
        u = rd16(grp_cmd(g, 0) + 28);
    });
    EXPECT_EQ(low, -1);
    EXPECT_NE(log.find("Exceed rgb to yuv matrix_value range, please check it's value"), std::string::npos);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(coeff0, 4096u);   // -4096 + 8192
    EXPECT_EQ(y, 2047u);        // -1 + 2048
    EXPECT_EQ(u, 255u);
    EXPECT_EQ(kept, UW(-4096) & 0xffff);   // the caller's request is not changed
}

// A setting without a theme is taken only in the fitting mode, while one that names a theme goes
// into that theme's group and is accepted in DECODE too.
TEST_F(Dsp, TheNoiseFilterMaskIsBoundedAndAThemeMakesAnyModeTheRightTime)
{
    static int over, ok, wrong_time, theme_decode, theme0_decode, gamma, mctf, bandwidth;
    static std::string log;
    go([] {
        imgproc_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        // The first value past the largest mask, 0x1ffff. The mode is already ENCODE, so the mask
        // is what gets it refused.
        over = set_noise_filter(0x20000, 0);
        log = log_tail(2);
        ok = set_noise_filter(11, 0);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        // The mask that was just accepted in ENCODE is now refused, with nothing changed but the
        // mode.
        wrong_time = set_noise_filter(11, 0);
        UB req[23] = {};
        req[16] = 2;   // theme 2
        theme_decode = set_demoasic_filter(req);
        req[16] = 0;
        theme0_decode = set_demoasic_filter(req);
        // The mode is still DECODE and no theme is given; each of these three calls has to return
        // -1.
        gamma = load_gamma_LUT(nullptr);
        mctf = set_mctf_strength(nullptr);
        bandwidth = set_main_resampler_bandwidth(20, 21);
    });
    EXPECT_EQ(over, -1);
    EXPECT_NE(log.find("the mask is between 0 to 0x1ffff"), std::string::npos);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(wrong_time, -1);
    EXPECT_EQ(theme_decode, 0);
    EXPECT_EQ(theme0_decode, -1);
    EXPECT_EQ(gamma, -1);
    EXPECT_EQ(mctf, -1);
    EXPECT_EQ(bandwidth, -1);
}

// Statistics FIFOs of a fake IAV layer: object 1 the RGB FIFO, 2 the CFA FIFO, 3 a bad one.
struct fake_iav {
    UW rgb_base = 0, cfa_base = 0;
    UW rgb_entry = 0, cfa_entry = 0;
    // Handed back by fake_ptr() as its result, which is the statistics mode; 0 means one finished
    // entry per frame.
    int mode = 1;
    // The last purpose set for each object, indexed by object number, so only numbers 0 to 3 have
    // a slot.
    UW purposes[4] = {};
};
// Shared by the callbacks below and the test bodies; fifos_up() resets it, so no test sees values
// left by another.
fake_iav fake;

// Gives the base and the last byte of an object's FIFO. Objects 1 and 2 hold four whole entries;
// object 3 ends one byte after a whole entry, so its size is no multiple of 2176. Other numbers
// return -1 and leave the outputs untouched.
int fake_fifo(UW obj, UW *b, UW *l)
{
    // Limits are the last bytes.
    if (obj == 1) *b = fake.rgb_base, *l = fake.rgb_base + 4 * AAA_RGB_SIZE - 1;
    else if (obj == 2) *b = fake.cfa_base, *l = fake.cfa_base + 4 * AAA_CFA_SIZE - 1;
    else if (obj == 3) *b = fake.rgb_base, *l = fake.rgb_base + AAA_RGB_SIZE;   // 2177 bytes
    else return -1;
    return 0;
}
// The comma expression records the purpose and yields 0. The bound is tested first, so the array
// is never indexed past its four slots.
int fake_purpose(UW purpose, UW obj) { return obj < 4 ? (fake.purposes[obj] = purpose, 0) : -1; }
// Stands for the DSP naming its newest entries: a test chooses them through rgb_entry and
// cfa_entry, and the last argument is ignored.
int fake_ptr(UW *rgb, UW *cfa, int)
{
    *rgb = fake.rgb_entry;
    *cfa = fake.cfa_entry;
    return fake.mode;
}
// A nonzero type selects the RGB FIFO, zero the CFA FIFO. The result points at the entry itself,
// so the gathering sees exactly what header() wrote there. The entry number is not bounded here.
const UB *fake_header(int type, int entry)
{
    const UW base = type ? fake.rgb_base : fake.cfa_base;
    return reinterpret_cast<const UB *>(uintptr_t(base + UW(entry) * (type ? AAA_RGB_SIZE : AAA_CFA_SIZE)));
}
int not_capturing() { return 0; }
// Filled by position, so the order must match the members of aaa_stat_source. The object has
// static lifetime, and the pointer given to iav_aaa_set_source() stays valid between tests.
const aaa_stat_source fake_source = {fake_fifo, fake_purpose, fake_ptr, fake_header, not_capturing};

void fifos_up()
{
    // The reset has to come before the two bases are set, or it would clear them again.
    fake = fake_iav{};
    fake.rgb_base = addr(dram(4 * AAA_RGB_SIZE));
    fake.cfa_base = addr(dram(4 * AAA_CFA_SIZE));
    iav_aaa_set_source(&fake_source);
}

// A tile-grid request: columns and rows, objects at the given offsets.
std::vector<UB> grid_req(UW cols, UW rows, unsigned rgb_at, UW rgb_obj, UW cfa_obj)
{
    // Fields that are not passed in stay 0. The two object numbers take eight bytes from rgb_at,
    // so 24 is the highest offset that fits: bytes 24 to 31.
    std::vector<UB> r(32, 0);
    put16(r.data(), cols);
    put16(r.data() + 2, rows);
    put32(r.data() + rgb_at, rgb_obj);
    put32(r.data() + rgb_at + 4, cfa_obj);
    return r;
}

// The steps build on each other: enabling with no grid set, two refused grids, a good grid, then
// enabling twice.
TEST_F(Dsp, TheTileGridsAreCheckedBeforeAnythingIsStoredAndEnablingNeedsAGrid)
{
    static int early, too_wide, bad_fifo, ok, enable, again;
    static UW cols_after, purpose7, purpose8;
    static std::string early_log, fifo_log;
    go([] {
        imgproc_up();
        fifos_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        early = enable_aaa_statistics(1);
        early_log = log_tail(2);
        too_wide = set_awb_statistics_info(grid_req(33, 8, 24, 1, 2).data());
        // Byte 20 of the stored request holds the AWB columns. Reading 32 there, not 33, shows
        // that the refused grid was not stored.
        cols_after = rd16(iav_aaa_stat_request() + 20);
        // A valid grid, but object 3 is the RGB FIFO of 2177 bytes, so the refusal comes from the
        // FIFO size.
        bad_fifo = set_awb_statistics_info(grid_req(16, 8, 24, 3, 2).data());
        fifo_log = log_tail(2);
        ok = set_awb_statistics_info(grid_req(16, 8, 24, 1, 2).data());
        // fake_purpose() recorded these: the RGB object is given purpose 7 and the CFA object
        // purpose 8.
        purpose7 = fake.purposes[1];
        purpose8 = fake.purposes[2];
        set_aaa_statistics_posted_flag(0);
        enable = enable_aaa_statistics(1);
        again = enable_aaa_statistics(1);
        // Detaches the fake source, which is global state, so that calls after this test do not
        // reach the fake FIFOs.
        iav_aaa_set_source(nullptr);
    });
    EXPECT_EQ(early, -1);
    EXPECT_NE(early_log.find("enable_aaa_statistics not yet "), std::string::npos);
    EXPECT_EQ(too_wide, -1);
    EXPECT_EQ(cols_after, 32u);   // the default grid stays
    EXPECT_EQ(bad_fifo, -1);
    EXPECT_NE(fifo_log.find("rgb aaa statistics fifo is not multiple of 2176 bytes"), std::string::npos);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(purpose7, 7u);
    EXPECT_EQ(purpose8, 8u);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(again, 0);
}

// Writes a statistics entry header: grids (cols, rows) for AWB, AE, AF, slices and index.
void header(UB *e, UW awb_c, UW awb_r, UW ae_c, UW ae_r, UW af_c, UW af_r, UB sx, UB sy, UB idx)
{
    put16(e + 48, awb_c);
    put16(e + 50, awb_r);
    put16(e + 52, ae_c);
    put16(e + 54, ae_r);
    put16(e + 56, af_c);
    put16(e + 58, af_r);
    // Slices across, slices down, and this entry's own index: 2, 1, 1 is the right-hand one of two
    // slices side by side.
    e[60] = sx;
    e[61] = sy;
    e[62] = idx;
}

// The gathering over the fake FIFOs from their first entries, statistics mode 1.
aaa_gather_in fake_gather()
{
    // Zeroing the whole struct leaves still at 0, a live gathering. The limits set below are one
    // past the last byte, unlike those of fake_fifo(), which are the last byte itself.
    aaa_gather_in in{};
    in.rgb = in.rgb_base = fake.rgb_base;
    in.cfa = in.cfa_base = fake.cfa_base;
    in.rgb_limit = fake.rgb_base + 4 * AAA_RGB_SIZE;
    in.cfa_limit = fake.cfa_base + 4 * AAA_CFA_SIZE;
    in.mode = 1;
    in.header = fake_header;
    return in;
}

// Entry i of a FIFO with entries of the given size. There is no bounds check; the FIFOs here have
// entries 0 to 3.
UB *entry_at(UW base, UW size, UW i) { return reinterpret_cast<UB *>(uintptr_t(base + i * size)); }

// Slices are joined row by row: row 0 of the output is row 0 of slice 0 followed by row 0 of slice
// 1. Histogram bins are added, with a different overflow rule for live and still gatherings.
TEST_F(Dsp, TwoRgbSlicesOfSixColumnsAreStitchedIntoTwelveAndTheirHistogramsMerge)
{
    static UW af_cols, tile_r0c6, tile_r1c0, tile_r1c6, hist_sat, hist_wrap;
    static int rv, still_rv;
    go([] {
        imgproc_up();
        fifos_up();
        // CFA: one slice with no tiles; RGB: two slices of 6 x 2 AF tiles, 1 x 1 AE.
        header(entry_at(fake.cfa_base, AAA_CFA_SIZE, 0), 0, 0, 0, 0, 0, 0, 1, 1, 0);
        for (UW s = 0; s < 2; s++) {
            UB *e = entry_at(fake.rgb_base, AAA_RGB_SIZE, s);
            header(e, 0, 0, 1, 1, 6, 2, 2, 1, UB(s));
            // Every tile gets its own value: slice 0 holds 0x10 to 0x1b and slice 1 holds 0x20 to
            // 0x2b, with row 1 starting at tile 6, so 0x16 and 0x26.
            for (UW t = 0; t < 12; t++) e[130 + 6 * t] = UB(0x10 * (s + 1) + t);   // AF tile t, first byte
            // Tables are packed in an entry, so the histogram follows 12 AF tiles of 6 bytes and
            // one AE tile of 2: 130 + 72 + 2 = 204.
            const UW hist = 130 + 12 * 6 + 2;
            // The two first bins add up to 0x100000010, just over 32 bits: the live gathering
            // stops at 0xffffffff, the still one wraps to 0x10.
            put32(e + hist, s == 0 ? 0xfffffff0u : 0x20u);
        }
        static UB rgb[AAA_RGB_SIZE], cfa[AAA_CFA_SIZE];
        aaa_gather_in in = fake_gather();
        rv = aaa_stat_gather(&in, rgb, cfa);
        af_cols = rd16(rgb + 56);
        tile_r0c6 = rgb[130 + 6 * 6];
        // The output is 12 tiles wide, so its row 1 starts at tile 12, and slice 1's part of that
        // row at tile 18.
        tile_r1c0 = rgb[130 + 12 * 6];
        tile_r1c6 = rgb[130 + 18 * 6];
        hist_sat = dsp_rd32(rgb + AAA_RGB_HIST);
        in.still = 1;
        still_rv = aaa_stat_gather(&in, rgb, cfa);
        hist_wrap = dsp_rd32(rgb + AAA_RGB_HIST);
    });
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(af_cols, 12u);
    EXPECT_EQ(tile_r0c6, 0x20u);   // slice 1, tile 0
    EXPECT_EQ(tile_r1c0, 0x16u);   // slice 0, row 1
    EXPECT_EQ(tile_r1c6, 0x26u);   // slice 1, row 1
    EXPECT_EQ(hist_sat, 0xffffffffu);
    EXPECT_EQ(still_rv, 0);
    EXPECT_EQ(hist_wrap, 0x10u);
}

// Two kinds of outcome: a bad slice count or index returns 0 with a zeroed CFA table, while a
// stitched grid that is too large returns -1.
TEST_F(Dsp, SliceCountsAndIndexesOutsideTheOutputLeaveItZeroed)
{
    static int rv_six, rv_idx, rv_wide;
    static bool zero_six, zero_idx;
    static std::string log;
    go([] {
        imgproc_up();
        fifos_up();
        static UB rgb[AAA_RGB_SIZE], cfa[AAA_CFA_SIZE];
        aaa_gather_in in = fake_gather();
        UB *c0 = entry_at(fake.cfa_base, AAA_CFA_SIZE, 0);
        // The RGB side gets one well-formed slice, so what goes wrong below comes from the CFA
        // headers.
        header(entry_at(fake.rgb_base, AAA_RGB_SIZE, 0), 0, 0, 0, 0, 1, 1, 1, 1, 0);
        header(c0, 2, 2, 1, 1, 1, 1, 3, 2, 0);
        c0[130] = 0x55;
        // Filled with a nonzero pattern, so zeros afterwards prove that the gathering cleared the
        // table and did not just leave it alone.
        std::memset(cfa, 0xee, sizeof cfa);
        rv_six = aaa_stat_gather(&in, rgb, cfa);
        log = log_tail(3);
        zero_six = cfa[130] == 0 && cfa[48] == 0;
        header(c0, 2, 2, 1, 1, 1, 1, 1, 1, 5);   // slice index 5: no slot
        // Tile 0 of the entry still holds 0x55, so a slice copied despite its index would show in
        // the output.
        rv_idx = aaa_stat_gather(&in, rgb, cfa);
        zero_idx = cfa[130] == 0 && cfa[48] == 0;
        // A still capture's four slices of 32 AWB columns would stitch to 128 x 32 > 1024 tiles.
        for (UW s = 0; s < 4; s++) header(entry_at(fake.cfa_base, AAA_CFA_SIZE, s), 32, 32, 0, 0, 0, 0, 4, 1, UB(s));
        in.still = 1;
        rv_wide = aaa_stat_gather(&in, rgb, cfa);
    });
    EXPECT_EQ(rv_six, 0);
    EXPECT_TRUE(zero_six);
    EXPECT_NE(log.find("CFA slice number error(3x2=6)!!"), std::string::npos);
    EXPECT_EQ(rv_idx, 0);
    EXPECT_TRUE(zero_idx);
    EXPECT_EQ(rv_wide, -1);
}

}  // namespace

namespace {

// Tables that are packed behind each other in an entry land at fixed offsets in the output,
// whatever the size of the grids.
TEST_F(Dsp, WithOneEntryDeliveredTheTablesAreCopiedToTheirFixedPlacesAndBadPointersAreRefused)
{
    static int bad_out, bad_entry, mode0;
    static UW af0, ae0, hist0, awb0, cfa_ae0, cols_af, user;
    static std::string log;
    go([] {
        imgproc_up();
        fifos_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        ASSERT_EQ(set_awb_statistics_info(grid_req(2, 2, 24, 1, 2).data()), 0);   // the two FIFO objects
        // Module numbers start at 1, hence the shift by one less. The bit is added to the current
        // mask, so traces that are already on stay on.
        set_dsp_drvmsg_mode(2, get_dsp_drvmsg_mode(2) | 1u << (IAV_AAA - 1));         // 3A traces on the console
        static UB rgb[AAA_RGB_SIZE], cfa[AAA_CFA_SIZE];
        // The second entry of each FIFO, so the data can only be found through the pointers
        // delivered by fake_ptr(), not at the FIFO base.
        UB *r = entry_at(fake.rgb_base, AAA_RGB_SIZE, 1), *c = entry_at(fake.cfa_base, AAA_CFA_SIZE, 1);
        header(r, 2, 2, 2, 1, 3, 1, 1, 1, 0);   // AWB 2 x 2, AE 2 x 1, AF 3 x 1
        r[130] = 0xa1;                           // AF tile 0
        r[130 + 3 * 6] = 0xa2;                   // AE tile 0 after the three AF tiles
        r[130 + 3 * 6 + 2 * 2] = 0xa3;           // histogram after the two AE tiles
        c[130] = 0xc1;                           // AWB tile 0
        c[130 + 4 * 10] = 0xc2;                  // AE tile 0 after the four AWB tiles
        fake.rgb_entry = addr(r);
        fake.cfa_entry = addr(c);
        fake.mode = 0;
        bad_out = get_aaa_statistics(reinterpret_cast<UB *>(uintptr_t(0x1000)), cfa, 0);
        // The first address after the four entries, the smallest step outside the FIFO.
        fake.cfa_entry = fake.cfa_base + 4 * AAA_CFA_SIZE;   // past the FIFO
        bad_entry = get_aaa_statistics(rgb, cfa, 0);
        log = log_tail(4);
        fake.cfa_entry = addr(c);
        // Written into the output buffer before the call, since this word belongs to the caller
        // and must outlast the clearing of the rest.
        put32(rgb + AAA_RGB_USER_ADDR, 0x12345678);
        mode0 = get_aaa_statistics(rgb, cfa, 0);
        af0 = rgb[AAA_RGB_AF];
        ae0 = rgb[AAA_RGB_AE];
        hist0 = rgb[AAA_RGB_HIST];
        awb0 = cfa[AAA_CFA_AWB];
        cfa_ae0 = cfa[AAA_CFA_AE];
        // The only AF column count of 3 was written to the RGB entry's header; no header was
        // written to the CFA entry.
        cols_af = rd16(cfa + 126);
        user = dsp_rd32(rgb + AAA_RGB_USER_ADDR);
        iav_aaa_set_source(nullptr);
    });
    EXPECT_EQ(bad_out, -1);
    EXPECT_EQ(bad_entry, -1);
    EXPECT_NE(log.find("DSP returned cfa_ptr:"), std::string::npos);
    EXPECT_EQ(mode0, 0);
    EXPECT_EQ(af0, 0xa1u);
    EXPECT_EQ(ae0, 0xa2u);
    EXPECT_EQ(hist0, 0xa3u);
    EXPECT_EQ(awb0, 0xc1u);
    EXPECT_EQ(cfa_ae0, 0xc2u);
    EXPECT_EQ(cols_af, 3u);
    EXPECT_EQ(user, 0x12345678u);   // the caller's word survives the zeroing
}

}  // namespace

namespace {

// The same zeroed request is sent in three modes, so the mode alone decides the result.
TEST_F(Dsp, TheAdvancedRgbToYuvSetUpIsTakenInDecodeOnly)
{
    static int enc, vout, dec;
    go([] {
        imgproc_up();
        UB req[112] = {};
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        enc = set_rgb_to_yuv_adv_info(req);
        set_dsp_operation_mode(DSP_MODE_VOUT_ONLY);
        vout = set_rgb_to_yuv_adv_info(req);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        dec = set_rgb_to_yuv_adv_info(req);
    });
    EXPECT_EQ(enc, -1);
    EXPECT_EQ(vout, -1);
    EXPECT_EQ(dec, 0);
}

TEST_F(Dsp, TheDualAndFifoSetUpsNeedEncodeAndTheirOwnConditions)
{
    static int dual_time, dual_theme, dual_ok, fifo_time, both;
    static UW base_word;
    go([] {
        imgproc_up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        UB req[AAA_STAT_REQ_SIZE] = {};
        const UB on = 1;
        dual_time = set_aaa_statistics_info_dual(req, &on);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        // The mode now fits but the theme byte is still 0, which is refused; setting it to 1 below
        // is the one change that makes the call succeed.
        dual_theme = set_aaa_statistics_info_dual(req, &on);   // theme byte 81 is 0
        req[AAA_STAT_REQ_GRP] = 1;
        dual_ok = set_aaa_statistics_info_dual(req, &on);
        // Limits are last bytes: the second range is 0x880 = 2176 bytes, exactly one RGB entry.
        fifo_time = set_aaa_statistics_fifo_info(0xc1000000u, 0xc100317fu, 0xc1004000u, 0xc100487fu);   // not RJPEG
        both = set_ae_awb_statistics_info(req);
        // Byte 12 of the request is the place of the CFA FIFO base, so an accepted set-up would
        // have left an address here.
        base_word = dsp_rd32(iav_aaa_stat_request() + 12);
    });
    EXPECT_EQ(dual_time, -1);
    EXPECT_EQ(dual_theme, -1);
    EXPECT_EQ(dual_ok, 0);
    EXPECT_EQ(fifo_time, -1);
    EXPECT_EQ(both, -1);
    EXPECT_EQ(base_word, 0u);   // a refused FIFO set-up stores nothing
}

}  // namespace

namespace {

// Each refusal is followed by a call that differs in one respect and is accepted, which ties the
// refusal to that one condition.
TEST_F(Dsp, TheAlphaPlanesAndTheFrameBufferMustBeAlignedAndTheFrameBufferWaitsForAnIdleEncoder)
{
    static int misaligned, aligned, fb_odd, fb_decode, fb_ok;
    static std::string log;
    go([] {
        imgproc_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        UB alpha[20] = {};
        put32(alpha, 0xc1000020u);
        put32(alpha + 4, 0xc1000040u);
        put16(alpha + 8, 64);
        put16(alpha + 14, 64);
        put16(alpha + 12, 32);
        put16(alpha + 18, 24);   // chroma height not a multiple of 16
        misaligned = set_dsp_alpha_channel(alpha);
        log = log_tail(2);
        // 24 leaves a remainder of 8 when divided by 16; 16 leaves none. No other field changes
        // between the two calls.
        put16(alpha + 18, 16);
        aligned = set_dsp_alpha_channel(alpha);
        UB fb[8] = {};
        // Only 16 bytes past the address accepted below, so a multiple of 16 is not enough for the
        // frame buffer.
        put32(fb, 0x1000010);
        fb_odd = set_dsp_frame_buffer(fb);
        put32(fb, 0x1000000);
        // The well-aligned address is tried in DECODE first, so this refusal is due to the mode.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        fb_decode = set_dsp_frame_buffer(fb);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        fb_ok = set_dsp_frame_buffer(fb);
    });
    EXPECT_EQ(misaligned, -1);
    EXPECT_NE(log.find("set_dsp_alpha_channel API: some fields are not properly aligned"), std::string::npos);
    EXPECT_EQ(aligned, 0);
    EXPECT_EQ(fb_odd, -1);
    EXPECT_EQ(fb_decode, -1);
    EXPECT_EQ(fb_ok, 0);
}

}  // namespace
