// The JPEG side of the model's decoder in DECODE mode.
//
// JPEG_DECODING_SETUP names the JPEG bits ring, the largest output and the background colour.
// JPEG_DECODE decodes the JPEG between its start and end (its last byte, wrapping at the ring's
// limit) into the start of the DSP's buffer (the init data's) and reports it in the jpeg_*
// fields, in DEC_JPEGSTILL_STATE. MULTI_SCENE_DECODE decodes each scene's JPEG into its window of
// a page of the largest output size, on the background colour (a page starts again with scene
// 0), in DEC_MULTISCENE_STATE; a scene whose source type is H.264 is a movie's key picture
// (decode_scene.cpp). The page counter (the latest PTS in units of 256 in that state) moves when
// a command ends a page; the decoder's video source shows the page. Only pictures with the standard Huffman tables are taken: the EXIF
// demuxer re-codes the others, so one that reaches the DSP is a model error.
// A scene's rotation code turns its picture before it is scaled into its window or slot (1 a
// quarter turn clockwise, 2 anticlockwise, 3 a half turn). The slot buffers of the advanced
// decodes and the display lie in DRAM (thumb_slots.cpp).
// A scene's second window (its secondary output's) goes into a second page of the size the set-up
// gives vout 0's window (the main page's when it gives none), turned by the scene's second
// rotation code (MULTI_SCENE_DECODE has one code for both); while the current page has scenes in
// second windows vout 0 shows that page, else both outputs show the main one.
// CAPTURE_STILL_PICTURE re-encodes the still (or page) as main, thumbnail and screennail JPEGs;
// CAPTURE_VIDEO_PICTURE does the same for the H.264 picture shown (decode.cpp hands it over).
#include <algorithm>
#include <string>
#include <vector>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "still_jpeg.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

using dsp_wire::dsp_field_named;
namespace jd_f = dsp_wire::jpeg_decoding_setup;
constexpr uint32_t CMD_JPEG_DECODING_SETUP = jd_f::code;
constexpr uint32_t JD_BITS_BASE = dsp_field_named(jd_f::fields, "bits_fifo_base").off;
constexpr uint32_t JD_BITS_LIMIT = dsp_field_named(jd_f::fields, "bits_fifo_limit").off;
constexpr uint32_t JD_BG_Y = dsp_field_named(jd_f::fields, "background_y").off;   // then cb, cr
constexpr uint32_t JD_MAX_W = dsp_field_named(jd_f::fields, "max_vout_width").off;
constexpr uint32_t JD_FADE_START = dsp_field_named(jd_f::fields, "cross_fade_alpha_start").off;
constexpr uint32_t JD_FADE_STEP = dsp_field_named(jd_f::fields, "cross_fade_alpha_step").off;
constexpr uint32_t JD_FADE_FRAMES = dsp_field_named(jd_f::fields, "cross_fade_total_frames").off;
constexpr uint32_t JD_MAX_H = dsp_field_named(jd_f::fields, "max_vout_height").off;
constexpr uint32_t JD_VOUT0_W = dsp_field_named(jd_f::fields, "vout0_win_width").off;
constexpr uint32_t JD_VOUT0_H = dsp_field_named(jd_f::fields, "vout0_win_height").off;
constexpr uint32_t CMD_JPEG_DECODE = dsp_wire::jpeg_decode::code;
constexpr uint32_t JC_START = dsp_field_named(dsp_wire::jpeg_decode::fields, "bits_fifo_start").off;
constexpr uint32_t JC_END = dsp_field_named(dsp_wire::jpeg_decode::fields, "bits_fifo_end").off;
namespace MSD = dsp_wire::multi_scene_decode;
namespace ADV = dsp_wire::multi_scene_decode_adv_2;
namespace DSP_DISP = dsp_wire::multi_scene_display;
template <dsp_wire::field_name N>
constexpr const dsp_field &FA = dsp_wire::field<ADV::fields, N>;
template <dsp_wire::field_name N>
constexpr const dsp_field &FD = dsp_wire::field<DSP_DISP::fields, N>;
constexpr uint32_t CMD_MULTI_SCENE_DECODE = MSD::code, MS_MAX = MSD::scenes;
// The scene records: the first one's place, their stride, and each field's place in a record.
constexpr uint32_t MS_SCENES = dsp_field_named(MSD::fields, "scene[0].offset_x").off;
constexpr uint32_t MS_SCENE_SIZE = dsp_field_named(MSD::fields, "scene[1].offset_x").off - MS_SCENES;
consteval uint32_t scene_off(const char *name) { return dsp_field_named(MSD::fields, name).off - MS_SCENES; }
constexpr uint32_t SC_X = scene_off("scene[0].offset_x"), SC_Y = scene_off("scene[0].offset_y"),
                   SC_W = scene_off("scene[0].width"), SC_H = scene_off("scene[0].height"),
                   SC_SOURCE = scene_off("scenc[0].source_base"), SC_SIZE = scene_off("scenc[0].source_size");
constexpr dsp_field SC_TYPE = dsp_field_named(MSD::fields, "scenc[0].source_type");
constexpr dsp_field SC_ROTATION = dsp_field_named(MSD::fields, "scenc[0].rotation");
constexpr dsp_field SC_SEC_X = dsp_field_named(MSD::fields, "scenc[0].sec_offset_x");
constexpr dsp_field SC_SEC_Y = dsp_field_named(MSD::fields, "scenc[0].sec_offset_y");
constexpr dsp_field SC_SEC_W = dsp_field_named(MSD::fields, "scenc[0].sec_width");
constexpr dsp_field SC_SEC_H = dsp_field_named(MSD::fields, "scene[0].sec_height");
constexpr uint32_t SOURCE_H264 = 1;   // the scene's codec: 0 JPEG, 1 H.264
constexpr uint32_t CMD_CAPTURE_STILL_PICTURE = dsp_wire::capture_still_picture::code;
constexpr uint32_t PAGE_W = 720, PAGE_H = 480;   // without a largest output size
constexpr uint32_t THUMB_W = 160, THUMB_H = 120;

// Where a capture command keeps its fields.
struct cap_layout {
    uint32_t main_base, main_limit, thumb_base, thumb_limit, thumb_w, thumb_h, qm, target_w, target_h, screen_base,
        screen_limit, screen_w, screen_h, qm_thumb, qm_screen;
};
template <size_t N>
consteval cap_layout cap_layout_of(const dsp_field (&t)[N])
{
    auto at = [&](const char *n) consteval { return uint32_t(dsp_field_named(t, n).off); };
    return {at("coded_pic_base"),       at("coded_pic_limit"),      at("thumbnail_pic_base"),
            at("thumbnail_pic_limit"),  at("thumbnail_width"),      at("thumbnail_height"),
            at("quant_matrix_addr"),    at("target_pic_width"),     at("target_pic_height"),
            at("screennail_pic_base"),  at("screennail_pic_limit"), at("screennail_width"),
            at("screennail_height"),    at("quant_matrix_addr_thumbnail"), at("quant_matrix_addr_screennail")};
}
constexpr cap_layout CAP_VIDEO = cap_layout_of(dsp_wire::capture_video_picture::fields);
constexpr cap_layout CAP_STILL = cap_layout_of(dsp_wire::capture_still_picture::fields);

struct jpeg_dec {
    uint32_t base = 0, limit = 0;             // the JPEG bits ring (ARM, last byte)
    uint32_t max_w = 0, max_h = 0;
    uint8_t bg[3] = {16, 128, 128};
    std::vector<uint8_t> pic;                 // the still or page decoded last (NV12)
    uint32_t w = 0, h = 0;
    uint32_t out = 0;                         // ARM address it was written to (0: none)
    uint32_t decoded = 0, stills = 0, captures = 0;
    uint32_t main_size = 0, thumb_size = 0, screen_size = 0;
    uint32_t errors = 0, status = 0;
    uint32_t pages = 0;                       // multi-scene pages ended
    // The cross fade of the decoding set-up: each decoded still starts at the alpha and falls by
    // the step each frame, to 0 after the frames at the latest.
    uint32_t fade_start = 0, fade_step = 0, fade_frames = 0;
    uint32_t alpha = 0, fade_left = 0;
    bool page = false;                        // `pic` holds a multi-scene page
    // The second output's page (NV12, sec_w x sec_h) and the set-up's size for it (0: the page's).
    std::vector<uint8_t> sec;
    uint32_t sec_w = 0, sec_h = 0, sec_max_w = 0, sec_max_h = 0;
    bool sec_on = false;                      // the current page has scenes in second windows
};
jpeg_dec j;

// The bytes start..end (its last byte), across the ring's limit when they wrap.
std::vector<uint8_t> gather(uint32_t start, uint32_t end)
{
    std::vector<uint8_t> b;
    if (!start || !end) return b;
    auto take = [&](uint32_t from, uint32_t last) {
        if (last < from || !dram_span_ok(from, last - from + 1, "JPEG bits")) return;
        cache_device_reads(from, last + 1 - from);
        b.insert(b.end(), mem(from), mem(last) + 1);
    };
    if (end >= start) take(start, end);
    else if (j.base && j.limit > j.base && start <= j.limit && end >= j.base) {
        take(start, j.limit);
        take(j.base, end);
    }
    return b;
}

// The DSP's buffer of the init data; the picture goes to its start.
bool write_out()
{
    cache_device_reads(DSP_INIT_DATA_ADDR, DSP_INIT_DATA_SIZE);
    const uint32_t buf = arm_of(mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_PTR));
    const uint32_t size = mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_SIZE);
    if (!buf || j.pic.size() > size || !dram_span_ok(buf, size, "DSP buffer")) {
        codec_error("decoded picture of " + std::to_string(j.pic.size()) + " bytes does not fit the DSP buffer of " +
                    std::to_string(size));
        j.out = 0;
        return false;
    }
    // The slot buffers lie at the buffer's top: a picture that would run into them is refused.
    if (slots_low() && buf + j.pic.size() > slots_low()) {
        codec_error("decoded picture of " + std::to_string(j.pic.size()) + " bytes would run into the slot buffers");
        j.out = 0;
        return false;
    }
    std::copy(j.pic.begin(), j.pic.end(), mem(buf));
    cache_device_writes(buf, uint32_t(j.pic.size()));
    j.out = buf;
    return true;
}

// One JPEG decoded into `pic`; "" or why not (also counted as a decode error).
std::string decode_one(const std::vector<uint8_t> &bytes, std::vector<uint8_t> &pic, unsigned *w, unsigned *h)
{
    std::string why = still_jpeg_decode(bytes.data(), bytes.size(), pic, w, h);
    if (why.empty()) return why;
    j.errors++;
    j.status = DEC_ERR_JPEG;
    // Pictures with other tables are re-coded before they reach the DSP: one here is a fault.
    if (why.find("Huffman") != std::string::npos) codec_error("JPEG decode: " + why);
    return why;
}

void decode_still(uint32_t cmd, uint32_t *state)
{
    std::vector<uint8_t> pic;
    unsigned w = 0, h = 0;
    if (!decode_one(gather(arm_of(mem_rd32(cmd + JC_START)), arm_of(mem_rd32(cmd + JC_END))), pic, &w, &h).empty()) return;
    j.pic = std::move(pic);
    j.w = w;
    j.h = h;
    j.page = false;
    j.status = 0;
    if (!write_out()) return;
    j.decoded++;
    j.stills++;
    if (j.fade_frames) j.alpha = j.fade_start, j.fade_left = j.fade_frames;
    *state = DEC_ST_JPEGSTILL;
}

// A page of w x h on the background colour.
void background(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    pic.assign(size_t(w) * h * 3 / 2, j.bg[0]);
    for (size_t i = size_t(w) * h; i + 1 < pic.size(); i += 2) pic[i] = j.bg[1], pic[i + 1] = j.bg[2];
}

// The page the scenes go into (the largest output's size), started again on the background
// colour for its first scene, with the second output's page; false when it cannot be made.
bool page_for(uint32_t start_scene)
{
    const uint32_t pw = std::max<uint32_t>(2, (j.max_w ? j.max_w : PAGE_W) & ~1u);
    const uint32_t ph = std::max<uint32_t>(2, (j.max_h ? j.max_h : PAGE_H) & ~1u);
    if (!picture_size_ok(pw, ph, "multi-scene page")) return false;
    if (start_scene == 0 || !j.page || j.w != pw || j.h != ph || j.pic.size() != size_t(pw) * ph * 3 / 2) {
        background(j.pic, pw, ph);
        j.w = pw;
        j.h = ph;
        j.page = true;
        j.sec_w = j.sec_max_w >= 2 ? j.sec_max_w & ~1u : pw;
        j.sec_h = j.sec_max_h >= 2 ? j.sec_max_h & ~1u : ph;
        if (picture_size_ok(j.sec_w, j.sec_h, "second multi-scene page")) background(j.sec, j.sec_w, j.sec_h);
        else j.sec.clear();
        j.sec_on = false;
    }
    return true;
}

// An NV12 picture of sw x sh into a page of pw x ph at (x0, y0), cut at the page's edges.
void paste_into(std::vector<uint8_t> &page, uint32_t pw, uint32_t ph, const std::vector<uint8_t> &scaled, uint32_t sw,
                uint32_t sh, int32_t x0, int32_t y0)
{
    uint8_t *uv = page.data() + size_t(pw) * ph;
    for (uint32_t y = 0; y < sh; y++) {
        const int32_t py = y0 + int32_t(y);
        if (py < 0 || py >= int32_t(ph)) continue;
        for (uint32_t x = 0; x < sw; x++) {
            const int32_t px = x0 + int32_t(x);
            if (px < 0 || px >= int32_t(pw)) continue;
            page[size_t(py) * pw + px] = scaled[size_t(y) * sw + x];
            if (y % 2 == 0) uv[size_t(py / 2) * pw + px] = scaled[size_t(sw) * sh + size_t(y / 2) * sw + x];
        }
    }
}

void paste(const std::vector<uint8_t> &scaled, uint32_t sw, uint32_t sh, int32_t x0, int32_t y0)
{
    paste_into(j.pic, j.w, j.h, scaled, sw, sh, x0, y0);
}

void turn(std::vector<uint8_t> &pic, unsigned *w, unsigned *h, uint32_t code);

// A scene's picture (pw x ph, not turned) into its second window {x, y, w, h} of the second
// page, turned by `rotation`; a window under 2 x 2 takes nothing.
void paste_sec(std::vector<uint8_t> pic, unsigned pw, unsigned ph, uint32_t rotation, int32_t x, int32_t y, uint32_t w,
               uint32_t h)
{
    w &= ~1u, h &= ~1u;
    if (w < 2 || h < 2 || j.sec.empty() || !picture_size_ok(w, h, "second display window")) return;
    turn(pic, &pw, &ph, rotation);
    std::vector<uint8_t> scaled;
    scene_scale(pic, pw, ph, w, h, scaled);
    if (scaled.empty()) return;
    paste_into(j.sec, j.sec_w, j.sec_h, scaled, w, h, x & ~1, y & ~1);
    j.sec_on = true;
}

// A scene's compressed picture decoded (JPEG, or H.264 for source type 1); false when it failed.
bool decode_source(uint32_t src, uint32_t size, uint32_t type, std::vector<uint8_t> &pic, unsigned *w, unsigned *h)
{
    const std::vector<uint8_t> bytes = gather(src, src + size - 1);
    if (type == SOURCE_H264) {
        if (scene_h264_decode(bytes.data(), bytes.size(), pic, w, h).empty()) return true;
        j.errors++;
        j.status = DEC_ERR_JPEG;
        return false;
    }
    return decode_one(bytes, pic, w, h).empty();
}

bool quarter_turn(uint32_t code);

void decode_scenes(uint32_t cmd, uint32_t *state)
{
    const uint32_t start_scene = dsp_field_get(mem(cmd), dsp_field_named(MSD::fields, "start_scene_num"));
    const uint32_t scenes = std::min<uint32_t>(dsp_field_get(mem(cmd), dsp_field_named(MSD::fields, "scene_num")), MS_MAX);
    if (!page_for(start_scene)) return;
    for (uint32_t i = 0; i < scenes; i++) {
        const uint32_t s = cmd + MS_SCENES + i * MS_SCENE_SIZE;
        const uint32_t src = arm_of(mem_rd32(s + SC_SOURCE)), size = mem_rd32(s + SC_SIZE) & 0xffffff;
        const int32_t x0 = int16_t(mem_rd16(s + SC_X)) & ~1, y0 = int16_t(mem_rd16(s + SC_Y)) & ~1;
        const uint32_t sw = mem_rd16(s + SC_W) & ~1u, sh = mem_rd16(s + SC_H) & ~1u;
        if (!src || !size || sw < 2 || sh < 2) continue;
        std::vector<uint8_t> scene, scaled;
        unsigned w = 0, h = 0;
        if (!picture_size_ok(sw, sh, "scene window")) continue;
        if (!decode_source(src, size, dsp_field_get(mem(cmd + i * MS_SCENE_SIZE), SC_TYPE), scene, &w, &h)) continue;
        w &= ~1u, h &= ~1u;
        const uint8_t *rec = mem(cmd + i * MS_SCENE_SIZE);
        const uint32_t rotation = dsp_field_get(rec, SC_ROTATION);
        paste_sec(scene, w, h, rotation, int16_t(dsp_field_get(rec, SC_SEC_X)), int16_t(dsp_field_get(rec, SC_SEC_Y)),
                  dsp_field_get(rec, SC_SEC_W), dsp_field_get(rec, SC_SEC_H));
        turn(scene, &w, &h, rotation);
        scene_scale(scene, w, h, sw, sh, scaled);
        if (scaled.empty()) continue;
        paste(scaled, sw, sh, x0, y0);
        if (!dsp_model_faults().dec_counters_stuck) j.decoded++;
        j.status = 0;
    }
    // The page counter moves once a page is whole, even when a scene of it failed.
    if (dsp_field_get(mem(cmd), dsp_field_named(MSD::fields, "end")) && !dsp_model_faults().dec_counters_stuck) j.pages++;
    if (!write_out()) return;
    *state = DEC_ST_MULTISCENE;
}

// A scene's rotation code: 0 none, 1 a quarter turn clockwise, 2 three quarters (a quarter
// anticlockwise), 3 a half turn; other codes leave the picture as it is.
constexpr uint32_t TURN_90 = 1, TURN_270 = 2, TURN_180 = 3;

bool quarter_turn(uint32_t code) { return code == TURN_90 || code == TURN_270; }

// An NV12 picture of *w x *h (even sizes) turned by its rotation code.
void turn(std::vector<uint8_t> &pic, unsigned *w, unsigned *h, uint32_t code)
{
    if (code != TURN_90 && code != TURN_270 && code != TURN_180) return;
    const uint32_t sw = *w, sh = *h;
    const bool quarter = code != TURN_180;
    const uint32_t tw = quarter ? sh : sw, th = quarter ? sw : sh;
    std::vector<uint8_t> out(size_t(tw) * th * 3 / 2);
    // Where the target's (x, y) comes from in a source of cw x ch cells.
    auto from = [code](uint32_t x, uint32_t y, uint32_t cw, uint32_t ch, uint32_t *sx, uint32_t *sy) {
        if (code == TURN_90) *sx = y, *sy = ch - 1 - x;
        else if (code == TURN_270) *sx = cw - 1 - y, *sy = x;
        else *sx = cw - 1 - x, *sy = ch - 1 - y;
    };
    for (uint32_t y = 0; y < th; y++)
        for (uint32_t x = 0; x < tw; x++) {
            uint32_t sx, sy;
            from(x, y, sw, sh, &sx, &sy);
            out[size_t(y) * tw + x] = pic[size_t(sy) * sw + sx];
        }
    // The chroma pairs turn as cells of a half-size picture.
    const uint8_t *suv = pic.data() + size_t(sw) * sh;
    uint8_t *tuv = out.data() + size_t(tw) * th;
    for (uint32_t y = 0; y < th / 2; y++)
        for (uint32_t x = 0; x < tw / 2; x++) {
            uint32_t sx, sy;
            from(x, y, sw / 2, sh / 2, &sx, &sy);
            tuv[size_t(y) * tw + 2 * x] = suv[size_t(sy) * sw + 2 * sx];
            tuv[size_t(y) * tw + 2 * x + 1] = suv[size_t(sy) * sw + 2 * sx + 1];
        }
    pic = std::move(out);
    *w = tw, *h = th;
}

// The part (x, y, w, h) of an NV12 picture of pw x ph, on even pixels; the whole when it is empty
// or does not lie inside.
void crop(std::vector<uint8_t> &pic, unsigned *pw, unsigned *ph, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    x &= ~1u, y &= ~1u, w &= ~1u, h &= ~1u;
    if (w < 2 || h < 2 || x + w > *pw || y + h > *ph || (w == *pw && h == *ph)) return;
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2);
    const uint8_t *uv = pic.data() + size_t(*pw) * *ph;
    for (uint32_t r = 0; r < h; r++) std::copy_n(pic.data() + size_t(y + r) * *pw + x, w, out.data() + size_t(r) * w);
    for (uint32_t r = 0; r < h / 2; r++)
        std::copy_n(uv + size_t(y / 2 + r) * *pw + x, w, out.data() + size_t(w) * h + size_t(r) * w);
    pic = std::move(out);
    *pw = w, *ph = h;
}

// MULTI_SCENE_DECODE_ADV_2: each scene's picture (cut to its input window when it has one) decoded
// into the slot buffer it names, unturned, at the size of its main output window (a shown scene's
// before the turn; the picture's own when that is empty), scaled down to fit the buffer; a scene without a picture
// names a slot decoded before. A scene that is not decode-only is also shown, turned by its
// rotation code, in its main output window of the page (a new page with the command's first
// scene): the picture just decoded, else the slot's buffer.
// The page counter moves with the command that ends a batch.
void decode_into_slots(uint32_t cmd, uint32_t *state)
{
    constexpr uint32_t STRIDE = 36;
    const uint32_t scenes = std::min<uint32_t>(dsp_field_get(mem(cmd), dsp_field_named(ADV::fields, "scene_num")), 3);
    auto sc = [&](uint32_t i, const dsp_field &f) { return dsp_field_get(mem(cmd + i * STRIDE), f); };
    bool shown = false;
    for (uint32_t i = 0; i < scenes; i++) {
        const uint32_t type = sc(i, FA<"scene[0].thumbnail_type">), id = sc(i, FA<"scene[0].thumbnail_id">);
        const uint32_t rotation = sc(i, FA<"scene[0].main_rotation">);
        const uint32_t src = arm_of(sc(i, FA<"scene[0].source_base">)), size = sc(i, FA<"scene[0].source_size">);
        std::vector<uint8_t> pic;
        uint32_t pw = 0, ph = 0;
        if (src && size) {
            std::vector<uint8_t> decoded;
            unsigned w = 0, h = 0;
            if (!decode_source(src, size, sc(i, FA<"scene[0].source_type">), decoded, &w, &h)) continue;
            w &= ~1u, h &= ~1u;
            crop(decoded, &w, &h, sc(i, FA<"scene[0].input_offset_x">) & 0xffff, sc(i, FA<"scene[0].input_offset_y">) & 0xffff,
                 sc(i, FA<"scene[0].input_width">), sc(i, FA<"scene[0].input_height">));
            // The slot keeps the picture unturned: a decode-only scene's window is its size in the
            // slot, a shown scene's is on the screen, so the slot takes it before the turn.
            uint32_t ow = sc(i, FA<"scene[0].main_output_width">) & ~1u, oh = sc(i, FA<"scene[0].main_output_height">) & ~1u;
            if (ow < 2 || oh < 2) ow = w, oh = h;
            else if (!sc(i, FA<"scene[0].decode_only">) && quarter_turn(rotation)) std::swap(ow, oh);
            if (!picture_size_ok(ow, oh, "slot picture")) continue;
            scene_scale(decoded, w, h, ow, oh, pic);
            if (pic.empty() || !slot_store(type, id, pic, ow, oh)) continue;
            pw = ow, ph = oh;
            if (!dsp_model_faults().dec_counters_stuck) j.decoded++;
            j.status = 0;
        }
        if (sc(i, FA<"scene[0].decode_only">)) continue;
        const uint32_t ww = sc(i, FA<"scene[0].main_output_width">) & ~1u, wh = sc(i, FA<"scene[0].main_output_height">) & ~1u;
        if (ww < 2 || wh < 2 || !picture_size_ok(ww, wh, "display window")) continue;
        if (pic.empty() && !slot_load(type, id, 0, 0, pic, &pw, &ph)) continue;
        if (!shown && !page_for(dsp_field_get(mem(cmd), dsp_field_named(ADV::fields, "start_scene_num")))) continue;
        shown = true;
        paste_sec(pic, pw, ph, sc(i, FA<"scene[0].sec_rotation">), int16_t(sc(i, FA<"scene[0].sec_output_offset_x">)),
                  int16_t(sc(i, FA<"scene[0].sec_output_offset_y">)), sc(i, FA<"scene[0].sec_output_width">),
                  sc(i, FA<"scene[0].sec_output_height">));
        unsigned tw = pw, th = ph;
        turn(pic, &tw, &th, rotation);
        pw = tw, ph = th;
        std::vector<uint8_t> scaled;
        scene_scale(pic, pw, ph, ww, wh, scaled);
        if (scaled.empty()) continue;
        paste(scaled, ww, wh, int16_t(sc(i, FA<"scene[0].main_output_offset_x">)) & ~1,
              int16_t(sc(i, FA<"scene[0].main_output_offset_y">)) & ~1);
    }
    if (dsp_field_get(mem(cmd), dsp_field_named(ADV::fields, "end")) && !dsp_model_faults().dec_counters_stuck) j.pages++;
    if (shown) write_out();
    *state = DEC_ST_MULTISCENE;
}

// MULTI_SCENE_DISPLAY: the slot buffers it names (the part its input size gives, else the picture
// each was given last) turned by their rotation codes and scaled into their main output windows of
// the page (a new page with its first scene); a slot never given a picture shows nothing.
void display_slots(uint32_t cmd, uint32_t *state)
{
    constexpr uint32_t STRIDE = 28;
    const uint32_t scenes = std::min<uint32_t>(dsp_field_get(mem(cmd), dsp_field_named(DSP_DISP::fields, "scene_num")), 4);
    auto sc = [&](uint32_t i, const dsp_field &f) { return dsp_field_get(mem(cmd + i * STRIDE), f); };
    if (!page_for(dsp_field_get(mem(cmd), dsp_field_named(DSP_DISP::fields, "start_scene_num")))) return;
    for (uint32_t i = 0; i < scenes; i++) {
        const uint32_t ww = sc(i, FD<"scene[0].main_output_width">) & ~1u, wh = sc(i, FD<"scene[0].main_output_height">) & ~1u;
        if (ww < 2 || wh < 2 || !picture_size_ok(ww, wh, "display window")) continue;
        std::vector<uint8_t> pic, scaled;
        uint32_t pw = 0, ph = 0;
        if (!slot_load(sc(i, FD<"scene[0].thumbnail_type">), sc(i, FD<"scene[0].thumbnail_id">), sc(i, FD<"scene[0].input_width">),
                       sc(i, FD<"scene[0].input_height">), pic, &pw, &ph))
            continue;
        paste_sec(pic, pw, ph, sc(i, FD<"scene[0].sec_rotation">), int16_t(sc(i, FD<"scene[0].sec_output_offset_x">)),
                  int16_t(sc(i, FD<"scene[0].sec_output_offset_y">)), sc(i, FD<"scene[0].sec_output_width">),
                  sc(i, FD<"scene[0].sec_output_height">));
        unsigned tw = pw, th = ph;
        turn(pic, &tw, &th, sc(i, FD<"scene[0].main_rotation">));
        scene_scale(pic, tw, th, ww, wh, scaled);
        if (scaled.empty()) continue;
        paste(scaled, ww, wh, int16_t(sc(i, FD<"scene[0].main_output_offset_x">)) & ~1,
              int16_t(sc(i, FD<"scene[0].main_output_offset_y">)) & ~1);
    }
    if (dsp_field_get(mem(cmd), dsp_field_named(DSP_DISP::fields, "end")) && !dsp_model_faults().dec_counters_stuck) j.pages++;
    if (!write_out()) return;
    *state = DEC_ST_MULTISCENE;
}

// One JPEG of the picture into [base, limit]; its size, or 0 when it cannot be made or does not fit.
uint32_t capture_one(const std::vector<uint8_t> &pic, uint32_t pw, uint32_t ph, uint32_t base, uint32_t limit,
                     uint32_t w, uint32_t h, uint32_t qm)
{
    if (!base || limit < base || !w || !h || !qm) return 0;
    if (!dram_span_ok(base, limit - base + 1, "capture buffer") || !dram_span_ok(qm, JPEG_QM_SIZE, "quantisation matrices") ||
        !picture_size_ok(w, h, "capture"))
        return 0;
    std::vector<uint8_t> jpeg;
    if (!still_jpeg_scaled(pic, pw, ph, w, h, mem(qm), jpeg)) return 0;
    if (jpeg.size() > limit - base + 1) {
        codec_error("capture: a JPEG of " + std::to_string(jpeg.size()) + " bytes does not fit its " +
                    std::to_string(limit - base + 1) + " bytes");
        return 0;
    }
    std::copy(jpeg.begin(), jpeg.end(), mem(base));
    cache_device_writes(base, uint32_t(jpeg.size()));
    return uint32_t(jpeg.size());
}

// Main (the target size, else the picture's), thumbnail (160 x 120 unless named) and screennail
// (only when it has a size) JPEGs, each matrix falling back to the main one.
void capture(uint32_t cmd, const cap_layout &l, const std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    auto field = [&](uint32_t off) { return arm_of(mem_rd32(cmd + off)); };
    const uint32_t qm = field(l.qm);
    const uint32_t qm_thumb = mem_rd32(cmd + l.qm_thumb) ? field(l.qm_thumb) : qm;
    const uint32_t qm_screen = mem_rd32(cmd + l.qm_screen) ? field(l.qm_screen) : qm;
    const uint32_t tw = mem_rd16(cmd + l.target_w), th = mem_rd16(cmd + l.target_h);
    const uint32_t nw = mem_rd16(cmd + l.thumb_w), nh = mem_rd16(cmd + l.thumb_h);
    j.main_size = capture_one(pic, w, h, field(l.main_base), field(l.main_limit), tw ? tw : w, th ? th : h, qm);
    j.thumb_size = capture_one(pic, w, h, field(l.thumb_base), field(l.thumb_limit), nw ? nw : THUMB_W,
                               nh ? nh : THUMB_H, qm_thumb);
    j.screen_size = capture_one(pic, w, h, field(l.screen_base), field(l.screen_limit), mem_rd16(cmd + l.screen_w),
                                mem_rd16(cmd + l.screen_h), qm_screen);
}

}  // namespace

void jpeg_dec_reset()
{
    j = jpeg_dec{};
    slots_reset();
}

bool jpeg_dec_command(uint32_t code, uint32_t cmd, uint32_t *state)
{
    switch (code) {
    case CMD_JPEG_DECODING_SETUP:
        j.base = arm_of(mem_rd32(cmd + JD_BITS_BASE));
        j.limit = arm_of(mem_rd32(cmd + JD_BITS_LIMIT));
        j.max_w = mem_rd16(cmd + JD_MAX_W);
        j.max_h = mem_rd16(cmd + JD_MAX_H);
        j.sec_max_w = mem_rd16(cmd + JD_VOUT0_W);
        j.sec_max_h = mem_rd16(cmd + JD_VOUT0_H);
        std::copy_n(mem(cmd + JD_BG_Y), 3, j.bg);
        j.fade_start = mem_rd32(cmd + JD_FADE_START);
        j.fade_step = mem_rd32(cmd + JD_FADE_STEP);
        j.fade_frames = mem_rd32(cmd + JD_FADE_FRAMES);
        if (!j.fade_frames) j.alpha = j.fade_left = 0;
        return true;
    case CMD_JPEG_DECODE:
        decode_still(cmd, state);
        return true;
    case CMD_MULTI_SCENE_DECODE:
        decode_scenes(cmd, state);
        return true;
    case ADV::code:
        decode_into_slots(cmd, state);
        return true;
    case DSP_DISP::code:
        display_slots(cmd, state);
        return true;
    case dsp_wire::multi_scene_setup::code:
        slots_setup(cmd);
        return true;
    case CMD_CAPTURE_STILL_PICTURE:
        if ((*state != DEC_ST_JPEGSTILL && *state != DEC_ST_MULTISCENE) || j.pic.empty()) {
            codec_error("capture of a decoded still with no still decoded: ignored");
            return true;
        }
        capture(cmd, CAP_STILL, j.pic, j.w, j.h);
        j.captures++;
        return true;
    default:
        return false;
    }
}

void jpeg_capture_video(uint32_t cmd, const std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    capture(cmd, CAP_VIDEO, pic, w, h);
}

const std::vector<uint8_t> &jpeg_dec_picture(uint32_t *w, uint32_t *h)
{
    *w = j.w, *h = j.h;
    return j.pic;
}

uint32_t jpeg_dec_pages() { return j.pages; }
bool jpeg_dec_page(uint32_t vout, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h)
{
    if (!j.page || j.pic.empty()) return false;
    const bool sec = vout == 0 && j.sec_on;
    nv12 = sec ? j.sec : j.pic;
    *w = sec ? j.sec_w : j.w;
    *h = sec ? j.sec_h : j.h;
    return true;
}
void jpeg_dec_drop_page() { j.page = j.sec_on = false; }
bool jpeg_dec_page_held() { return j.page; }
uint32_t jpeg_dec_stills() { return j.stills; }
uint32_t jpeg_dec_decoded() { return j.decoded; }
uint32_t jpeg_dec_errors() { return j.errors; }
uint32_t jpeg_dec_error_status() { return j.status; }

void jpeg_dec_frame()
{
    if (!j.fade_left) return;
    j.fade_left--;
    j.alpha = j.fade_left == 0 || j.alpha <= j.fade_step ? 0 : j.alpha - j.fade_step;
    if (j.alpha == 0) j.fade_left = 0;
}

void jpeg_dec_fill_msg(uint8_t *m)
{
    dsp_wr32(m + DM_JPEG_ALPHA, j.alpha);
    dsp_wr32(m + DM_JPEG_BITS_FIFO, j.main_size);
    dsp_wr32(m + DM_THUMB_SIZE, j.thumb_size);
    dsp_wr32(m + DM_SCREEN_SIZE, j.screen_size);
    dsp_wr32(m + DM_JPEG_CAPTURES, j.captures);
    // The model's decoder takes each command whole: its queues are empty unless a fault fills them.
    const dsp_faults &f = dsp_model_faults();
    static_assert(DM_RESCALE_FULLNESS == DM_CABAC_FULLNESS + 2, "the two 16-bit fullness values share a word");
    dsp_wr32(m + DM_CABAC_FULLNESS, uint32_t(f.jpeg_cabac_fullness) | uint32_t(f.jpeg_rescale_fullness) << 16);
    slots_fill_msg(m);
    if (!j.out) return;
    dsp_wr32(m + DM_JPEG_Y, dsp_addr(j.out));
    dsp_wr32(m + DM_JPEG_UV, dsp_addr(j.out + j.w * j.h));
    dsp_wr32(m + DM_JPEG_PITCH, j.w);
    dsp_wr32(m + DM_JPEG_W, j.w);
    dsp_wr32(m + DM_JPEG_H, j.h);
}

}  // namespace soc::dspm

namespace soc {

bool dsp_model_scene_page(uint32_t vout, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h)
{
    return dspm::jpeg_dec_page(vout, nv12, w, h);
}

}  // namespace soc
