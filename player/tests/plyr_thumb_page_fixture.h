// The thumbnail page fixture: the thumbnail pipe on the player core and the DSP model, with
// pictures on a FAT card (JPEGs by ImageMagick and exiftool, movies by ffmpeg), a display fake
// answering a grid of windows, the page's messages, and the pictures as ImageMagick or ffmpeg
// makes them at a window's fitted size.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arch/cache.h"
#include "dispmw/d1.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_thumb.h"
#include "plyr_demux_fixture.h"
#include "plyr_thumb_int.h"
#include "testsupport/mw_fakes.h"

namespace {

using testsupport::display_fake;

constexpr UW OUT_W = 960, OUT_H = 480;
// The grid of windows the display channel holds (3 x 3, or 5 x 4 for a page of 20).
int COLS = 3, ROWS = 3;
UH out_w_now = OUT_W;   // the output's width the display answers (an output change moves it)
UH ch0_w = 0, ch0_h = 0;   // channel 0's own size (0: channel 1's)

std::vector<UW> thm_msgs;
void on_thm_msg(UW id, UW, UW) { thm_msgs.push_back(id); }
mw_msgmgr_listener thm_listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_thm_msg, nullptr};

size_t msg_count(UW id)
{
    size_t n = 0;
    for (UW m : thm_msgs) n += m == id;
    return n;
}

// One picture of a page as the application asks for it.
struct want {
    std::string name;   // on the card
    W kind;             // 1 movie, 2 JPEG
    W mode;             // picture mode
    W ms;               // frame time of a movie
    W rot = 0;          // rotation code
};

class PlyrThumbPage : public PlyrDemux {
protected:
    bool vout_on[2] = {false, true};
    void SetUp() override
    {
        PlyrDemux::SetUp();
        COLS = 3, ROWS = 3;
        out_w_now = OUT_W;
        ch0_w = ch0_h = 0;
    }

    // The thumbnail pipe created on the player, the display answering a 3 x 3 grid of windows on
    // channel 1, the pipe in multi-scene decode.
    void thumb_up()
    {
        ASSERT_NO_FATAL_FAILURE(up(90000, 3003, &plyr_thumb_pipe_ops));
        thm_msgs.clear();
        ASSERT_GE(mw_msgmgr_add_listener(&thm_listener), 0);
        display_fake::get().install();
        display_fake::get().on(D1_CMD_CHECK_VOUT_STATE, [this](UW ch, UW) { return ch < 2 && vout_on[ch] ? 1 : 0; });
        display_fake::get().on(D1_CMD_VOUT_ACTIVE, [this](UW ch, UW) { return ch < 2 && vout_on[ch] ? 1 : 0; });
        thm_msgs.clear();
        display_fake::get().on(D1_CMD_CHAN_INFO, [](UW ch, UW rec) {
            auto *c = reinterpret_cast<d1_chan *>(uintptr_t(rec));
            std::memset(c, 0, sizeof *c);
            const bool own = ch == 0 && ch0_w;
            const W gw = own ? ch0_w : OUT_W, gh = own ? ch0_h : OUT_H;
            c->vout_w = own ? ch0_w : out_w_now, c->vout_h = UH(gh);
            c->layout_count = COLS * ROWS;
            for (int i = 0; i < COLS * ROWS; i++)
                c->layout[i] = d1_win{W(i % COLS * (gw / COLS)) + 8, W(i / COLS * (gh / ROWS)) + 8, W(gw / COLS) - 16, W(gh / ROWS) - 16};
            return 0;
        });
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, 0, 0x80000000u), 0);
    }

    // The pictures of a page, one open request each; the messages the page posted.
    void open_page(const std::vector<want> &page)
    {
        for (const want &w : page) {
            if (w.kind == 1) {
                ASSERT_EQ(VQP_player_cmd(PLYR_THM_FRAME_TIME | PLYR_CODE_WAIT, 0, UW(w.ms)), 0);
            }
            UW *req = nullptr;
            char *name = nullptr;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 32, u(&req)), 0);
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 64, u(&name)), 0);
            std::snprintf(name, 64, "d:\\%s", w.name.c_str());
            const UW rec[8] = {UW(page.size()) | UW(w.rot) << 12, u(name), UW(w.mode), 0, 0, 0, w.kind == 1 ? demux_id : exif_id, UW(w.kind)};
            std::memcpy(req, rec, sizeof rec);
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN | PLYR_CODE_WAIT, 0, u(req)), 0);
        }
        dly_tsk(20);
    }

    // The decoded page's luma (OUT_W x OUT_H) as the DSP model holds it.
    static std::vector<UB> page_luma()
    {
        UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
        get_decode_jpeg_pic_info(&y, &uv, &pitch, &w, &h);
        if (w != OUT_W || h != OUT_H || !y) return {};
        const UB *p = reinterpret_cast<const UB *>(uintptr_t(y));
        return std::vector<UB>(p, p + size_t(pitch) * h);
    }

    // The window of picture i with a picture of pw x ph fitted into it, as the player's fit does
    // (its origin on even pixels, a chroma pair's).
    static d1_win fitted(int i, UW pw, UW ph, W gw = OUT_W, W gh = OUT_H)
    {
        const W wx = W(i % COLS * (gw / COLS)) + 8, wy = W(i / COLS * (gh / ROWS)) + 8;
        plyr_aspect_fit f = {};
        f.pic_aspect = f.win_aspect = 255;
        f.pic_w = UH(pw), f.pic_h = UH(ph);
        f.win_w = UH(gw / COLS - 16), f.win_h = UH(gh / ROWS - 16);
        plyr_fit_aspect(&f, 0);
        return d1_win{(wx + f.x) & ~1, (wy + f.y) & ~1, f.out_w, f.out_h};
    }

    // The luma of the reference at w x h: a JPEG (or what exiftool extracts of it) by
    // ImageMagick as Rec.601 full-range Y, a movie's frame at a time by ffmpeg.
    std::vector<UB> reference(const want &p, const std::string &host, UW w, UW h)
    {
        const std::string raw = dir + "/ref.y";
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        if (p.kind == 1) {
            sh("ffmpeg -v error -y -ss " + std::to_string(p.ms / 1000.0) + " -i '" + host + "' -frames:v 1 -vf scale=" +
               std::to_string(w) + ":" + std::to_string(h) + " -pix_fmt yuv420p -f rawvideo '" + raw + "'");
        } else {
            std::string src = host;
            if (p.mode == 0) {
                src = dir + "/ref_thumb.jpg";
                sh("exiftool -b -ThumbnailImage '" + host + "' > '" + src + "'");
            }
            sh("convert '" + src + "' -resize " + size + "! -colorspace YCbCr -channel R -separate -depth 8 gray:'" + raw + "'");
        }
        FILE *f = std::fopen(raw.c_str(), "rb");
        std::vector<UB> y(size_t(w) * h);
        const size_t n = f ? std::fread(y.data(), 1, y.size(), f) : 0;
        if (f) std::fclose(f);
        if (n != y.size()) y.clear();
        return y;
    }

    static double psnr(const std::vector<UB> &page, const d1_win &r, const std::vector<UB> &ref, size_t stride = OUT_W)
    {
        if (ref.size() != size_t(r.w) * r.h || page.empty()) return 0;
        double se = 0;
        for (W y = 0; y < r.h; y++)
            for (W x = 0; x < r.w; x++) {
                const double d = double(page[size_t(r.y + y) * stride + size_t(r.x + x)]) - ref[size_t(y) * r.w + x];
                se += d * d;
            }
        const double mse = se / (double(r.w) * r.h);
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    // Slot 0 (type 0) given A.JPG's main picture with the record's flags, then preloaded into its
    // buffer; *answer is the preload's.
    void preload_slot0(UW flags, int *answer)
    {
        plyr_thumb_add_req r = {};
        r.type = 0, r.id = 0;
        std::snprintf(r.name, sizeof r.name, "d:\\A.JPG");
        r.param.flags = flags;
        r.param.pic_mode = 2, r.param.kind = 2, r.param.module_id = W(exif_id), r.param.ratio = 1333;
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), 0);
        UW *req = nullptr;
        UB *ids = nullptr, *types = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 12, u(&req)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 1, u(&ids)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 1, u(&types)), 0);
        ids[0] = 0, types[0] = 0;
        req[0] = 1, req[1] = u(ids), req[2] = u(types);
        *answer = VQP_player_cmd(PLYR_THM_PRELOAD | PLYR_CODE_WAIT, 0, u(req));
    }

    // Slot 0 shown by a one-entry motion page at its windows on channel 1 and channel 0; waits until
    // the page is shown.
    void show_slot0(const W win1[4], const W win0[4])
    {
        const UW after_preload = plyr_thumb_decoded_count();
        static plyr_thumb_entry e;
        std::memset(&e, 0, sizeof e);
        e.type = 0, e.slot_id = 0;
        std::memcpy(e.key[0].win[1], win1, 4 * sizeof(W));
        std::memcpy(e.key[0].win[0], win0, 4 * sizeof(W));
        e.key[0].layer = 1;
        plyr_thumb_page_hdr h = {};
        h.type = 0, h.entries = 1, h.keys = 1, h.entries_addr = u(&e);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
        for (int i = 0; i < 200 && (msg_count(PLYR_THM_MSG_SHOWN) == 0 || plyr_thumb_decoded_count() == after_preload); i++)
            dly_tsk(10);
    }

    // The luma of the multi-scene page vout `vout` shows, with its size.
    static std::vector<UB> shown_luma(uint32_t vout, UW *w, UW *h)
    {
        std::vector<uint8_t> nv12;
        uint32_t pw = 0, ph = 0;
        *w = *h = 0;
        if (!soc::dsp_model_scene_page(vout, nv12, &pw, &ph)) return {};
        *w = pw, *h = ph;
        return std::vector<UB>(nv12.begin(), nv12.begin() + size_t(pw) * ph);
    }

    // ImageMagick's luma of a picture turned by `degrees` at w x h.
    std::vector<UB> turned_ref(const std::string &host, const char *degrees, W w, W h)
    {
        const std::string raw = dir + "/turned.y";
        sh("convert '" + host + "' -rotate " + degrees + " -resize " + std::to_string(w) + "x" + std::to_string(h) +
           "! -colorspace YCbCr -channel R -separate -depth 8 gray:'" + raw + "'");
        std::vector<UB> ref(size_t(w) * h);
        FILE *f = std::fopen(raw.c_str(), "rb");
        const size_t n = f ? std::fread(ref.data(), 1, ref.size(), f) : 0;
        if (f) std::fclose(f);
        if (n != ref.size()) ref.clear();
        return ref;
    }

    // A JPEG by ImageMagick (a gradient of its own colours), with exiftool's thumbnail when asked.
    std::string jpeg(const std::string &name, const std::string &colours, const std::string &size, bool thumb)
    {
        const std::string f = dir + "/" + name;
        int st = 0;
        std::string o = sh("convert -size " + size + " gradient:" + colours + " -quality 92 '" + f + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        if (thumb) {
            o = sh("convert -size 160x120 gradient:" + colours + " -quality 80 '" + dir +
                       "/t.jpg' && exiftool -q -overwrite_original '-ThumbnailImage<=" + dir + "/t.jpg' '" + f + "' 2>&1",
                   &st);
            EXPECT_EQ(st, 0) << o;
        }
        put(f, name);
        return f;
    }
};

}  // namespace
