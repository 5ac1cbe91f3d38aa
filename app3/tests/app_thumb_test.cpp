// The playback thumbnail service against a recording player and scripted format and DMF
// entries: the picture chosen for each kind of file (embedded thumbnail, main picture, companion
// .THM, logo, fail picture), the windows of the layouts, the window fit, and bounded names.
#include "app_fixture.h"
#include "pback_fakes.h"

#include "app3/app_format.h"
#include <player/plyr_thumb.h>

using namespace apptest;
using pbtest::fake;

namespace {

class AppThumb : public App {
protected:
    void th(std::function<void()> body)
    {
        run([body] {
            fake::get().reset();
            pbtest::install_player();
            app_pback_thumb_reset();
            body();
        });
    }
};

add_file_setting square(W mode = 0)
{
    add_file_setting s{};
    s.mode = mode, s.layout = 1;
    return s;
}

th_source image_src(UW a, UW b, UW main_w, UW main_h, UB mode = 0)
{
    th_source s{};
    s.is_image = 1, s.mode = mode, s.a = a, s.b = b, s.main_w = main_w, s.main_h = main_h;
    return s;
}

struct win {
    UW x, y, w, h;
};
win src_of(const th_motion_req &r) { return {r.src_x, r.src_y, r.src_w, r.src_h}; }
win disp_of(const th_motion_req &r) { return {r.disp_x, r.disp_y, r.disp_w, r.disp_h}; }
bool operator==(const win &a, const win &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::ostream &operator<<(std::ostream &o, const win &w)
{
    return o << "(" << w.x << ", " << w.y << ", " << w.w << ", " << w.h << ")";
}

}  // namespace

// The square window of an image shown from its 160 x 120 thumbnail follows the main picture's
// proportions; other pictures get their centred square.
TEST_F(AppThumb, SquareWindows)
{
    const struct {
        th_source s;
        win w;
    } rows[] = {
        {image_src(160, 120, 3000, 1000), {35, 15, 90, 90}},   // r = 3
        {image_src(120, 160, 1000, 3000), {15, 35, 90, 90}},
        {image_src(160, 120, 1000, 600), {27, 7, 106, 106}},   // r = 6
        {image_src(160, 120, 640, 480), {20, 0, 120, 120}},    // r = 7: the centred square
        {image_src(120, 160, 480, 640), {0, 20, 120, 120}},
        {image_src(640, 480, 640, 480, 1), {80, 0, 480, 480}},   // main picture
    };
    for (const auto &r : rows) {
        th_motion_req rq{};
        const add_file_setting set = square(r.s.mode);
        app_pback_thumb_windows(&r.s, &set, 0, &rq);
        EXPECT_EQ(src_of(rq), r.w) << r.s.main_w << "x" << r.s.main_h;
        EXPECT_EQ(rq.ratio, 1000u);
    }
}

// Layouts 2 and 3 fit the picture into 960 x 720; the fit turns with a quarter-turn rotation.
TEST_F(AppThumb, WindowFit)
{
    const struct {
        UW a, b, layout, rotation;
        win disp;
    } rows[] = {
        {640, 480, 2, 0, {120, 0, 720, 720}},        // d 1333 against 1777
        {1920, 1080, 3, 0, {0, 90, 960, 540}},       // d 1777 against 1333
        {640, 480, 3, 0, {0, 0, 960, 720}},          // the same ratio: unchanged
        {480, 640, 3, 0x1000, {0, 0, 960, 720}},     // turned: 640 x 480 again
        {480, 640, 2, 0, {277, 0, 406, 720}},        // 750 x 960 / 1777 = 405, made even
    };
    for (const auto &r : rows) {
        th_source s = image_src(r.a, r.b, r.a, r.b, 1);
        add_file_setting set{};
        set.mode = 1, set.layout = static_cast<W>(r.layout);
        th_motion_req rq{};
        rq.rotation = static_cast<UH>(r.rotation);
        app_pback_thumb_windows(&s, &set, 0, &rq);
        EXPECT_EQ(disp_of(rq), r.disp) << r.a << "x" << r.b << " layout " << r.layout;
        EXPECT_EQ(src_of(rq), (win{0, 0, r.a, r.b}));
        EXPECT_EQ(rq.ratio, r.layout == 2 ? 1777u : 1333u);
    }
    th_fit_rec bad{0, 0, 0, 0, 0, 960, 720, 1777};
    EXPECT_EQ(app_pback_thumb_fit_window(&bad), -1);
}

// The 3-D views: halves of a stereo pair, the shift and the zoom, and the ratio by page mode.
TEST_F(AppThumb, ThreeDViews)
{
    run([this] {
        app_pback_thumb_reset();
        th_source s = image_src(1920, 540, 1920, 540, 1);
        s.stereo = 1;
        add_file_setting set{};
        set.layout = 0, set.mode = 1;
        const struct {
            W view;
            float shift;
            W zoom;
            win w;
        } rows[] = {
            {1, 0.5f, 0, {0, 0, 480, 540}},       {2, 0.5f, 0, {1440, 0, 480, 540}},
            {1, -0.5f, 0, {480, 0, 480, 540}},    {2, -0.5f, 0, {960, 0, 480, 540}},
            {1, 1.0f, 200, {240, 135, 480, 270}}, {2, 1.0f, 200, {1200, 135, 480, 270}},
        };
        for (const auto &r : rows) {
            set.view = r.view, set.shift = r.shift, set.zoom = r.zoom;
            th_motion_req rq{};
            app_pback_thumb_windows(&s, &set, 0, &rq);
            EXPECT_EQ(src_of(rq), r.w) << r.view << " " << r.shift;
        }
        // a zoom of 0 warns and counts as 1.0
        set.view = 1, set.shift = 1.0f, set.zoom = 0;
        th_motion_req rq{};
        app_pback_thumb_windows(&s, &set, 0, &rq);
        EXPECT_EQ(src_of(rq), (win{0, 0, 960, 540}));
        EXPECT_TRUE(logged_has("<app_pback_thumb_add_motion_file> pb_zoom should not be 0,"));
        // the MPO variant's image views span the whole width
        set.view = 2, set.shift = 0.5f, set.zoom = 100;
        app_pback_thumb_windows(&s, &set, 1, &rq);
        EXPECT_EQ(src_of(rq), (win{960, 0, 960, 540}));
        EXPECT_EQ(rq.stereo_view, 1);
        // the whole view of an embedded thumbnail whose frame is letterboxed: the main picture's
        // proportions cut the bars off
        th_source t = image_src(160, 120, 1920, 1080, 0);
        set.view = 0, set.mode = 0;
        app_pback_thumb_windows(&t, &set, 0, &rq);
        EXPECT_EQ(src_of(rq), (win{0, 15, 160, 90}));
        EXPECT_EQ(rq.ratio, 1777u);
        t = image_src(160, 120, 1000, 1000, 0);
        app_pback_thumb_windows(&t, &set, 0, &rq);
        EXPECT_EQ(src_of(rq), (win{20, 0, 120, 120}));
        EXPECT_EQ(rq.ratio, 1000u);
        // a movie's whole picture takes its aspect fields; a zero ar_y warns with ratio 0
        th_source m{};
        m.is_movie = 1, m.a = 1280, m.b = 720, m.ar_x = 16, m.ar_y = 9;
        set.view = 0;
        app_pback_thumb_windows(&m, &set, 0, &rq);
        EXPECT_EQ(rq.ratio, 1777u);
        m.ar_y = 0;
        app_pback_thumb_windows(&m, &set, 0, &rq);
        EXPECT_EQ(rq.ratio, 0u);
        EXPECT_TRUE(logged_has("p_movie->ar_y should not be 0,"));
    });
}

// The picture chosen for each file, as the request to the thumbnail pipe shows it.
TEST_F(AppThumb, SourceChoice)
{
    th([this] {
        fake &f = fake::get();
        f.files["D:\\NOTHM.JPG"] = pbtest::image(640, 480);
        f.files["D:\\THM.JPG"] = pbtest::image(3000, 1000, 160, 120, 0, 0, 6);
        f.files["D:\\CLIP.MP4"] = pbtest::movie(1280, 720, 0, 0, 10000);
        f.files["D:\\CLIP.THM"] = pbtest::image(160, 120, 160, 120);
        f.companions["D:\\CLIP.MP4"] = "D:\\CLIP.THM";
        f.files["D:\\BAD.JPG"] = pbtest::image(640, 480);
        f.files["D:\\BAD.JPG"].opens = false;
        f.files["D:\\A.WAV"] = pbtest::sound();
        // An unreadable file without a fail picture.
        add_file_setting set = square();
        EXPECT_EQ(app_pback_thumb_add_motion_file("D:\\BAD.JPG", 0, 1, &set), -1);
        EXPECT_TRUE(logged_has("<app_pback_thumb_add_motion_file> No thumbnail fail file registered"));
        EXPECT_TRUE(f.adds.empty());
        f.files[TH_FAIL_FILE] = pbtest::image(320, 240, 160, 120);
        app_pback_set_pictures(TH_FAIL_FILE, TH_LOGO_FILE, TH_NO_THM_FILE);
        ASSERT_EQ(f.of(TH_CMD_FAIL_FILE).size(), 1u);
        EXPECT_EQ(f.of(TH_CMD_FAIL_FILE)[0].name, TH_FAIL_FILE);
        EXPECT_EQ(f.of(TH_CMD_FAIL_FILE)[0].words[1], pbtest::DEMUX_EXIF);
        EXPECT_EQ(f.of(TH_CMD_AUX_FILE)[0].name, TH_NO_THM_FILE);
        // A JPEG without an EXIF thumbnail: mode 1, the main picture.
        set = square();
        EXPECT_EQ(app_pback_thumb_add_motion_file("D:\\NOTHM.JPG", 0, 1, &set), 0);
        EXPECT_EQ(set.mode, 1);
        EXPECT_EQ(f.adds.back().mode, 1);
        EXPECT_EQ(src_of(f.adds.back()), (win{80, 0, 480, 480}));
        // An embedded thumbnail of a wide picture, turned by EXIF orientation 6.
        set = square();
        EXPECT_EQ(app_pback_thumb_add_motion_file("D:\\THM.JPG", 0, 2, &set), 1);
        EXPECT_EQ(set.mode, 0);
        EXPECT_EQ(src_of(f.adds.back()), (win{34, 15, 90, 90}));   // (35, 15, 90, 90) with x made even
        EXPECT_EQ(f.adds.back().rotation, 0x1000);
        EXPECT_EQ(f.adds.back().slot, 2);
        UH w = 0, h = 0;
        app_pback_thumb_get_size(&w, &h);
        EXPECT_EQ(w, 90);
        EXPECT_EQ(h, 90);
        // A movie with a companion .THM is shown from it, unless skip_cor or the skip flag.
        set = square();
        set.time = 20000;
        app_pback_thumb_add_motion_file("D:\\CLIP.MP4", 0, 3, &set);
        EXPECT_STREQ(f.adds.back().name, "D:\\CLIP.THM");
        set = square();
        set.skip_cor = 1;
        app_pback_thumb_add_motion_file("D:\\CLIP.MP4", 0, 3, &set);
        EXPECT_STREQ(f.adds.back().name, TH_FAIL_FILE);   // no embedded thumbnail: the fail picture
        f.files["D:\\CLIP.MP4"] = pbtest::movie(1280, 720, 160, 90, 10000);
        app_pback_thumb_set_skip_cor_file(1);
        set = square();
        set.time = 20000;
        app_pback_thumb_add_motion_file("D:\\CLIP.MP4", 0, 3, &set);
        EXPECT_STREQ(f.adds.back().name, "D:\\CLIP.MP4");
        EXPECT_EQ(set.time, 0);   // beyond the movie's length
        EXPECT_EQ(src_of(f.adds.back()), (win{34, 0, 90, 90}));
        // A corrupt JPEG gives the fail picture, mode 0 and time 0.
        set = square(3);
        EXPECT_GE(app_pback_thumb_add_motion_file("D:\\BAD.JPG", 0, 4, &set), 0);
        EXPECT_STREQ(f.adds.back().name, TH_FAIL_FILE);
        EXPECT_EQ(set.mode, 0);
        // A sound file shows the logo; a missing logo says so.
        set = square();
        EXPECT_EQ(app_pback_thumb_add_motion_file("D:\\A.WAV", 0, 5, &set), -1);
        EXPECT_TRUE(logged_has("<app_pback_thumb_add_motion_file> Logo file should be image file"));
        f.files[TH_LOGO_FILE] = pbtest::image(320, 240, 160, 120);
        f.files[TH_LOGO_FILE].opens = false;
        EXPECT_EQ(app_pback_thumb_add_motion_file("D:\\A.WAV", 0, 5, &set), -1);
        EXPECT_TRUE(logged_has("<app_pback_thumb_add_motion_file> Logo file is not valid!!!"));
        f.files[TH_LOGO_FILE].opens = true;
        EXPECT_GE(app_pback_thumb_add_motion_file("D:\\A.WAV", 0, 5, &set), 0);
        EXPECT_STREQ(f.adds.back().name, TH_LOGO_FILE);
        // Every context and stream record went back.
        EXPECT_EQ(f.ctx_open, 0);
        EXPECT_EQ(f.streams_out, 0);
        // Names that do not fit 64 bytes are refused.
        const std::string longname = "D:\\" + std::string(64, 'B') + ".JPG";
        f.files[longname] = pbtest::image(640, 480);
        const size_t n = f.adds.size();
        EXPECT_EQ(app_pback_thumb_add_motion_file(longname.c_str(), 0, 1, &set), -1);
        EXPECT_EQ(app_pback_thumb_set_fail_file(longname.c_str()), -1);
        EXPECT_EQ(f.adds.size(), n);
        char logo[TH_NAME_BYTES];
        app_pback_thumb_get_logo_name(logo);
        EXPECT_STREQ(logo, TH_FAIL_FILE);   // the fail name kept
    });
}

// The pass-through commands and the capture without a caller.
TEST_F(AppThumb, CommandsAndCapture)
{
    th([] {
        fake &f = fake::get();
        EXPECT_EQ(app_pback_thumb_remove(1, -1), 0);
        EXPECT_EQ(f.of(TH_CMD_REMOVE)[0].arg, 0x010000ffu);
        app_pback_thumb_remove(0, 7);
        EXPECT_EQ(f.of(TH_CMD_REMOVE)[1].arg, 7u);
        const UB h[3] = {4, 5, 6}, fl[3] = {0, 0, 1};
        app_pback_thumb_decode(3, h, fl, 1);
        ASSERT_EQ(f.decodes.size(), 1u);
        EXPECT_EQ(f.decodes[0], (std::vector<UB>{4, 5, 6}));
        EXPECT_EQ(f.of(TH_CMD_DECODE | PB_CMD_WAIT).size(), 1u);
        app_pback_thumb_cmd_1445(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
        const auto s = f.sent();
        EXPECT_EQ(std::vector<UW>(s.end() - 4, s.end()), (std::vector<UW>{TH_CMD_1244, TH_CMD_1244, TH_CMD_1445, TH_CMD_1244}));
        const UH win[6] = {0, 0, 640, 480, 640, 480};
        const UW cap[6] = {0, 0, 960, 720, 0, 0};
        EXPECT_EQ(app_pback_thumb_capture(win, cap), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(f.given.name)), "E:\\1.JPG");
        EXPECT_EQ(f.gave.back(), (std::pair<UW, UW>{PB_CAPKIND_SNAPSHOT, PB_CAPTYPE_SNAPSHOT}));
        UB buf[8];
        app_pback_fill_black(buf, 4);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(buf[7], 128);
    });
}

// A draw list goes to the thumbnail player as its motion page: the list's bytes become the page
// header, every draw item one entry with its keyframes' two rectangles as the two channels'
// windows; a list the player's page cannot hold is refused and nothing is sent.
TEST_F(AppThumb, DrawListAsPlayerPage)
{
    th([] {
        fake &f = fake::get();
        pbthumb_draw_item items[21]{};
        items[0].kind = 2, items[0].handle = 0, items[0].time = 4000;
        pbthumb_keyframe &k = items[0].frames[3];
        k = {-10, 20, 3000, 4000, 0, 0, 10000, 10000, 128, 0, 5, {1, 2, 640, 480}};
        items[1].kind = 0, items[1].handle = TH_HANDLE_NONE;
        pbthumb_draw_list l{1, 2, 4, 1, items};
        plyr_thumb_page_hdr hdr{};
        plyr_thumb_entry e[PLYR_THM_PAGE_ENTRIES]{};
        ASSERT_EQ(app_pback_thumb_page_of(&l, &hdr, e), 0);
        EXPECT_EQ(hdr.type, 1);   // opens the display group the last batch closes
        EXPECT_EQ(hdr.entries, 2);
        EXPECT_EQ(hdr.keys, 4);
        EXPECT_EQ(hdr.keep, 0);
        EXPECT_EQ(hdr.pass, 1);
        EXPECT_EQ(hdr.entries_addr, static_cast<UW>(reinterpret_cast<uintptr_t>(e)));
        EXPECT_EQ(e[0].type, 2);
        EXPECT_EQ(e[0].slot_id, 0u);
        EXPECT_EQ(e[0].file_id, 4000u);
        const plyr_thumb_key &y = e[0].key[3];
        EXPECT_EQ(std::vector<W>(y.win[0], y.win[0] + 4), (std::vector<W>{-10, 20, 3000, 4000}));
        EXPECT_EQ(std::vector<W>(y.win[1], y.win[1] + 4), (std::vector<W>{0, 0, 10000, 10000}));
        EXPECT_EQ(y.alpha, 128);
        EXPECT_EQ(y.decode, 0);
        EXPECT_EQ(y.layer, 5);
        EXPECT_EQ(std::vector<UH>(y.crop, y.crop + 4), (std::vector<UH>{1, 2, 640, 480}));
        EXPECT_EQ(e[1].slot_id, TH_HANDLE_NONE);   // all id-mask bits set: the player's empty entry
        l.more = 0, l.vout_sync = 0;
        ASSERT_EQ(app_pback_thumb_page_of(&l, &hdr, e), 0);
        EXPECT_EQ(hdr.type, 0);
        EXPECT_EQ(hdr.pass, 0);

        // The draw command sends the page, not the list.
        ASSERT_EQ(app_pback_thumb_draw_alt(&l), 0);
        ASSERT_EQ(f.of(TH_CMD_DRAW_ALT).size(), 1u);
        const auto *sent = reinterpret_cast<const plyr_thumb_page_hdr *>(static_cast<uintptr_t>(f.of(TH_CMD_DRAW_ALT)[0].arg));
        EXPECT_EQ(sent->entries, 2);
        EXPECT_EQ(sent->keys, 4);
        ASSERT_EQ(f.draws.size(), 1u);
        EXPECT_EQ(f.draws[0].items.at(0).frames[3].w2, 10000);
        EXPECT_EQ(app_pback_thumb_get_draw_marker(), TH_DRAW_MARKER);

        const struct {
            UB count, frames;
        } refused[] = {{21, 1}, {2, 0}, {2, 6}};
        for (const auto &c : refused) {
            pbthumb_draw_list bad{0, c.count, c.frames, 0, items};
            EXPECT_EQ(app_pback_thumb_page_of(&bad, &hdr, e), -1) << int(c.count) << " " << int(c.frames);
            EXPECT_EQ(app_pback_thumb_draw(&bad), -1);
        }
        EXPECT_TRUE(f.of(TH_CMD_DRAW).empty());
        pbthumb_draw_list none{0, 3, 1, 0, nullptr};
        EXPECT_EQ(app_pback_thumb_page_of(&none, &hdr, e), -1);
    });
}
