// The bad-pixel and bad-column calibrations of the FPN site: a request checked word by word, 3A
// off and the still black level kept while raw frames (captured live at the request's exposure,
// or read from the card) run through the detection kernel into a map buffer, the map stored in
// its page; the bad columns from the variance of each column of live frames.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "aaa/sensor.h"
#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "app3/applib.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/tcal.h"
#include "core/heap.h"
#include "core/print.h"
#include "fpn_internal.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

constexpr UW MIB = 1024u * 1024u;
const char *const MODE_NAME = "FPN Mode";

int fail(char *reply, int code, const char *msg)
{
    snprintf(reply, CAL_REPLY_LEN, "%s", msg);
    log_printf("%s", reply);
    return code;
}

int gain_index(int db)
{
    sensor_capabilities cap{};
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap);
    return int(cap.gain_unity) - int(cap.gain_steps) * db / 6;
}

// 3A and the still black level as the calibration found them, put back on every way out.
struct kept_state {
    UB aaa[8] = {};
    UB black[8] = {};
    void save_and_stop()
    {
        VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(aaa), 0);
        const UB off[8] = {};
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
        VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_GET, 1, addr(black));
    }
    void restore()
    {
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(aaa), 0);
        VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_SET, 1, addr(black));
    }
};

// One raw frame: 16-bit pixels, rows of `pitch` pixels, where it lies in the FPN mode's map, and
// how to give it back.
struct raw_frame {
    const UH *pixels = nullptr;
    UW pitch = 0, width = 0, height = 0;
    UW map_x = 0, map_y = 0;
    UW dsp_slot = 0;     // a frame read from the card: its DSP memory
    void *heap = nullptr;   // or the firmware heap, when the DSP memory has none to lend
    bool captured = false;
};

void release(raw_frame &f)
{
    if (f.dsp_slot) app_dsp_mem_util_release(f.dsp_slot);
    if (f.heap) fw_free(f.heap);
    if (f.captured) calib_back_to_preview();
    f = raw_frame{};
}

void still_exposure(int shutter_index, int agc_db)
{
    ae_info ae{};
    ae.sht = shutter_index, ae.agc = gain_index(agc_db), ae.dgain = 4096;
    calib_ae_set_still(&ae);
}

// A raw picture of the still pipe at the exposure set, in FPN mode geometry g.
int capture_frame(const fpn_geometry &g, raw_frame *f, char *reply)
{
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    const int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    f->captured = true;
    calib_pic_info info{};
    if (r < 0 || calib_get_raw_info(&info) < 0 || !info.raw_addr[0] || info.raw_pitch < 2 || !info.raw_width ||
        !info.raw_height) {
        release(*f);
        return fail(reply, -13, "[FPN APP] Capture RAW picture ERROR");
    }
    f->pixels = ptr<const UH>(info.raw_addr[0]);
    f->pitch = info.raw_pitch / 2u;
    // A picture of the sensor's present window, smaller than the mode's: its pixels lie in the map
    // where that window lies in the mode's geometry.
    fpn_geometry cur{};
    if ((info.raw_width < g.width || info.raw_height < g.height) && fpn_current_geometry(&cur) == 0 &&
        cur.start_x >= g.start_x && cur.start_y >= g.start_y && cur.start_x - g.start_x + info.raw_width <= g.width &&
        cur.start_y - g.start_y + info.raw_height <= g.height) {
        f->map_x = cur.start_x - g.start_x, f->map_y = cur.start_y - g.start_y;
        if (f->map_x % 8u) {
            log_printf("[FPN APP] the picture's window at column %u is not on a byte of the map", unsigned(f->map_x));
            release(*f);
            return fail(reply, -13, "[FPN APP] Capture RAW picture ERROR");
        }
    }
    f->width = info.raw_width < g.width - f->map_x ? info.raw_width : g.width - f->map_x;
    f->height = info.raw_height < g.height - f->map_y ? info.raw_height : g.height - f->map_y;
    if (f->width > f->pitch) f->width = f->pitch;
    return 0;
}

// A raw picture at the request's exposure.
int live_frame(int shutter_index, int agc_db, const fpn_geometry &g, raw_frame *f, char *reply)
{
    still_exposure(shutter_index, agc_db);
    return capture_frame(g, f, reply);
}

// Frame `i` of an FPN mode from the card: "d:\mode<mode>_<i>.raw" on the active card, 16-bit
// pixels in rows of the width rounded up to 16.
int card_frame(int mode, int i, const fpn_geometry &g, raw_frame *f, char *reply)
{
    char name[64], path[CAL_SPEC_LINE];
    snprintf(name, sizeof name, "d:\\mode%d_%d.raw", mode, i);
    calib_spec_card_path(path, name);
    ff_file *file = ff_fopen(path, "r");
    if (!file) return fail(reply, -17, "Bad pixel calibration NG:open raw image fail");
    const UW pitch = (g.width + 15u) & ~15u, bytes = pitch * g.height * 2u;
    app_dsp_mem_slot slot{};
    slot.size = (bytes + 2 * MIB - 1) / (2 * MIB) * 2u;
    slot.unit = APP_DSP_MEM_UNIT_MB;
    // The frame is read by the ARM only: without DSP memory to lend it goes to the heap.
    void *heap = nullptr;
    if (app_dsp_mem_util_get(app_pipe_handles[APP_PH_AV], &slot) <= 0 || slot.addr == 0) {
        slot.addr = 0;
        heap = fw_malloc(bytes);
        if (!heap) {
            ff_fclose(file);
            return fail(reply, -18, "Bad pixel calibration NG: DSP memory utility get error");
        }
        log_printf("[FPN APP] no DSP memory for the raw frame, read into the heap");
    }
    UB *dst = heap ? static_cast<UB *>(heap) : ptr<UB>(slot.addr);
    const UW got = ff_fread(dst, 1, bytes, file);
    ff_fclose(file);
    if (got != bytes) {
        if (heap) fw_free(heap);
        if (slot.addr) app_dsp_mem_util_release(slot.addr);
        snprintf(reply, CAL_REPLY_LEN, "Bad pixel calibration NG:open raw image fail (%u of %u bytes)", unsigned(got),
                 unsigned(bytes));
        log_printf("%s", reply);
        return -17;
    }
    *f = raw_frame{reinterpret_cast<const UH *>(dst), pitch, g.width, g.height, 0, 0, slot.addr, heap, false};
    return 0;
}

// With the dump flag: the frame to "l:\<name>_<i>.raw" and the map buffer to "l:\<name>_<i>.bin".
void dump(const char *name, int i, const raw_frame &f, const UB *map, UW map_size)
{
    auto write = [](const char *stem, const char *ext, int n, const void *data, UW size) {
        char base[64], path[CAL_SPEC_LINE];
        snprintf(base, sizeof base, "l:\\%s_%d.%s", stem, n, ext);
        calib_spec_card_path(path, base);
        ff_file *out = ff_fopen(path, "w");
        if (!out || ff_fwrite(const_cast<void *>(data), 1, size, out) != size) log_printf("[FPN APP] dump %s failed", path);
        if (out) ff_fclose(out);
    };
    write(name, "raw", i, f.pixels, f.pitch * f.height * 2u);
    write(name, "bin", i, map, map_size);
}

UW count_bits(const UB *p, UW n)
{
    UW c = 0;
    for (UW i = 0; i < n; i++) c += UW(__builtin_popcount(p[i]));
    return c;
}

}  // namespace

extern "C" int fpn_badpixel_detect(const fpn_badpixel_req *q, int first, char *reply)
{
    if (q->page < 0 || q->page > FPN_PAGE_MAX) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Bad pixel page invalid, it should be between 0 to %d", FPN_PAGE_MAX);
        return -3;
    }
    if (q->buffer < 0 || q->buffer >= FPN_BUFFERS) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Bad pixel buffer invalid, it should be between 0 to %d", FPN_BUFFERS - 1);
        return -4;
    }
    if (q->type != 0 && q->type != 1) return fail(reply, -5, "ERROR !!! Bad pixel type invalid, it should 0 or 1");
    if (q->frames < 0 || q->frames > 60) return fail(reply, -6, "ERROR !!! Bad pixel number invalid, it should 0 to 60");
    if (q->threshold < 0 || q->threshold > 1000) return fail(reply, -7, "ERROR !!! Bad pixel threshold invalid, it should 0 to 1000");
    if (q->agc_db < 0 || q->agc_db > 60) return fail(reply, -8, "ERROR !!! Bad pixel agc_db invalid, it should 0 to 60");
    if (q->shutter_index == 0) return fail(reply, -9, "ERROR !!! Bad pixel shutter_index invalid, it can't be 0");
    UW page_size = 0, page_type = 0;
    if (fpn_page_info(q->page, &page_size, &page_type) != 0) return fail(reply, -3, "ERROR !!! Bad pixel page invalid");
    if (page_type != 1) return fail(reply, -10, "ERROR !!! Bad pixel page type invalid");
    fpn_buf_state b{};
    fpn_geometry g{};
    if (fpn_buf_info(q->buffer, &b) != 0 || !b.allocated) return fail(reply, -4, "fpn_save(): FPN map buffer didn't allocated");
    if (fpn_mode_geometry(q->mode, &g) != 0) {
        snprintf(reply, CAL_REPLY_LEN, "Sensor didn't report %s%d geometry information", MODE_NAME, int(q->mode));
        log_printf("%s", reply);
        return -11;
    }
    const UW mask = fpn_mask_size(g.width, g.height), map_pitch = fpn_map_pitch(g.width) / 8u;
    if ((first ? mask : 2u * mask) > b.size) return fail(reply, -4, "fpn_save(): FPN map buffer didn't allocated");
    if (q->block_w < 2 || q->block_h < 2) return fail(reply, -2, "ERROR !!! Bad pixel block size invalid");

    // 3A off and the black level kept; every way out below puts both back and unlocks the buffer.
    kept_state kept;
    kept.save_and_stop();
    fpn_buf_lock(q->buffer);
    fpn_buf_clear(q->buffer);
    auto leave = [&](int r) {
        fpn_buf_unlock(q->buffer);
        kept.restore();
        return r;
    };
    if (!q->new_map) {
        const int r = fpn_map_restore(q->page, q->buffer, reply);
        if (r != 0) return leave(r);
    }
    UB *map = ptr<UB>(b.address) + (first ? 0 : mask);
    for (int i = 0; i < q->frames; i++) {
        raw_frame f;
        const int r = q->from_raw ? card_frame(int(q->mode), i, g, &f, reply) : live_frame(int(q->shutter_index), int(q->agc_db), g, &f, reply);
        if (r != 0) return leave(r);
        const int found = fpn_badpixel_kernel(f.pixels, f.pitch, 0, f.width, f.height, UW(q->block_w), UW(q->block_h),
                                              UW(q->threshold), int(q->type),
                                              map + size_t(f.map_y) * map_pitch + f.map_x / 8u, map_pitch);
        log_printf("[FPN APP] frame %d: %d pixels beyond the limits", i, found);
        if (q->dump) dump(q->name, i, f, ptr<UB>(b.address), b.size);
        release(f);
        if (found < 0) return leave(fail(reply, -2, "ERROR !!! Bad pixel block size invalid"));
    }
    const UW count = count_bits(map, mask);
    const UW reserve = fpn_two_map() ? page_size / 2u : 0u;
    const int predicted = fpn_map_predict(q->buffer, first);
    if (predicted < 0 || W(predicted) >= W(page_size) - W(reserve) - 68)
        return leave(fail(reply, -15, "ERROR : fpn bad pixel pack predict error, plrase adjust the threshold"));
    if (fpn_save(int(q->mode), q->buffer, q->page, first, reply) < 0) return leave(-14);
    const int r = leave(int(count));
    fpn_apply_saved(int(q->mode), q->page, q->buffer);
    return r;
}

extern "C" int fpn_badcolumn_detect(const fpn_badcolumn_req *q)
{
    if (q->frames <= 0) return -1;
    UB *img = fpn_site_image();
    UW page_size = 0, page_type = 0;
    if (!img || fpn_page_info(q->page, &page_size, &page_type) != 0 || page_size < FPN_REC_HEADER + 2u * FPN_BADCOLUMN_MAX) {
        log_printf("[FPN APP] Bad column page %d isn't valid", int(q->page));
        return -1;
    }
    UB *rec = img + CAL_FPN_HEADER + rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(q->page));
    kept_state kept;
    kept.save_and_stop();
    if (q->reset) memset(rec, 0, page_size);
    fpn_geometry g{};
    if (fpn_mode_geometry(q->mode, &g) != 0) {
        log_printf("Sensor didn't report %s%d geometry information", MODE_NAME, int(q->mode));
        kept.restore();
        return -1;
    }
    UW n = rd_le32(rec + FPN_BC_MAGIC) == FPN_BADCOLUMN_MAGIC ? rd_le32(rec + FPN_BC_COUNT) : 0;
    if (n > FPN_BADCOLUMN_MAX) n = 0;   // a hostile count starts a new list
    for (int i = 0; i < q->frames; i++) {
        raw_frame f;
        char reply[CAL_REPLY_LEN];
        if (live_frame(int(q->shutter_index), int(q->agc_db), g, &f, reply) != 0) {
            kept.restore();
            return -1;
        }
        const UW w = f.width, h = f.height;
        // Per column: the mean, the pixels clipped to mean x clip / 100, the variance about the mean.
        uint64_t total = 0;
        UW *var = new UW[w];
        for (UW c = 0; c < w; c++) {
            uint64_t sum = 0;
            for (UW y = 0; y < h; y++) sum += f.pixels[size_t(y) * f.pitch + c];
            const uint64_t mean = h ? sum / h : 0, clip = mean * UW(q->clip) / 100u;
            uint64_t v = 0;
            for (UW y = 0; y < h; y++) {
                uint64_t p = f.pixels[size_t(y) * f.pitch + c];
                if (q->clip && p > clip) p = clip;
                const int64_t d = int64_t(p) - int64_t(mean);
                v += uint64_t(d * d);
            }
            var[c] = h ? UW(v / h) : 0;
            total += var[c];
        }
        const uint64_t average = w ? total / w : 0;
        wr_le32(rec + FPN_BC_MAGIC, FPN_BADCOLUMN_MAGIC);
        wr_le32(rec + FPN_BC_VALID, 1);
        wr_le32(rec + FPN_BC_MODE, UW(q->mode));
        wr_le32(rec + FPN_BC_WIDTH, w);
        wr_le32(rec + FPN_BC_HEIGHT, h);
        UB *list = rec + FPN_REC_HEADER;
        for (UW c = 0; c < w; c++) {
            if (uint64_t(var[c]) * 100u <= average * UW(q->threshold)) continue;
            bool known = false;
            for (UW k = 0; k < n && !known; k++) known = rd_le16(list + 2u * k) == c;
            if (known) continue;
            if (n >= FPN_BADCOLUMN_MAX) {
                log_printf("Bad column number excedes threshold %d", int(FPN_BADCOLUMN_MAX));
                break;
            }
            wr_le16(list + 2u * n, UH(c));
            n++;
        }
        wr_le32(rec + FPN_BC_COUNT, n);
        delete[] var;
        release(f);
    }
    kept.restore();
    return int(n);
}

extern "C" int fpn_capture_mode_raw(int mode)
{
    fpn_geometry g{};
    if (fpn_mode_geometry(mode, &g) != 0) {
        log_printf("can't get corect sensor geometry information");
        return -1;
    }
    log_printf("raw_width = %d, raw_height = %d", int(g.width), int(g.height));
    raw_frame f;
    char reply[CAL_REPLY_LEN];
    if (capture_frame(g, &f, reply) != 0) return -1;
    // Rows of the mode's width rounded up to 16 pixels; a narrower picture is padded with 0.
    const UW pitch = (g.width + 15u) & ~15u, have = f.pitch < pitch ? f.pitch : pitch;
    char name[40], path[CAL_SPEC_LINE];
    snprintf(name, sizeof name, "e:\\FPN_Mode_%d.raw", mode);
    calib_spec_card_path(path, name);
    UH *row = static_cast<UH *>(fw_malloc(pitch * 2u));
    ff_file *out = row ? ff_fopen(path, "w") : nullptr;
    int r = out ? 0 : -1;
    for (UW y = 0; out && r == 0 && y < g.height; y++) {
        memset(row, 0, pitch * 2u);
        if (y < f.height) memcpy(row, f.pixels + size_t(y) * f.pitch, have * 2u);
        if (ff_fwrite(row, 1, pitch * 2u, out) != pitch * 2u) r = -1;
    }
    if (out) ff_fclose(out);
    if (row) fw_free(row);
    release(f);
    if (r != 0) log_printf("[FPN APP] %s can't be written", path);
    return r;
}
