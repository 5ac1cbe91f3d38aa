// The photo pipe on the player core in play, with the real photo demux and the DSP model's JPEG
// decoder over display and resource fakes (output 0 a 640 x 480 LCD): pictures made by
// ImageMagick and exiftool on the card, opened through the pipe commands, and the judges of what
// the decoder holds (djpeg's luma) and what output 0 shows (ImageMagick's picture).
#pragma once

#include <cmath>
#include <fstream>
#include <iterator>

#include "dispmw/d1.h"
#include "plyr_demux_fixture.h"
#include "player/plyr_photo.h"
#include "soc/dsp_still_view.h"
#include "testsupport/mw_fakes.h"

namespace {

using namespace isotest;
using testsupport::display_fake;
using testsupport::resource_fake;

constexpr UW WAIT = 0x80000000u;
constexpr UW PIC_W = 640, PIC_H = 480;

bool vout_state[2] = {true, false};

// The pictures' luma planes as an independent decoder gives them (djpeg's grey output is the
// JPEG's own Y component).
std::vector<UB> djpeg_luma(const std::string &f, UW *w, UW *h)
{
    const std::string pgm = f + ".pgm";
    sh("djpeg -grayscale -pnm -outfile '" + pgm + "' '" + f + "'");
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int maxv = 0;
    in >> magic >> *w >> *h >> maxv;
    in.get();
    return std::vector<UB>(std::istreambuf_iterator<char>(in), {});
}

double psnr(const UB *a, UW pitch_a, const UB *b, UW pitch_b, UW w, UW h)
{
    double se = 0;
    for (UW y = 0; y < h; y++)
        for (UW x = 0; x < w; x++) {
            const double d = double(a[size_t(y) * pitch_a + x]) - double(b[size_t(y) * pitch_b + x]);
            se += d * d;
        }
    const double mse = se / (double(w) * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class PlyrPhotoOpen : public PlyrDemux {
protected:
    // A picture on the card: a gradient with a bright box in its top-left quarter (so a wrong
    // turn or crop shows; its edges off the 4-pixel grid, where nearest-neighbour scalers tie), with the EXIF orientation and, when asked, a thumbnail.
    std::string picture(const std::string &name, int orientation, bool thumb, const std::string &extra = "")
    {
        const std::string f = dir + "/" + name;
        int st = 0;
        std::string o = sh("convert -size " + std::to_string(PIC_W) + "x" + std::to_string(PIC_H) +
                               " gradient:navy-orange -fill white -draw 'rectangle 41,33 201,153' " + extra +
                               " -quality 92 '" + f + "' 2>&1",
                           &st);
        EXPECT_EQ(st, 0) << o;
        std::string tags = "-Make=ZQ -Orientation#=" + std::to_string(orientation);
        if (thumb) {
            o = sh("convert -size 160x120 gradient:green-yellow -quality 80 '" + dir + "/t.jpg' 2>&1", &st);
            tags += " '-ThumbnailImage<=" + dir + "/t.jpg'";
        }
        o = sh("exiftool -q -overwrite_original " + tags + " '" + f + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        put(f, name);
        return f;
    }

    // The photo pipe in play over display and resource fakes (output 0 a 640 x 480 LCD).
    void photo_up()
    {
        ASSERT_NO_FATAL_FAILURE(up(180000, 6006, &plyr_photo_pipe_ops));
        display_fake::get().install();
        display_fake::get().on(D1_CMD_CHECK_VOUT_STATE, [](UW ch, UW) { return ch < 2 && vout_state[ch] ? 1 : 0; });
        display_fake::get().on(D1_CMD_CHAN_INFO, [](UW, UW p2) {
            d1_chan *c = reinterpret_cast<d1_chan *>(uintptr_t(p2));
            *c = testsupport::disp_chan_record({0, PIC_W, PIC_H, 1.0f, {2, 0}});
            return 0;
        });
        resource_fake::get().install();
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY_3, 0, WAIT), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0, 0), PLYR_PS_READY);
        dly_tsk(10);
        posted().clear();
    }

    // An open as the application library sends it: the request and the path in blocks of the
    // player's message pool (the pipe gives both back), read through the stream given.
    static void open(const char *name, UW option, UW stream = 0)
    {
        void *path = nullptr, *req = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(64, &path), E_OK);
        ASSERT_EQ(mw_plyr_mpl_hdlr(sizeof(plyr_photo_open_req), &req), E_OK);
        std::snprintf(static_cast<char *>(path), 64, "%s", name);
        *static_cast<plyr_photo_open_req *>(req) = {u(path), option, stream, 0, 0, 2};
        VQP_player_cmd(PLYR_PHOTO_OPEN | PLYR_CODE_WAIT, 0, u(req));
    }
    static W state() { return VQP_player_cmd(PLYR_PHOTO_FUNC_PHOTO_STATE, 0, 0); }
    static plyr_photo_info info()
    {
        plyr_photo_info i{};
        VQP_player_cmd(PLYR_PHOTO_FUNC_PIC_INFO, 0, u(&i));
        return i;
    }
    static std::vector<UW> taken()
    {
        dly_tsk(5);
        std::vector<UW> v;
        for (UW id : posted())
            if ((id & 0xffff0000u) == 0xc0000000u) v.push_back(id);
        posted().clear();
        return v;
    }
    // What output 0 shows of the still (its window and place) against ImageMagick's picture from
    // the file by the operations given, sampled to the window's size: the PSNR of the luma.
    double shown_psnr(const std::string &file, const std::string &ops, UW want_w, UW want_h, UW want_x)
    {
        std::vector<uint8_t> nv12;
        uint32_t w = 0, h = 0, x = 0, y = 0;
        const std::string why = dsp_model_still_view(0, nv12, &w, &h, &x, &y);
        EXPECT_EQ(why, "");
        EXPECT_EQ(w, want_w);
        EXPECT_EQ(h, want_h);
        EXPECT_EQ(x, want_x);
        if (!why.empty() || w != want_w || h != want_h) return 0;
        const std::string ref = dir + "/shown.gray";
        int st = 0;
        const std::string o = sh("convert '" + file + "' " + ops + " -sample " + std::to_string(w) + "x" + std::to_string(h) +
                                     "! -colorspace YCbCr -channel R -separate gray:'" + ref + "' 2>&1",
                                 &st);
        EXPECT_EQ(st, 0) << o;
        std::ifstream in(ref, std::ios::binary);
        const std::vector<UB> r(std::istreambuf_iterator<char>(in), {});
        if (r.size() != size_t(w) * h) return 0;
        return psnr(nv12.data(), w, r.data(), w, w, h);
    }
    // The decoded picture's luma against djpeg's of the file written from the same bytes.
    double decoded_psnr(const std::string &jpeg_file, UW *w = nullptr, UW *h = nullptr)
    {
        UW ya = 0, uva = 0, pitch = 0, dw = 0, dh = 0;
        EXPECT_EQ(get_decode_jpeg_pic_info(&ya, &uva, &pitch, &dw, &dh), 0);
        UW rw = 0, rh = 0;
        const std::vector<UB> ref = djpeg_luma(jpeg_file, &rw, &rh);
        if (w) *w = dw;
        if (h) *h = dh;
        if (dw != rw || dh != rh || ref.size() < size_t(rw) * rh || ya == 0) return 0;
        return psnr(reinterpret_cast<const UB *>(uintptr_t(ya)), pitch, ref.data(), rw, rw, rh);
    }
};

}  // namespace
