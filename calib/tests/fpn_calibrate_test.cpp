// The FPN site's bad-pixel and bad-column calibrations through its calibrate command, on raw
// frames of the test's own (dark and flat 14-bit frames with noise and planted hot pixels, dead
// pixels and noisy columns) handed out by a capture of the test in place of the capture cycle:
// the request checks in order, the maps found bit for bit over several frames, 0 frames, the
// count and packed-size limits, and the 3A switches and the black level put back on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../sites/fpn_internal.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "core/heap.h"
#include "card_drive.h"
#include "imgvig/fpn.h"
#include "mwsys/syscmd.h"
#include "log_text.h"
#include "testsupport/mw_fakes.h"
#include "vig_test_util.h"

namespace {

constexpr UW FW = 500, FH = 32, RAW_PITCH = (FW + 15) / 16 * 16, MAP_PITCH = 512 / 8;
constexpr UW PAGE = 8000;
using pixel = std::pair<UW, UW>;
using pixels = std::set<pixel>;

// ---- the frames the capture hands out, in order ----
struct capture_fake {
    std::deque<std::vector<UH>> frames;
    UH *shown = nullptr;   // the frame of the capture under way, in firmware memory
    int taken = 0, released = 0;   // captures asked for, and given back
};
capture_fake &cap()
{
    static capture_fake c;
    return c;
}

// A frame at `level` with +-noise, the planted pixels at their values.
std::vector<UH> frame(UW level, UW noise, unsigned seed, const std::vector<std::pair<pixel, UW>> &planted)
{
    std::mt19937 rng(seed);
    std::vector<UH> f(size_t(RAW_PITCH) * FH);
    for (UH &p : f) p = UH(level - noise + rng() % (2 * noise + 1));
    for (const auto &p : planted) f[size_t(p.first.second) * RAW_PITCH + p.first.first] = UH(p.second);
    return f;
}
std::vector<std::pair<pixel, UW>> valued(const pixels &s, UW v)
{
    std::vector<std::pair<pixel, UW>> out;
    for (const pixel &p : s) out.push_back({p, v});
    return out;
}
pixels random_pixels(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    pixels s;
    while (int(s.size()) < n) s.insert({rng() % FW, rng() % FH});
    return s;
}

}  // namespace

// The capture cycle's three steps, answered from the queued frames.
extern "C" int __wrap_calib_preview_to_capture(UW, const calib_still_req *)
{
    capture_fake &c = cap();
    c.taken++;
    if (c.frames.empty()) return -1;
    if (!c.shown) c.shown = static_cast<UH *>(fw_malloc(size_t(RAW_PITCH) * FH * 2));
    std::copy(c.frames.front().begin(), c.frames.front().end(), c.shown);
    c.frames.pop_front();
    return 0;
}
extern "C" int __wrap_calib_get_raw_info(calib_pic_info *out)
{
    *out = calib_pic_info{};
    out->raw_addr[0] = UW(reinterpret_cast<uintptr_t>(cap().shown));
    out->raw_pitch = UH(RAW_PITCH * 2), out->raw_width = UH(FW), out->raw_height = UH(FH);
    return cap().shown ? 0 : -1;
}
extern "C" int __wrap_calib_back_to_preview(void)
{
    cap().released++;
    return 0;
}

namespace {

using testsupport::img_algo_fake;
constexpr UB SWITCHES_ON[8] = {1, 1, 0, 1, 1, 0, 0, 0};

UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

class FpnCalibrate : public cardtest::CardDrive {
protected:
    std::vector<UB> image = std::vector<UB>(CAL_FPN_SIZE);   // the FPN site's
    UB status[CAL_STATUS_SIZE] = {};
    char reply[CAL_REPLY_LEN] = {};
    std::vector<std::vector<UB>> switches_set;   // every 3A switch record sent, in order
    size_t black_get = 0, black_set = 0;

    int cmd(const std::vector<std::string> &words)
    {
        std::vector<std::string> w = {"fpn"};
        w.insert(w.end(), words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        cal_site site{};
        site.dram_shadow = image.data();
        reply[0] = '\0';
        const size_t before = vigtest::sensor().calls.size();
        const int r = fpn_calib_cmd(int(argv.size()), argv.data(), reply, status, &site);
        const std::vector<UW> &calls = vigtest::sensor().calls;
        black_get = size_t(std::count(calls.begin() + long(before), calls.end(), SIMG_BLACK_LEVEL_GET));
        black_set = size_t(std::count(calls.begin() + long(before), calls.end(), SIMG_BLACK_LEVEL_SET));
        return r;
    }
    // "badpixel" page buffer mode type frames threshold agc_db shutter block block new_map dump max name
    int badpixel(W page, W type, W frames, W threshold, W new_map, W max_bad = 100000, W buffer = 0, W agc = 6, W shutter = 1)
    {
        switches_set.clear();
        return cmd({"badpixel", std::to_string(page), std::to_string(buffer), "0", std::to_string(type), std::to_string(frames),
                    std::to_string(threshold), std::to_string(agc), std::to_string(shutter), "32", "32",
                    std::to_string(new_map), "0", std::to_string(max_bad), "unit"});
    }
    UB *rec(int p) { return image.data() + CAL_FPN_HEADER + rd_le32(image.data() + CAL_FPN_NAND_PAGE_OFFSET(p)); }
    std::vector<UB> page_bytes(int p, UW n = PAGE) { return std::vector<UB>(rec(p), rec(p) + n); }
    fpn_buf_state state(int b)
    {
        fpn_buf_state s{};
        fpn_buf_info(b, &s);
        return s;
    }
    pixels map_bits(int b, UW width = FW)
    {
        pixels s;
        const UB *m = at(state(b).address);
        for (UW y = 0; y < FH; y++)
            for (UW x = 0; x < width; x++)
                if (m[y * MAP_PITCH + x / 8] & (1u << (x % 8))) s.insert({x, y});
        return s;
    }
    // The map stored in page p, restored into buffer 0.
    pixels stored(int p)
    {
        char r[CAL_REPLY_LEN];
        if (fpn_map_restore(p, 0, r) != 0) return {{9999, 9999}};
        return map_bits(0);
    }
    void create(int p, UW size, UW offset, const char *type)
    {
        char r[CAL_REPLY_LEN];
        ASSERT_EQ(fpn_page_create(image.data(), p, long(size), long(offset), type, r), 0) << r;
    }

    // The sensor reports FPN mode 0 (a 500 x 32 window), 3A answers its switches.
    void run(std::function<void()> body, std::function<void()> on_the_card = nullptr)
    {
        cap() = capture_fake{};
        ASSERT_NO_FATAL_FAILURE(make_card("-F 16 -s 8", 32 * 1024));
        if (on_the_card) on_the_card();
        card_run_to_body_end = true;
        with_card([this, body] {
            const UW slot = 3;
            VQP_system_cmd(MW_SYS_ACTIVE_SLOT_SET, UW(uintptr_t(&slot)), 0);
            vigtest::install_sensor();
            vigtest::sensor().cal = {0, 0, FW, FH, 1};
            vigtest::sensor().cur = {0, 0, FW, FH, 1};
            img_algo_fake::get().install();
            img_algo_fake::get().answer(IMG_AAA_SWITCH_GET, 0, SWITCHES_ON, sizeof SWITCHES_ON, 1);
            img_algo_fake::get().on(IMG_AAA_SWITCH_SET, [this](UW p1, UW) {
                switches_set.emplace_back(at(p1), at(p1) + 8);
                return 0;
            });
            fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(img_fpn_op(18, 0)));
            t[0].sensor_mode = 0;
            fpn_app_reset();
            fpn_set_two_map(0);
            create(0, PAGE, 0, "BADPIXEL");
            create(1, PAGE, PAGE, "BADPIXEL");
            create(2, PAGE, 2 * PAGE, "BADCOLUMN");
            create(3, 300, 3 * PAGE, "BADPIXEL");
            ASSERT_EQ(fpn_app_init(image.data()), 0);
            body();
        });
    }
    // What every way out of a calibration leaves: 3A switched back as it was (or never touched),
    // the black level written back once per read, the buffer unlocked.
    void expect_put_back(bool touched, const std::string &what)
    {
        if (touched) {
            ASSERT_EQ(switches_set.size(), 2u) << what << ": 3A off, then back";
            EXPECT_EQ(switches_set[0], std::vector<UB>(8, 0)) << what;
            EXPECT_EQ(switches_set[1], std::vector<UB>(SWITCHES_ON, SWITCHES_ON + 8)) << what;
            EXPECT_EQ(black_get, 1u) << what;
        } else {
            EXPECT_TRUE(switches_set.empty()) << what;
            EXPECT_EQ(black_get, 0u) << what;
        }
        EXPECT_EQ(black_set, black_get) << what;
        EXPECT_EQ(state(0).lock, 0u) << what;
        EXPECT_EQ(cap().taken, cap().released) << what << ": every capture given back";
    }
};

const pixels HOT = random_pixels(40, 11), DEAD = random_pixels(25, 12);

// Dark frames show the hot pixels, flat frames the dead ones; "new map" 0 adds to what is stored.
TEST_F(FpnCalibrate, DarkThenFlatFramesGiveThePlantedMapBitForBit)
{
    run([this] {
        for (unsigned f = 0; f < 3; f++) cap().frames.push_back(frame(240, 8, f, valued(HOT, 4000)));
        EXPECT_EQ(badpixel(0, 0, 3, 100, 1), 0) << reply;
        EXPECT_STREQ(reply, ("FPN Mode0 badpixel, num_badpixel=" + std::to_string(HOT.size())).c_str());
        EXPECT_EQ(map_bits(0), HOT);
        expect_put_back(true, "dark");
        EXPECT_EQ(rd_le32(status + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(rd_le32(status + CAL_ST_OPERATION), CAL_STATUS_OK);

        for (unsigned f = 0; f < 2; f++) cap().frames.push_back(frame(12000, 40, 10 + f, valued(DEAD, 500)));
        pixels both = HOT;
        both.insert(DEAD.begin(), DEAD.end());
        EXPECT_EQ(badpixel(0, 1, 2, 50, 0), 0) << reply;
        EXPECT_STREQ(reply, ("FPN Mode0 badpixel, num_badpixel=" + std::to_string(both.size())).c_str());
        EXPECT_EQ(rd_le32(status + CAL_ST_OPERATION + 4), CAL_STATUS_OK);
        expect_put_back(true, "flat");
        EXPECT_EQ(stored(0), both);
        EXPECT_EQ(rd_le32(rec(0) + FPN_BP_COUNT), both.size());
    });
}

// Each refusal in the order the request is checked, with its code and message; nothing stored,
// 3A and the black level as they were.
TEST_F(FpnCalibrate, RequestsAreCheckedInOrderAndRefusalsPutEverythingBack)
{
    struct row {
        const char *what;
        std::vector<std::string> words;   // the 13 words and the name
        int result;
        std::string reply;
    };
    auto req = [](const char *page, const char *buffer, const char *type, const char *frames, const char *threshold,
                  const char *agc, const char *shutter) {
        return std::vector<std::string>{"badpixel", page, buffer, "0", type, frames, threshold, agc, shutter, "32", "32", "1", "0", "100", "unit"};
    };
    const std::vector<row> rows = {
        {"page 16", req("16", "32", "2", "61", "1001", "61", "0"), -3, "ERROR !!! Bad pixel page invalid, it should be between 0 to 15"},
        {"buffer 32", req("0", "32", "2", "61", "1001", "61", "0"), -4, "ERROR !!! Bad pixel buffer invalid, it should be between 0 to 31"},
        {"type 2", req("0", "0", "2", "61", "1001", "61", "0"), -5, "ERROR !!! Bad pixel type invalid, it should 0 or 1"},
        {"61 frames", req("0", "0", "0", "61", "1001", "61", "0"), -6, "ERROR !!! Bad pixel number invalid, it should 0 to 60"},
        {"bright threshold 1001", req("0", "0", "0", "1", "1001", "61", "0"), -7, "ERROR !!! Bad pixel threshold invalid, it should 0 to 1000"},
        {"61 dB", req("0", "0", "0", "1", "1000", "61", "0"), -8, "ERROR !!! Bad pixel agc_db invalid, it should 0 to 60"},
        {"shutter 0", req("0", "0", "0", "1", "1000", "60", "0"), -9, "ERROR !!! Bad pixel shutter_index invalid, it can't be 0"},
        {"page never created", req("5", "0", "0", "1", "1000", "60", "1"), -3, "ERROR !!! Bad pixel page invalid"},
        {"a bad-column page", req("2", "0", "0", "1", "1000", "60", "1"), -10, "ERROR !!! Bad pixel page type invalid"},
        {"dark threshold 200", req("0", "0", "1", "1", "200", "0", "1"), -2, "ERROR !!! Dark Badpixel Calibration Threshold Need to <200"},
        {"too few words", {"badpixel", "0", "0", "0"}, -2, "ERROR !!! Argument number error"},
    };
    run([&] {
        const std::vector<UB> before = page_bytes(0);
        for (const row &r : rows) {
            switches_set.clear();
            wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
            EXPECT_EQ(cmd(r.words), r.result) << r.what;
            EXPECT_EQ(std::string(reply).substr(0, r.reply.size()), r.reply) << r.what;
            EXPECT_NE(std::string(reply).find(". ERR = " + std::to_string(r.result)), std::string::npos) << r.what << ": " << reply;
            EXPECT_EQ(rd_le32(status + CAL_ST_STATUS), 0u) << r.what;
            expect_put_back(false, r.what);
        }
        EXPECT_EQ(page_bytes(0), before);
        EXPECT_EQ(cap().taken, 0);

        // The bounds themselves are accepted: bright 1000, dark 199.
        cap().frames.push_back(frame(240, 8, 1, valued(HOT, 4000)));
        EXPECT_EQ(badpixel(0, 0, 1, 1000, 1), 0) << reply;
        cap().frames.push_back(frame(12000, 40, 2, {}));
        EXPECT_EQ(badpixel(0, 1, 1, 199, 1), 0) << reply;
        expect_put_back(true, "dark 199");
    });
}

// Failures past the checks: the capture, the count limit, the packed-size prediction.
TEST_F(FpnCalibrate, LimitsAndFailuresAfterTheChecksPutEverythingBack)
{
    run([this] {
        // No frame to capture.
        const std::vector<UB> page0 = page_bytes(0);
        EXPECT_EQ(badpixel(0, 0, 2, 100, 1), -13);
        EXPECT_NE(std::string(reply).find("[FPN APP] Capture RAW picture ERROR"), std::string::npos) << reply;
        expect_put_back(true, "no capture");
        EXPECT_EQ(page_bytes(0), page0);

        // More bad pixels than word 12 accepts: -16 (the map is stored all the same).
        cap().frames.push_back(frame(240, 8, 3, valued(HOT, 4000)));
        EXPECT_EQ(badpixel(0, 0, 1, 100, 1, W(HOT.size()) - 1), -16);
        EXPECT_NE(std::string(reply).find("ERROR !!! num_badpixel=" + std::to_string(HOT.size()) + " exceeds threshold=" +
                                          std::to_string(HOT.size() - 1)),
                  std::string::npos)
            << reply;
        expect_put_back(true, "over the count");

        // A map whose packed form will not fit the 300-byte page: -15, the page untouched.
        const std::vector<UB> page3 = page_bytes(3, 300);
        cap().frames.push_back(frame(240, 8, 4, valued(random_pixels(400, 13), 4000)));
        EXPECT_EQ(badpixel(3, 0, 1, 100, 1), -15);
        EXPECT_NE(std::string(reply).find("ERROR : fpn bad pixel pack predict error"), std::string::npos) << reply;
        expect_put_back(true, "predicted too large");
        EXPECT_EQ(page_bytes(3, 300), page3);
    });
}

// With no frame the detection stores the restored map unchanged, or an empty one for a new map.
TEST_F(FpnCalibrate, NoFramesStoreTheRestoredOrEmptyMap)
{
    run([this] {
        cap().frames.push_back(frame(240, 8, 5, valued(HOT, 4000)));
        ASSERT_EQ(badpixel(0, 0, 1, 100, 1), 0) << reply;
        const std::vector<UB> page0 = page_bytes(0);
        EXPECT_EQ(badpixel(0, 0, 0, 100, 0), 0) << reply;
        EXPECT_EQ(page_bytes(0), page0);
        EXPECT_EQ(stored(0), HOT);
        EXPECT_EQ(badpixel(0, 0, 0, 100, 1), 0) << reply;
        EXPECT_STREQ(reply, "FPN Mode0 badpixel, num_badpixel=0");
        EXPECT_EQ(stored(0), pixels{});
        EXPECT_EQ(cap().taken, 1);
    });
}

// Columns of raised variance in flat frames are listed once over the frames; more than 256 stop
// the list at 256; 0 frames is an error.
TEST_F(FpnCalibrate, BadColumnsOfRaisedVariance)
{
    // A flat frame whose planted columns swing +-span about the level, row by row.
    auto columns = [](const std::set<UW> &cols, UW span, unsigned seed) {
        std::vector<UH> f = frame(4000, 6, seed, {});
        for (UW c : cols)
            for (UW y = 0; y < FH; y++) f[size_t(y) * RAW_PITCH + c] = UH(y % 2 ? 4000 + span : 4000 - span);
        return f;
    };
    auto badcolumn = [this](const char *frames, const char *reset, const char *max, const char *threshold = "300") {
        switches_set.clear();
        return cmd({"badcolumn", "2", "0", frames, "200", threshold, "6", "1", reset, max});
    };
    auto listed = [this] {
        std::vector<UW> v;
        for (UW k = 0; k < rd_le32(rec(2) + FPN_BC_COUNT); k++) v.push_back(rd_le16(rec(2) + FPN_REC_HEADER + 2 * k));
        return v;
    };
    run([&] {
        cap().frames.push_back(columns({17, 230, 499}, 600, 1));
        cap().frames.push_back(columns({230, 8}, 600, 2));
        EXPECT_EQ(badcolumn("2", "1", "10"), 0) << reply;
        EXPECT_STREQ(reply, "FPN Mode0 badcolumn, num_badcolumn=4");
        EXPECT_EQ(listed(), (std::vector<UW>{17, 230, 499, 8}));
        EXPECT_EQ(rd_le32(rec(2) + FPN_BC_MAGIC), FPN_BADCOLUMN_MAGIC);
        EXPECT_EQ(rd_le32(rec(2) + FPN_BC_WIDTH), FW);
        EXPECT_EQ(rd_le32(rec(2) + FPN_BC_HEIGHT), FH);
        expect_put_back(true, "bad columns");
        char r[CAL_REPLY_LEN];
        EXPECT_EQ(fpn_badcolumn_rec_check(rec(2), PAGE, r), 0) << r;

        // Without the reset the list carries on; above the largest accepted count: refused.
        cap().frames.push_back(columns({40}, 600, 3));
        EXPECT_EQ(badcolumn("1", "0", "4"), -1);
        EXPECT_STREQ(reply, "ERROR !!! num_badcolumn=5 exceeds threshold=4");
        EXPECT_EQ(listed().back(), 40u);

        std::set<UW> many;
        for (UW c = 0; c < 300; c++) many.insert(c);
        cap().frames.push_back(columns(many, 600, 4));
        EXPECT_EQ(badcolumn("1", "1", "1000", "100"), 0) << reply;
        EXPECT_EQ(listed().size(), 256u);
        EXPECT_EQ(listed().back(), 255u);
        EXPECT_TRUE(logtext::printed("Bad column number excedes threshold 256", 400));

        EXPECT_EQ(badcolumn("0", "1", "10"), -1);
        EXPECT_STREQ(reply, "ERROR !!! Badcolumn detection error");
        EXPECT_EQ(badcolumn("1", "1", "10"), -1) << "no frame to capture";
        expect_put_back(true, "no capture");
    });
}

// A P4 bitmap of w x FH whose planted pixels are white (a defect is white in the map's bitmaps).
std::string pbm(UW w, const pixels &white)
{
    const UW row = (w + 7) / 8;
    std::string s = "P4 " + std::to_string(w) + " " + std::to_string(FH) + "\n";
    std::string data(size_t(row) * FH, '\0');
    for (UW y = 0; y < FH; y++)
        for (UW x = 0; x < w; x++)
            if (!white.count({x, y})) data[y * row + x / 8] = char(UB(data[y * row + x / 8]) | UB(0x80u >> (x % 8)));
    return s + data;
}
pixels pbm_white(const std::string &p, UW *w)
{
    unsigned ww = 0, hh = 0;
    int used = 0;
    pixels white;
    if (sscanf(p.c_str(), "P4 %u %u%n", &ww, &hh, &used) != 2) return {{9999, 9999}};
    *w = ww;
    const UW row = (ww + 7) / 8;
    for (UW y = 0; y < hh; y++)
        for (UW x = 0; x < ww; x++)
            if (!(UB(p.at(size_t(used) + 1 + y * row + x / 8)) >> (7 - x % 8) & 1u)) white.insert({x, y});
    return white;
}

// The console tool's views of a map: its defects counted and listed, its rows, a bitmap that
// ImageMagick reads and one that ImageMagick made loaded back, two turns giving it back, and one
// raw picture of an FPN mode on the card.
TEST_F(FpnCalibrate, InspectionFilesOfAMap)
{
    hosttools::require({"identify", "convert", "mcopy"});
    auto put = [this](const std::string &name, const std::string &data) {
        FILE *f = fopen((dir + "/" + name + ".pbm").c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        int st;
        hosttools::sh("convert '" + dir + "/" + name + ".pbm' -type bilevel -depth 1 BMP3:'" + dir + "/" + name + ".bmp' && mcopy -i '" + img +
               "' '" + dir + "/" + name + ".bmp' ::" + name + ".bmp",
           &st);
        ASSERT_EQ(st, 0);
    };
    const std::vector<UH> picture = frame(700, 50, 9, {});
    int count = -9, listed = -9, rows = -9, bmp = -9, bad_drive = -9, loaded = -9, narrow = -9, locked = -9, raw = -9,
        no_mode = -9, no_picture = -9;
    pixels back, turned, twice;
    run(
        [&] {
            UB *map = nullptr;
            fpn_geometry g{};
            ASSERT_EQ(fpn_buffer_map(0, &map, &g), 0);
            for (const pixel &p : HOT) map[p.second * MAP_PITCH + p.first / 8] |= UB(1u << (p.first % 8));
            count = fpn_dump_map(0, 0, nullptr);
            listed = fpn_dump_map(0, 1, "d:\\list.txt");
            rows = fpn_dump_map(0, 2, "d:\\rows.bin");
            bmp = fpn_dump_map(0, 3, "d:\\map.bmp");
            bad_drive = fpn_dump_map(0, 1, "q:\\list.txt");
            fpn_buf_clear(0);
            loaded = fpn_map_from_bmp(0, "d:\\im.bmp");
            back = map_bits(0);
            narrow = fpn_map_from_bmp(0, "d:\\narrow.bmp");
            ASSERT_EQ(fpn_map_rotate(), 0);
            turned = map_bits(0, 512);
            ASSERT_EQ(fpn_map_rotate(), 0);
            twice = map_bits(0);
            fpn_buf_lock(0);
            locked = fpn_map_rotate();
            fpn_buf_unlock(0);
            cap().frames.push_back(picture);
            raw = fpn_capture_mode_raw(0);
            no_mode = fpn_capture_mode_raw(3);
            no_picture = fpn_capture_mode_raw(0);
        },
        [&] {
            put("im", pbm(FW, HOT));
            put("narrow", pbm(FW - 8, HOT));
        });
    EXPECT_EQ(count, int(HOT.size()));
    EXPECT_EQ(listed, int(HOT.size()));
    pixels in_list;
    {
        std::istringstream text(mtype("list.txt"));
        unsigned x, y;
        for (std::string line; std::getline(text, line);) {
            ASSERT_EQ(sscanf(line.c_str(), "(%u, %u)", &x, &y), 2) << line;
            in_list.insert({x, y});
        }
    }
    EXPECT_EQ(in_list, HOT);
    EXPECT_EQ(rows, 0);
    const std::string r = mtype("rows.bin");
    ASSERT_EQ(r.size(), size_t(FH) * (FW / 8));
    pixels in_rows;
    for (UW y = 0; y < FH; y++)
        for (UW x = 0; x < FW / 8 * 8; x++)
            if (UB(r[y * (FW / 8) + x / 8]) >> (x % 8) & 1u) in_rows.insert({x, y});
    pixels hot_in_rows;
    for (const pixel &p : HOT)
        if (p.first < FW / 8 * 8) hot_in_rows.insert(p);
    EXPECT_EQ(in_rows, hot_in_rows);

    EXPECT_EQ(bmp, 0);
    int st;
    hosttools::sh("mcopy -n -i '" + img + "' ::map.bmp '" + dir + "/map.bmp'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(hosttools::sh("identify -format '%w %h %z' '" + dir + "/map.bmp'"), std::to_string(FW) + " " + std::to_string(FH) + " 1");
    UW pw = 0;
    EXPECT_EQ(pbm_white(hosttools::sh("convert '" + dir + "/map.bmp' pbm:-"), &pw), HOT);
    EXPECT_EQ(pw, FW);
    EXPECT_EQ(bad_drive, -1);

    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(back, HOT);
    EXPECT_EQ(narrow, -1);
    pixels want_turned;
    for (const pixel &p : HOT) want_turned.insert({511 - p.first, FH - 1 - p.second});
    EXPECT_EQ(turned, want_turned);
    EXPECT_EQ(twice, HOT);
    EXPECT_EQ(locked, -1);

    EXPECT_EQ(raw, 0);
    EXPECT_EQ(no_mode, -1);
    EXPECT_EQ(no_picture, -1);
    const std::string file = mtype("FPN_Mode_0.raw");
    ASSERT_EQ(file.size(), picture.size() * 2);
    EXPECT_EQ(memcmp(file.data(), picture.data(), file.size()), 0);
}

}  // namespace
