// The still pipeline's pieces: the dark-frame subtraction on a small fixture, the pitch and
// zoom-window rules, the dump names, and the descriptor stage runner against a scripted DSP that
// answers every stage by filling its output planes with the stage's number; its dump files judged
// on the card image with mtools.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_tools.h"
#include "system/services.h"
#include "card_fixture.h"
#include "core/byteorder.h"
#include "log_text.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/mwfio.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

TEST(PhotoPipe, DarkFrameSubtractionClampsAndOffsetsOnlyRealDifferences)
{
    // The offset is the magnitude of the lowest level: -70 gives 70, where the mean of the four
    // would give 65.
    const H levels[4] = {-64, -60, -70, -66};
    EXPECT_EQ(photofctl_black_offset(levels), 70);
    struct row {
        const char *what;
        UH first, second;
        int offset;
        UH want;
    };
    // The difference gets the offset if it is above zero and the sum stays below 16384. So 900 -
    // 400 = 500 becomes 570, and 16413 - 100 = 16313 becomes 16383, but 16480 - 100 = 16380 would
    // reach 16450 and therefore stays 16380. With the negative offset 110 - 100 = 10 would fall to
    // -54, which is held at 0 because the unsigned sample would otherwise wrap.
    static const row rows[] = {
        {"a negative difference clamps to 0", 100, 300, 70, 0},
        {"a zero difference gets no offset", 500, 500, 70, 0},
        {"a difference gets the offset", 900, 400, 70, 570},
        {"no offset at 16384 or above", 16480, 100, 70, 16380},
        {"just below 16384", 16413, 100, 70, 16383},
        {"a negative offset never wraps the sample", 110, 100, -64, 0},
        {"a negative offset below the difference", 200, 100, -64, 36},
    };
    // The rows become two parallel sample arrays, so result i belongs to rows[i].
    std::vector<UH> first, second;
    for (const row &r : rows) {
        first.push_back(r.first);
        second.push_back(r.second);
    }
    std::vector<UH> got = first;
    // One run per offset over the whole fixture, each row judged against its own offset.
    for (int offset : {70, -64}) {
        // The subtraction overwrites the first raw, so the second run must start from a fresh copy
        // or it would work on samples already corrected with the other offset.
        got = first;
        photofctl_subtract_dark(got.data(), second.data(), UW(got.size()), offset);
        for (size_t i = 0; i < std::size(rows); i++) {
            // Rows of the other offset are computed in this run too, but their expected value does
            // not hold for it.
            if (rows[i].offset == offset) {
                EXPECT_EQ(got[i], rows[i].want) << rows[i].what;
            }
        }
    }
    EXPECT_EQ(second[0], 300) << "the second raw is read only";
}

TEST(PhotoPipe, PitchesAndZoomWindows)
{
    // Zero stays zero instead of taking one unit, and an exact multiple of 32 is not raised.
    struct { UW in, want; } pitches[] = {{0, 0}, {1, 32}, {32, 32}, {33, 64}, {1920, 1920}};
    for (auto &p : pitches)
        EXPECT_EQ(photofctl_align32(p.in), p.want) << p.in;

    // A window is x, y, width and height, placed inside the main picture.
    const photo_zoom_window wins[2] = {{16, 8, 320, 240}, {64, 32, 640, 480}};
    // The first field is the number of windows. The second decides the size of the pick: 0 keeps
    // the main picture's size, 1 takes the window's own.
    photo_zoom_table fixed{2, 0, wins, nullptr}, variable{2, 1, wins, nullptr}, empty{0, 0, nullptr, nullptr};
    struct row {
        const char *what;
        const photo_zoom_table *t;
        UW phase;
        int result;
        UW y;
        UH w, h;
        UW window;
    };
    constexpr UW Y = 0xc5000000u;
    // Phase 0 needs no table and reports window 0xffffffff. Later phases count the windows from
    // one and wrap, so phase 3 of two windows is (3 - 1) % 2 = 0. The address moves by x plus y
    // lines of the main width: window 0 starts 16 + 1920 * 8 = 15376 bytes after Y.
    const row rows[] = {
        {"phase 0 is the main picture", &fixed, 0, 0, Y, 1920, 1080, 0xffffffffu},
        {"phase 0 without a table", nullptr, 0, 0, Y, 1920, 1080, 0xffffffffu},
        {"first window", &fixed, 1, 0, Y + 16 + 1920 * 8, 1920, 1080, 0},
        {"second window", &fixed, 2, 0, Y + 64 + 1920 * 32, 1920, 1080, 1},
        {"windows repeat", &fixed, 3, 0, Y + 16 + 1920 * 8, 1920, 1080, 0},
        {"variable size", &variable, 2, 0, Y + 64 + 1920 * 32, 640, 480, 1},
        {"no windows", &empty, 1, -1, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        photo_zoom_pick p{};
        EXPECT_EQ(photofctl_zoom_pick(r.t, r.phase, Y, 1920, 1080, &p), r.result) << r.what;
        // A refused pick is not examined, so the zeros in the failing row are mere fillers.
        if (r.result == 0) {
            EXPECT_EQ(p.y_addr, r.y) << r.what;
            EXPECT_EQ(p.w, r.w) << r.what;
            EXPECT_EQ(p.h, r.h) << r.what;
            EXPECT_EQ(p.window, r.window) << r.what;
        }
    }
}

// The stripes of a motion search: equal widths on 16, the last taking the rest rounded up to 16;
// the initial vector of a full-resolution pass: each component halved away from zero, x x 16 in
// 15 bits, y from bit 19.
TEST(PhotoPipe, StripesAndInitialVectors)
{
    // 640 / 3 is 213, cut down to 208 for the first two stripes; the last starts at 416 and takes
    // the remaining 224. A single stripe of 150 is rounded up to 160, and a stripe count of 0
    // gives the whole width instead of dividing by zero.
    struct { UW width, stripes, s, x, w; } stripes[] = {
        {640, 3, 0, 0, 208}, {640, 3, 1, 208, 208}, {640, 3, 2, 416, 224},
        {160, 1, 0, 0, 160}, {150, 1, 0, 0, 160}, {640, 0, 0, 0, 640},
    };
    for (auto &r : stripes) {
        // Both outputs start at a value no row expects, so a result that was not written fails the
        // check.
        UW x = 99, w = 99;
        photofctl_stripe_of(r.width, r.stripes, r.s, &x, &w);
        EXPECT_EQ(x, r.x) << r.width << "/" << r.stripes << " #" << r.s;
        EXPECT_EQ(w, r.w) << r.width << "/" << r.stripes << " #" << r.s;
    }
    // An x of 3 halves to 2 and gives 2 * 16 = 32. An x of -3 halves to -2, and -32 kept in 15
    // bits is 0x7fe0, so the sign does not spill into the y part. A y of -5 halves to -3, and -3
    // << 19 is 0xffe80000.
    struct { W x, y; UW want; } mvs[] = {
        {0, 0, 0}, {3, 0, 32}, {2, 0, 16}, {-3, 0, 0x7fe0}, {0, 5, 3u << 19}, {0, -5, 0xffe80000u},
    };
    for (auto &r : mvs)
        EXPECT_EQ(photofctl_initial_mv(r.x, r.y), r.want) << r.x << "," << r.y;
}

TEST(PhotoPipe, DumpNamesCarryTwoDigitStageNumbers)
{
    mw_set_active_slot(-1);   // no slot chosen: drive A: as written
    char n[32];
    for (int i = 0; i < 100; i++) {
        // The last two of the three underscores give way to the digits and the first stays as
        // separator, so the name keeps its length and numbers below 10 get a leading zero.
        ASSERT_EQ(photofctl_dump_name(n, sizeof n, "A:\\DE_OUT___.y", i), 0);
        char want[32];
        snprintf(want, sizeof want, "A:\\DE_OUT_%02d.y", i);
        EXPECT_STREQ(n, want);
    }
    ASSERT_EQ(photofctl_dump_name(n, sizeof n, "A:\\DE_INP1___.uv", 7), 0);
    EXPECT_STREQ(n, "A:\\DE_INP1_07.uv");
    // Stage number -1 means an unnumbered dump, so a name without placeholder underscores is
    // accepted here.
    ASSERT_EQ(photofctl_dump_name(n, sizeof n, "A:\\SRC_1.RAW", -1), 0);
    EXPECT_STREQ(n, "A:\\SRC_1.RAW");
    mw_set_active_slot(3);
    // The slot is added to the letter already in the name: E plus 3 is H, and an A: name would go
    // to D:.
    ASSERT_EQ(photofctl_dump_name(n, sizeof n, "E:\\Y_REF.Y", -1), 0);
    EXPECT_STREQ(n, "H:\\Y_REF.Y") << "the active slot raises the drive letter";
    mw_set_active_slot(-1);
    // 100 would need a third digit, so the name is refused rather than widened or cut.
    EXPECT_EQ(photofctl_dump_name(n, sizeof n, "A:\\DE_OUT___.y", 100), -1);
    EXPECT_EQ(photofctl_dump_name(n, sizeof n, "A:\\DST.RAW", 3), -1) << "no digits to write";
    // The name has 14 characters and needs 15 bytes with its terminator, so a buffer of 8 is
    // refused.
    EXPECT_EQ(photofctl_dump_name(n, 8, "A:\\DE_OUT___.y", 3), -1) << "too long";
}

// ---- the stage runner ----------------------------------------------------------------------------

namespace F2 = dsp_wire::still_yuv2yuv;
namespace FB = dsp_wire::still_blend;
namespace FW = dsp_wire::still_vwarp;
namespace FR = dsp_wire::still_raw2yuv;
using dsp_wire::field;

// ---- the stage launchers -------------------------------------------------------------------------

// The DSP as the launchers see it: the kind and the request of the last command.
struct last_cmd {
    // The DSP operations are plain function pointers without a context argument, so the hooks and
    // the test meet in this one static record.
    static last_cmd &get()
    {
        static last_cmd l;
        return l;
    }
    char kind = 0;
    UB req[64] = {};
    static int keep(char k, const void *r)
    {
        get().kind = k;
        // The request is kept by value, so its fields can be read after the launcher has returned.
        // The length is fixed whatever the command, so a request handed in must be at least 64
        // bytes long.
        memcpy(get().req, r, sizeof get().req);
        return 0;
    }
    static UW field_of(const dsp_field &f) { return dsp_field_get(get().req, f, 4); }
};
// An operation receives just its request and not which operation it is, so the kind letter is
// built into a separate function for each table entry.
template <char K>
int keep(const void *r) { return last_cmd::keep(K, r); }
int no_release() { return 0; }
constexpr photo_dsp_ops launcher_ops = {
    .capture_adv = keep<'a'>,
    .raw2yuv = keep<'r'>,
    .resample_yuv = keep<'y'>,
    .blend = keep<'b'>,
    .vwarp = keep<'w'>,
    .raw2raw = keep<'2'>,
    .subtract = keep<'s'>,
    .combine = keep<'c'>,
    .timer_mode = keep<'t'>,
    .release = no_release,
};

TEST(PhotoPipe, StageLaunchersReadAndWriteTheCapturesBuffers)
{
    namespace R2R = dsp_wire::still_raw2raw;
    namespace FS = dsp_wire::still_raw_frame_subtraction;
    namespace CB = dsp_wire::still_combine;
    // The buffers lie far apart, so an address taken from the wrong one, or with the wrong offset,
    // cannot match by chance. Y_SIZE counts 1088 lines although the picture has 1080, so an offset
    // from the buffer size differs from one computed from the picture size.
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x400000u, Y = 0xc6000000u, Y_SIZE = 1920u * 1088u, WORK = 0xc7000000u;
    constexpr UW SCREEN = 0xc7800000u, AREA = 0xc8000000u;
    struct check {
        const dsp_field *f;
        UW want;
    };
    struct row {
        const char *what;
        void (*launch)(photo_instance &);
        UH raw_w;
        char kind;
        UB stage;
        std::vector<check> checks;
    };
    // A raw width of 1000 samples is 2000 bytes, aligned up to a pitch of 2016. Chroma inside the
    // Y buffer is found at half the buffer size, Y_SIZE / 2 = 1044480. In the work and screen
    // buffers it follows from the picture size instead: 1920 * 1080 * 2 after the luma for raw to
    // YUV, 1920 * 1080 for the blend and 960 * 540 for the screen.
    const row rows[] = {
        {"raw to raw in place", photofctl_raw2raw, 1000, '2', PHOTO_STAGE_RAW2RAW,
         {{&field<R2R::fields, "src_addr">, RAW}, {&field<R2R::fields, "dst_addr">, RAW},
          {&field<R2R::fields, "src_pitch">, 2016}}},
        {"frame subtraction of the second raw", photofctl_frame_subtraction, 1000, 's', PHOTO_STAGE_SUBTRACT,
         {{&field<FS::fields, "src_addr1">, RAW}, {&field<FS::fields, "src_addr2">, RAW + RAW_SIZE},
          {&field<FS::fields, "dst_addr">, WORK}, {&field<FS::fields, "pitch">, 2016}}},
        {"raw to YUV into the work buffer", photofctl_raw2yuv, 1000, 'r', PHOTO_STAGE_RAW2YUV,
         {{&field<FR::fields, "src_addr">, RAW}, {&field<FR::fields, "src_pitch">, 2016},
          {&field<FR::fields, "dst_l_addr">, WORK}, {&field<FR::fields, "dst_c_addr">, WORK + 1920u * 1080u * 2},
          {&field<FR::fields, "dst_pitch">, 1920}}},
        {"a zero width gives a zero pitch", photofctl_raw2yuv, 0, 'r', PHOTO_STAGE_RAW2YUV,
         {{&field<FR::fields, "src_pitch">, 0}, {&field<FR::fields, "src_width">, 0}}},
        {"HDR combine of screen and main", photofctl_hdr_proc, 1000, 'c', PHOTO_STAGE_COMBINE,
         {{&field<CB::fields, "src1_l_addr">, SCREEN}, {&field<CB::fields, "src2_l_addr">, Y},
          {&field<CB::fields, "src2_c_addr">, Y + Y_SIZE / 2}, {&field<CB::fields, "dst_l_addr">, AREA},
          {&field<CB::fields, "dst_height">, 1088}, {&field<CB::fields, "src2_zoom_factor_x">, 0x10000}}},
        {"YUV resample to the screen", photofctl_yuv_resample, 1000, 'y', PHOTO_STAGE_RESAMPLE,
         {{&field<F2::fields, "src_l_addr">, Y}, {&field<F2::fields, "src_c_addr">, Y + Y_SIZE / 2},
          {&field<F2::fields, "dst_l_addr">, SCREEN}, {&field<F2::fields, "dst_c_addr">, SCREEN + 960u * 540u},
          {&field<F2::fields, "dst_l_pitch">, 960}, {&field<F2::fields, "if_rotate">, 1}}},
        {"blend of six planes half a Y plane apart", photofctl_mctf_blend, 1000, 'b', PHOTO_STAGE_BLEND,
         {{&field<FB::fields, "src1_l_addr">, Y}, {&field<FB::fields, "src2_l_addr">, Y + Y_SIZE},
          {&field<FB::fields, "alpha_c_addr">, Y + 5 * (Y_SIZE / 2)}, {&field<FB::fields, "dst_l_addr">, WORK},
          {&field<FB::fields, "dst_c_addr">, WORK + 1920u * 1080u}}},
    };
    // The launchers send through this installed table, so it must be in place before the first
    // launch and is taken out again at the end.
    photofctl_dsp_ops_set(&launcher_ops);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The instance is static and outlives a row, so it is cleared each time; a job slot or
        // stage code left by the previous launcher would otherwise spoil the checks.
        static photo_instance in;
        in = photo_instance{};
        // The launcher needs a free DSP job slot. With two slots and none in use it takes the
        // first, which is why the mask is expected to be 1.
        in.cap.dsp_job_slots = 2;
        in.cap.zoom = 0x80;
        in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = r.raw_w, in.sp.raw_h = 750;
        in.sp.y_base = Y, in.sp.y_size = Y_SIZE, in.sp.main_w = 1920, in.sp.main_h = 1080, in.sp.work_buf = WORK;
        in.sp.screen_base = SCREEN, in.sp.screen_w = 960, in.sp.screen_h = 540, in.sp.cap_area = AREA;
        // With the record cleared, a launcher that sends nothing leaves kind 0 and fails, instead
        // of passing on the previous row's command.
        last_cmd::get() = last_cmd{};
        r.launch(in);
        EXPECT_EQ(last_cmd::get().kind, r.kind);
        EXPECT_EQ(in.cap.stage_code, r.stage);
        EXPECT_EQ(in.cap.dsp_job_mask, 1) << "one DSP job slot taken";
        for (const check &c : r.checks)
            EXPECT_EQ(last_cmd::field_of(*c.f), c.want) << c.f->name;
    }
    photofctl_dsp_ops_set(nullptr);
}

// Addresses here are 32-bit values and are widened before the cast. The result can be used just
// where that address is mapped in the test process.
template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// The scripted DSP: each stage command is recorded and its output planes filled with 0x40 plus the
// number of the command, the UV plane with that value's complement.
struct scripted {
    // One shared state, because the operations carry no context; run() resets it so that the
    // command numbers start from zero again.
    static scripted &get()
    {
        static scripted s;
        return s;
    }
    std::vector<char> kinds;
    static UW val(const void *rec, const dsp_field &f) { return dsp_field_get(static_cast<const UB *>(rec), f, 4); }
    static int answer(char kind, UW y, UW uv, UW pitch, UW h)
    {
        scripted &s = get();
        // The value is taken before the command is added, so the first command fills with 0x40 and
        // the fourth with 0x43. Commands that fill nothing are counted as well and would shift the
        // later values.
        const UB v = UB(0x40 + s.kinds.size());
        s.kinds.push_back(kind);
        // The two top bits are set to reach the plane at the address where the test reads it; an
        // address that already has them is unchanged.
        memset(at<void>(y | 0xc0000000u), v, pitch * h);
        // The UV plane is filled over the full pitch * h, as large as the Y plane, so its buffer
        // needs that much room. The complement, 0xbf for 0x40, makes swapped Y and UV planes
        // visible.
        memset(at<void>(uv | 0xc0000000u), UB(~v), pitch * h);
        return 0;
    }
    static int adv(const void *) { return get().kinds.push_back('a'), 0; }
    static int r2y(const void *r)
    {
        return answer('r', val(r, field<FR::fields, "dst_l_addr">), val(r, field<FR::fields, "dst_c_addr">),
                      val(r, field<FR::fields, "dst_pitch">), val(r, field<FR::fields, "dst_height">));
    }
    static int y2y(const void *r)
    {
        return answer('y', val(r, field<F2::fields, "dst_l_addr">), val(r, field<F2::fields, "dst_c_addr">),
                      val(r, field<F2::fields, "dst_l_pitch">), val(r, field<F2::fields, "dst_l_height">));
    }
    static int blend(const void *r)
    {
        return answer('b', val(r, field<FB::fields, "dst_l_addr">), val(r, field<FB::fields, "dst_c_addr">),
                      val(r, field<FB::fields, "dst_l_pitch">), val(r, field<FB::fields, "img_l_height">));
    }
    static int warp(const void *r)
    {
        return answer('w', val(r, field<FW::fields, "dst_l_addr">), val(r, field<FW::fields, "dst_c_addr">),
                      val(r, field<FW::fields, "dst_l_pitch">), val(r, field<FW::fields, "dst_l_height">));
    }
    static int timer(const void *) { return get().kinds.push_back('t'), 0; }
    // A stage that the test descriptors do not ask for leaves a question mark, which breaks the
    // comparison of the command order.
    static int none(const void *) { return get().kinds.push_back('?'), 0; }
    static int release() { return get().kinds.push_back('x'), 0; }
};
constexpr photo_dsp_ops scripted_ops = {
    .capture_adv = scripted::adv,
    .raw2yuv = scripted::r2y,
    .resample_yuv = scripted::y2y,
    .blend = scripted::blend,
    .vwarp = scripted::warp,
    .raw2raw = scripted::none,
    .subtract = scripted::none,
    .combine = scripted::none,
    .timer_mode = scripted::timer,
    .release = scripted::release,
};

// One plane is 64 * 16 = 1024 bytes.
constexpr UW PITCH = 64, H = 16, PLANE = PITCH * H;

// A descriptor buffer: YUV-to-YUV (planes 0, 1 to 2, 3), warp (2, 3 to 4, 5), blend (0-5 to 6, 7),
// raw-to-YUV (the raw in plane 8 to 9, 10); plane k at base + k * PLANE.
struct desc_buffer {
    UW base, desc;
    UW plane(UW k) const { return base + k * PLANE; }
    // The stages are chained through their planes: the warp reads what the first stage wrote, and
    // the blend takes the warp's output as its alpha pair. A stage run out of order would
    // therefore read a plane's starting pattern instead of a stage result.
    void build(UB dump_flag)
    {
        UB *d = at<UB>(desc);
        memset(d, 0, 1024);
        namespace D = still_de;
        UB *r = d;
        // r is captured by reference, so the three consecutive numbers go into whichever record is
        // being built; ids(10) writes 10, 11 and 12.
        auto ids = [&](UW a) { for (UW i = 0; i < 3; i++) wr_le32(r + D::IDS + 4 * i, a + i); };
        wr_le32(r + D::TYPE, STILL_DE_YUV2YUV);
        r[D::DUMP] = dump_flag;
        wr_le32(r + D::Y2Y_IN_Y, plane(0)), wr_le32(r + D::Y2Y_IN_UV, plane(1));
        wr_le32(r + D::Y2Y_OUT_Y, plane(2)), wr_le32(r + D::Y2Y_OUT_UV, plane(3));
        wr_le16(r + D::Y2Y_IN_W, PITCH), wr_le16(r + D::Y2Y_IN_H, H), wr_le16(r + D::Y2Y_OUT_W, PITCH);
        wr_le16(r + D::Y2Y_OUT_H, H), wr_le16(r + D::Y2Y_PITCH, PITCH);
        ids(10);
        // Records follow each other without a gap, so r must advance by the size of the record
        // just written. The blend record has a size of its own, and a wrong step would make the
        // runner read the next type from the wrong place.
        r += STILL_DE_REC;
        wr_le32(r + D::TYPE, STILL_DE_WARP);
        r[D::DUMP] = dump_flag;
        wr_le32(r + D::Y2Y_IN_Y, plane(2)), wr_le32(r + D::Y2Y_IN_UV, plane(3));
        wr_le32(r + D::Y2Y_OUT_Y, plane(4)), wr_le32(r + D::Y2Y_OUT_UV, plane(5));
        wr_le16(r + D::Y2Y_IN_W, PITCH), wr_le16(r + D::Y2Y_IN_H, H), wr_le16(r + D::Y2Y_OUT_W, PITCH);
        wr_le16(r + D::Y2Y_OUT_H, H), wr_le16(r + D::Y2Y_PITCH, PITCH);
        ids(20);
        r += STILL_DE_REC;
        wr_le32(r + D::TYPE, STILL_DE_BLEND);
        r[D::DUMP] = dump_flag;
        for (UW i = 0; i < 8; i++)   // in1, in2, alpha (planes 0-5), out (6, 7)
            wr_le32(r + D::BL_PLANES + 4 * i, plane(i));
        wr_le16(r + D::BL_W, PITCH), wr_le16(r + D::BL_H, H), wr_le16(r + D::BL_PITCH, PITCH);
        ids(30);
        r += STILL_DE_BLEND_REC;
        wr_le32(r + D::TYPE, STILL_DE_RAW2YUV);
        r[D::DUMP] = dump_flag;
        wr_le32(r + D::R2Y_RAW, plane(8));
        // The width counts samples and the pitch counts bytes: 32 samples of two bytes fill the
        // 64-byte line exactly.
        wr_le16(r + D::R2Y_RAW_W, PITCH / 2), wr_le16(r + D::R2Y_RAW_PITCH, PITCH), wr_le16(r + D::R2Y_RAW_H, H);
        wr_le32(r + D::R2Y_Y, plane(9)), wr_le32(r + D::R2Y_UV, plane(10));
        wr_le16(r + D::R2Y_W, PITCH), wr_le16(r + D::R2Y_H, H), wr_le16(r + D::R2Y_PITCH, PITCH);
        ids(40);
    }
};

struct report {
    UW id0, y;
};
std::vector<report> &reports()
{
    static std::vector<report> r;
    return r;
}
// Of the three identifiers the first is enough to tell the stages apart, since the descriptors
// number them 10, 20, 30 and 40.
void on_done(UW id0, UW, UW, const UB *rec) { reports().push_back({id0, rd_le32(rec + still_de_pic::Y)}); }

class PhotoStillDe : public cardtest::Card {
protected:
    // Runs the four stages and one more call (which finds the stages done) with the given switch
    // and descriptor dump flag; the output planes' bytes after each stage are kept.
    void run(const std::string &img, UW switch_on, UB dump_flag)
    {
        // The scenario lambda captures nothing, so the arguments reach it through statics that are
        // set before it starts.
        static UW sw;
        static UB flag;
        sw = switch_on, flag = dump_flag;
        scripted::get() = scripted{};
        reports().clear();
        outputs().clear();
        run_card(img, [] {
            ASSERT_EQ(cfs_init(), 0);
            ASSERT_EQ(mw_fio_init(), 0);
            mem_map_virtual.total = 0x10000000u;
            mw_set_active_slot(3);   // the card's slot: the dumps go to D:
            photofctl_dsp_ops_set(&scripted_ops);
            photofctl_still_dump_switch(sw);
            static photo_instance in;
            in = photo_instance{};
            in.cap.dsp_job_slots = 4;
            in.cap.yuv_slots = 4;
            // The descriptors lie 0x10000 bytes below plane 0, so filling the planes cannot
            // overwrite them.
            desc_buffer b{coretest::test_cached_start + 0x500000u, coretest::test_cached_start + 0x4f0000u};
            // Each plane first holds its own number, so a dump of an unwritten input names its
            // plane: the raw input must read as 8, the first stage's input as 0.
            for (UW k = 0; k < 11; k++)
                memset(at<void>(b.plane(k)), int(k), PLANE);
            b.build(flag);
            // A count of 0 finishes at once: nothing is issued.
            in.sp.de_stage_count = 0;
            ASSERT_EQ(photofctl_still_de_set_buffer(b.desc), 0);
            photofctl_still_de_next(&in);
            EXPECT_TRUE(scripted::get().kinds.empty());
            EXPECT_EQ(in.cap.de_stage, 0);
            in.sp.de_stage_count = 4;
            in.sp.de_done = on_done;
            // These are the Y output planes of the four stages, in the order of the descriptors.
            const UW outs[4] = {2, 4, 6, 9};
            // The output is copied right after its stage, before a later one could change it. The
            // fifth call finds the stage count reached; it makes the runner forget the last stage
            // type and issues no command.
            for (int i = 0; i < 5; i++) {
                photofctl_still_de_next(&in);
                if (i < 4)
                    outputs().push_back(std::string(at<char>(b.plane(outs[i])), PLANE));
            }
            EXPECT_EQ(in.cap.de_stage, 4);
            EXPECT_EQ(in.cap.de_last_type, 0u) << "forgotten at the end";
            // The switch, the operations and the slot are global settings, so they are put back
            // for the tests that follow.
            photofctl_still_dump_switch(0);
            photofctl_dsp_ops_set(nullptr);
            mw_set_active_slot(-1);
        });
    }
    static std::vector<std::string> &outputs()
    {
        static std::vector<std::string> o;
        return o;
    }
    std::string card_file(const std::string &img, const std::string &name)
    {
        // The file is copied out of the image by mtools, so the dump is judged by a FAT reader
        // independent of the code under test.
        const std::string out = path(name + ".out");
        int st = 0;
        hosttools::sh("mcopy -n " + m(img) + " ::" + name + " '" + out + "' 2>/dev/null", &st);
        // A missing dump yields a text that cannot equal a plane of 1024 bytes, so it shows as a
        // mismatch rather than as an empty file.
        if (st != 0)
            return "<missing>";
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Equal contents, said by size and first byte when they differ (never the bytes themselves).
    static ::testing::AssertionResult same(const std::string &got, const std::string &want)
    {
        if (got == want)
            return ::testing::AssertionSuccess();
        // An empty result has no first byte and is reported as -1.
        return ::testing::AssertionFailure() << got.size() << " bytes (first " << (got.empty() ? -1 : int(UB(got[0])))
                                             << "), want " << want.size() << " (first " << int(UB(want[0])) << ")";
    }
    std::string listing(const std::string &img) { return hosttools::sh("mdir -b " + m(img) + " :: 2>/dev/null"); }
};

TEST_F(PhotoStillDe, StagesRunInOrderAndTheirDumpsHoldTheBytesTheyName)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    run(img, 1, 0);
    // The letters give both the order and the number of commands: the fifth call adds none, and no
    // timer mode or release is sent.
    EXPECT_EQ(std::string(scripted::get().kinds.begin(), scripted::get().kinds.end()), "ywbr");
    ASSERT_EQ(outputs().size(), 4u);
    // Each stage's output as the DSP left it, and the inputs as issued.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        char name[32];
        snprintf(name, sizeof name, "DE_OUT_%02d.y", i);
        // The dump is compared with the memory copied after the stage, and that copy with the
        // scripted value, so a failure tells a wrong dump from a wrong stage.
        EXPECT_TRUE(same(card_file(img, name), outputs()[size_t(i)]));
        EXPECT_TRUE(same(outputs()[size_t(i)], std::string(PLANE, char(0x40 + i))));
        snprintf(name, sizeof name, "DE_OUT_%02d.uv", i);
        EXPECT_TRUE(same(card_file(img, name), std::string(PLANE, char(~(0x40 + i)))));
    }
    EXPECT_TRUE(same(card_file(img, "DE_INP_00.y"), std::string(PLANE, char(0))));
    EXPECT_TRUE(same(card_file(img, "DE_INP_01.y"), std::string(PLANE, char(0x40)))) << "the warp reads the first output";
    // The alpha pair is planes 4 and 5. The warp was command 1, so its Y plane is 0x41 and its UV
    // plane the complement, 0xbe.
    EXPECT_TRUE(same(card_file(img, "DE_INPa_02.uv"), std::string(PLANE, char(~0x41)))) << "the warp's UV output";
    // No stage writes plane 8, so the dumped raw still has its starting pattern.
    EXPECT_TRUE(same(card_file(img, "DE_INP_03.raw"), std::string(PLANE, char(8))));
    // The stage-done callback after each stage, with its identifiers and output.
    ASSERT_EQ(reports().size(), 4u);
    const UW ids[4] = {10, 20, 30, 40};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(reports()[i].id0, ids[i]);
    expect_clean(img);
}

TEST_F(PhotoStillDe, NothingIsWrittenWithDumpingOff)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    run(img, 0, 0);
    // Dumping must not influence the work itself: the four commands are issued as before.
    EXPECT_EQ(scripted::get().kinds.size(), 4u);
    EXPECT_EQ(listing(img).find("DE_"), std::string::npos) << listing(img);
    expect_clean(img);
}

TEST_F(PhotoStillDe, ADescriptorDumpFlagDumpsWithTheSwitchOff)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    run(img, 0, 1);
    // The global switch is 0 here, so the flag in the record is enough by itself. The warp is
    // command 1 and fills with 0x41.
    EXPECT_TRUE(same(card_file(img, "DE_OUT_01.y"), std::string(PLANE, char(0x41))));
    expect_clean(img);
}

// A capture stage: the descriptor's outputs become the capture's, the per-capture part is reset
// for a new exposure (picture 0 marked for capture, process modes 3, the next phase), the DSP
// enters its timer mode; once the stage count is reached the runner forgets the stage.
TEST_F(PhotoStillDe, ACaptureStageStartsANewExposure)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    // The instance and the two strings are static because the scenario fills them and the checks
    // read them after it has ended.
    static photo_instance in;
    static std::string kinds_after_capture, kinds_at_end;
    run_card(img, [] {
        scripted::get() = scripted{};
        photofctl_dsp_ops_set(&scripted_ops);
        in = photo_instance{};
        // The counters start at leftover values, 5 raws and 2 pending, so the later zeros prove a
        // reset and not just an untouched field.
        in.cap.raw_count = 5, in.cap.pending = 2, in.cap.phase_index = 0;
        const UW desc = coretest::test_cached_start + 0x4f0000u;
        UB *d = at<UB>(desc);
        memset(d, 0, STILL_DE_REC);
        namespace D = still_de;
        wr_le32(d + D::TYPE, STILL_DE_CAPTURE);
        wr_le32(d + D::CAP_Y, 0xc6000000u), wr_le32(d + D::CAP_UV, 0xc6200000u);
        wr_le16(d + D::CAP_W, 1280), wr_le16(d + D::CAP_H, 720);
        // The descriptor address is put straight into the instance here, without the set-buffer
        // call used for the four-stage run.
        in.sp.de_buffer = desc;
        in.sp.de_stage_count = 1;
        photofctl_still_de_next(&in);
        kinds_after_capture.assign(scripted::get().kinds.begin(), scripted::get().kinds.end());
        // The stage is counted when the exposure is started, not when its picture arrives, so the
        // stage count is reached while the type is still remembered.
        EXPECT_EQ(in.cap.de_stage, 1);
        EXPECT_EQ(in.cap.de_last_type, STILL_DE_CAPTURE);
        photofctl_still_de_next(&in);   // the capture's JPEG: the stages are done
        kinds_at_end.assign(scripted::get().kinds.begin(), scripted::get().kinds.end());
        photofctl_dsp_ops_set(nullptr);
    });
    // The capture itself is no still command: the timer mode is the single request to the DSP, and
    // the new picture is left to the capture flow.
    EXPECT_EQ(kinds_after_capture, "t") << "the DSP timer mode for the exposure";
    EXPECT_EQ(kinds_at_end, "t") << "nothing more is issued";
    EXPECT_EQ(in.sp.y_base, 0xc6000000u);
    EXPECT_EQ(in.sp.main_w, 1280);
    EXPECT_EQ(in.cap_flags, PHOTO_CAP_RAW_FLOW);
    EXPECT_EQ(in.cap.pic_state[0], STM_CAPTURE);
    EXPECT_EQ(in.cap.raw_count, 0u);
    EXPECT_EQ(in.cap.pending, 0);
    EXPECT_EQ(in.cap.raw_proc_mode, 3);
    EXPECT_EQ(in.cap.yuv_proc_mode, 3);
    EXPECT_EQ(in.cap.remaining, 1u);
    // One picture is still to come, and the phase has moved from 0 to 1.
    EXPECT_EQ(in.cap.phase_index, 1);
    EXPECT_EQ(in.cap.de_last_type, 0u);
}

// The multi-frame raw-to-YUV takes raw k by the ISP stages finished (each later frame takes a
// raw-to-YUV, a resample and a motion estimation per stripe pair) and alternates its output.
TEST_F(PhotoStillDe, MultiFrameRawToYuvPicksItsRawByTheStagesFinished)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    run_card(img, [] {
        constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x400000u, Y = 0xc6000000u, Y_SIZE = 0x200000u;
        // With one stripe the pick moves on every four stages: 2 and 5 finished stages give raw 1,
        // 6 gives raw 2 and 10 gives raw 3. A single finished stage already gives raw 1, as raw 0
        // is done by then. The second output buffer is used for an odd k.
        struct { UW isp, k, second; } rows[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {5, 1, 1}, {6, 2, 0}, {10, 3, 1}};
        photofctl_dsp_ops_set(&launcher_ops);
        for (auto &r : rows) {
            static photo_instance in;
            in = photo_instance{};
            in.cap.dsp_job_slots = 2, in.cap.isp_count = r.isp, in.cap.stripe = 0x10;   // one stripe per frame
            in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = 1000, in.sp.raw_h = 750;
            in.sp.y_base = Y, in.sp.y_size = Y_SIZE, in.sp.main_w = 1920, in.sp.main_h = 1080;
            photofctl_mfhiso_raw2yuv(in);
            // For 10 finished stages this is RAW + 3 * 0x400000 = 0xc5c00000.
            EXPECT_EQ(last_cmd::field_of(field<FR::fields, "src_addr">), RAW + r.k * RAW_SIZE) << r.isp;
            // The output alternates between the two halves of the Y area, so raw 2 goes back to
            // the first one while raws 1 and 3 go to Y + 0x200000.
            EXPECT_EQ(last_cmd::field_of(field<FR::fields, "dst_l_addr">), Y + r.second * Y_SIZE) << r.isp;
            EXPECT_EQ(in.cap.stage_code, PHOTO_STAGE_RAW2YUV);
        }
        photofctl_dsp_ops_set(nullptr);
    });
}

}  // namespace
