// The still pipeline's shared pieces: the zoom-buffer windows, the software dark-frame
// subtraction of capture mode 3 and the debug dumps (names, switch, writing).
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <dsp/iav_still.h>
#include <dsp/dsp.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <storage/ff.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/still_mem.h"

namespace {

UB still_dump;

template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// The sensor pattern code of the black-level query: 2 for bayer codes 0 and 2, 4 for 6, else 3.
UW black_pattern(UB bayer) { return bayer == 0 || bayer == 2 ? 2u : bayer == 6 ? 4u : 3u; }

int hdr_frame_order_none(UW, UW *, UW *) { return rec_not_built("img_hdr_get_frame_order"); }
int gmv_search_none(UW, W *, W *, UW) { return rec_not_built("util_mfhiso_search_gmv"); }
int gmv_check_none() { return rec_not_built("util_mfhiso_gmv_check"); }
int gmv_setup_none(UW, UW) { return rec_not_built("util_mfhiso_set_param"); }
int shdr_decide_none(const photo_gmv *, UW) { return rec_not_built("img_hdr_smart_decision"); }
int lens_zoom_none(UW *, UW *) { return rec_not_built("lens zoom position"); }
constexpr photo_img_ops img_none = {
    .hdr_frame_order = hdr_frame_order_none,
    .gmv_search = gmv_search_none,
    .gmv_check = gmv_check_none,
    .gmv_setup = gmv_setup_none,
    .shdr_decide = shdr_decide_none,
    .lens_zoom = lens_zoom_none,
};
photo_img_ops img_merged;
const photo_img_ops *img_ops = &img_none;

}  // namespace

// A table without some entries takes their stand-ins.
void photofctl_img_ops_set(const photo_img_ops *ops)
{
    if (!ops) {
        img_ops = &img_none;
        return;
    }
    img_merged = *ops;
    if (!img_merged.hdr_frame_order)
        img_merged.hdr_frame_order = img_none.hdr_frame_order;
    if (!img_merged.gmv_search)
        img_merged.gmv_search = img_none.gmv_search;
    if (!img_merged.gmv_check)
        img_merged.gmv_check = img_none.gmv_check;
    if (!img_merged.gmv_setup)
        img_merged.gmv_setup = img_none.gmv_setup;
    if (!img_merged.shdr_decide)
        img_merged.shdr_decide = img_none.shdr_decide;
    if (!img_merged.lens_zoom)
        img_merged.lens_zoom = img_none.lens_zoom;
    img_ops = &img_merged;
}
const photo_img_ops *photofctl_img(void) { return img_ops; }

int photofctl_zoom_pick(const photo_zoom_table *t, UW phase, UW y_base, UH main_w, UH main_h, photo_zoom_pick *out)
{
    if (phase == 0) {
        *out = {y_base, main_w, main_h, 0xffffffffu};
        return 0;
    }
    if (!t || t->count == 0 || !t->win)
        return -1;
    const UW i = (phase - 1) % t->count;
    const photo_zoom_window &w = t->win[i];
    *out = {y_base + w.x + UW(main_w) * w.y, t->variable_size ? w.w : main_w, t->variable_size ? w.h : main_h, i};
    return 0;
}

// ---- picture callbacks -------------------------------------------------------------------------------

int photofctl_run_callbacks(photo_instance &in, UW kind, UW table)
{
    if (!table)
        table = static_cast<UW>(reinterpret_cast<uintptr_t>(photo_pic_record(in.cap)));
    return rec_postproc_run(in.postproc, kind, table, in.cap.cur_pic);
}

// The capture stays active until its end (0xba001039) winds it up.
void photofctl_release_capture(photo_instance &)
{
    if (photofctl_dsp()->release() != 0)
        log_printf("[PH_FCL] capture release refused");
}

// ---- dark-frame subtraction ----------------------------------------------------------------------

int photofctl_black_offset(const H levels[4])
{
    int low = levels[0];
    for (int i = 1; i < 4; i++)
        if (levels[i] < low)
            low = levels[i];
    return -low;
}

void photofctl_subtract_dark(UH *first, const UH *second, UW samples, int offset)
{
    for (UW i = 0; i < samples; i++) {
        int d = first[i] >= second[i] ? first[i] - second[i] : 0;
        if (d != 0 && d + offset < 16384)
            d += offset;
        // A negative offset larger than the difference would wrap the 16-bit sample.
        first[i] = static_cast<UH>(d < 0 ? 0 : d);
    }
}

void photofctl_nr_dark_frame(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    H levels[4] = {};
    VQP_sensor_img_cmd(SIMG_CMD_BLACK_LEVEL_GET, black_pattern(p.bayer), static_cast<UW>(reinterpret_cast<uintptr_t>(levels)));
    const int offset = photofctl_black_offset(levels);
    const UW first = c.pic_table[0], second = c.pic_table[1];
    if (still_dump) {
        log_printf("[NRD]Raw2Raw ofst %d p(%d) h(%d)", offset, static_cast<int>(p.raw_pitch), static_cast<int>(p.raw_h));
        photofctl_dump("A:\\SRC_1.RAW", -1, first, p.raw_pitch, p.raw_h);
        photofctl_dump("A:\\SRC_2.RAW", -1, second, p.raw_pitch, p.raw_h);
    }
    const UW t0 = rec_now_ms();
    const UW bytes = p.raw_pitch * p.raw_h;
    if (first && second) {
        cache_inv_d_range(at<void>(first), bytes);
        cache_inv_d_range(at<void>(second), bytes);
        photofctl_subtract_dark(at<UH>(first), at<const UH>(second), bytes / 2, offset);
        cache_clean_d_range(at<void>(first), bytes);
    }
    log_printf("Subtraction spent: %d ms %x %x", static_cast<int>(rec_now_ms() - t0), static_cast<unsigned>(first), static_cast<unsigned>(second));
    if (still_dump) {
        photofctl_dump("A:\\DST.RAW", -1, first, p.raw_pitch, p.raw_h);
        log_printf("Dump complete.");
    }
    c.pending = 0;
    photofctl_advance_subtracted(in, first);
}

void photofctl_advance_subtracted(photo_instance &in, UW raw)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    c.sel_ctl = PHOTO_SEL_END;
    c.queue_len = 1;
    UB req[48] = {};
    namespace F = dsp_wire::still_capture_adv;
    dsp_field_put(req, dsp_wire::field<F::fields, "adv_raw2yuv">, 1, 4);
    if (raw) {
        dsp_field_put(req, dsp_wire::field<F::fields, "raw_buf_addr">, raw, 4);
        dsp_field_put(req, dsp_wire::field<F::fields, "raw_buf_width">, p.raw_w, 4);
        dsp_field_put(req, dsp_wire::field<F::fields, "raw_buf_height">, p.raw_h, 4);
        dsp_field_put(req, dsp_wire::field<F::fields, "raw_buf_pitch">, p.raw_pitch, 4);
    }
    if (photofctl_dsp()->capture_adv(req) != 0)
        log_printf("[NRD] advance refused");
    c.raw2yuv_issued++;
    iav_wait_vcap(1, 500);
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
}

// ---- debug dumps ---------------------------------------------------------------------------------

void photofctl_still_dump_switch(UW on)
{
    still_dump = on ? 1 : 0;
    log_printf(on ? "Still debug dumps on" : "Still debug dumps off");
}

UB photofctl_still_dump_on(void) { return still_dump; }

int photofctl_dump_name(char *out, UW size, const char *form, int number)
{
    const size_t n = strlen(form);
    if (n + 1 > size || n < 2)
        return -1;
    memcpy(out, form, n + 1);
    const int slot = mw_get_active_slot();
    out[0] = static_cast<char>(out[0] + (slot > 0 ? slot : 0));
    if (number < 0)
        return 0;
    if (number > 99)
        return -1;
    const char *dot = strrchr(out, '.');
    const size_t d = dot ? static_cast<size_t>(dot - out) : n;
    if (d < 2 || out[d - 1] != '_' || out[d - 2] != '_')
        return -1;
    out[d - 2] = static_cast<char>('0' + number / 10);
    out[d - 1] = static_cast<char>('0' + number % 10);
    return 0;
}

int photofctl_dump(const char *form, int number, UW address, UW pitch, UW height)
{
    char name[64];
    if (photofctl_dump_name(name, sizeof name, form, number) != 0)
        return -1;
    log_printf("Dump %s ...0x%X %d*%d", name, static_cast<unsigned>(address), static_cast<int>(pitch), static_cast<int>(height));
    const UW size = pitch * height;
    if (!address || size == 0)
        return -1;
    cache_inv_d_range(at<void>(address), size);
    return mw_sys_memory_dump(name, address, size);
}
