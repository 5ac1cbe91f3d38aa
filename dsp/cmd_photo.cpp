// The photo commands (see cmd_photo.h), each described once by its fields; the periods they set.
#include "dsp/cmd_photo.h"

#include <arch/hal.h>

#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;

constexpr dsp_field live_view_f[] = {
    bits32("sensor_id", 4, 0, 7), bits32("init", 4, 8, 8), bits32("start", 4, 9, 9),
    bits32("raw_cmpr_en", 4, 10, 10), bits32("preview_update_mode", 4, 11, 11), bits32("pipeline_level", 4, 12, 15),
    bits32("preview_skips", 4, 16, 23), fld32("first_capture_delay", 8), fld32("cmd_polling_interval", 12),
    fld32("enc_message_interval", 16), fld16("previewA_w", 20), fld16("previewA_h", 22), fld16("previewB_w", 24),
    fld16("previewB_h", 26), bits32("vskip", 28, 0, 7), fld16("vin_w", 32), fld16("vin_h", 34),
    addr32("vin_config_dram_addr", 36), bits32("config_data_size", 40, 0, 15), fld8("sensor_resolution", 42),
    fld8("sensor_bayer_pattern", 43), fld16("vin_valid_w", 44), fld16("vin_valid_h", 46),
    fld16("invalid_rows_top", 48), fld16("invalid_cols_left", 50), fld16("vskip_vin_w", 52), fld16("vskip_vin_h", 54),
    addr32("vskip_vin_config_dram_addr", 56), bits32("vskip_config_data_size", 60, 0, 15),
    // The printer shows the frame rate before the DMA info and the main size.
    fld32("vin_fps_numer", 72), fld32("vin_fps_denom", 76), addr32("capture_dma_info_daddr", 68), fld16("main_w", 64),
    fld16("main_h", 66),
};

constexpr dsp_field processing_f[] = {
    bits32("output_select", 4, 0, 7), bits32("iso_mode", 4, 8, 15), bits32("conversion_flow_control", 4, 16, 23),
    bits32("encode_flow_control", 4, 24, 31), fld16("main_w", 8), fld16("main_h", 10), fld16("screennail_w", 12),
    fld16("screennail_h", 14), fld16("screennail_active_w", 16), fld16("screennail_active_h", 18),
    fld16("thumbnail_w", 20), fld16("thumbnail_h", 22), fld16("thumbnail_active_w", 24),
    fld16("thumbnail_active_h", 26), addr32("iso_config_dram_addr", 28), bits32("quickviewA_en", 32, 0, 0),
    bits32("quickviewB_en", 32, 1, 1), bits32("HDR_en", 32, 2, 2), bits32("JPEG_3D_en", 32, 3, 5),
    bits32("dual_LCD", 32, 6, 6), bits32("conversion_flow_control_qv", 32, 7, 8), fld32("num_yuv_buffers", 36),
    addr32("main_buf_base", 40), addr32("screennail_buf_base", 44), addr32("thumbnail_buf_base", 48),
    fld32("main_buf_size", 52), fld32("screennail_buf_size", 56), fld32("thumbnail_buf_size", 60),
};

constexpr dsp_field from_vin_f[] = {
    bits32("sensor_id", 4, 0, 7), bits32("capture_flow_control", 4, 8, 8), bits32("conversion_flow_control", 4, 9, 10),
    bits32("fast_quickview_en", 4, 11, 11), bits32("raw_cmpr_en", 4, 12, 12), bits32("qv_raw_cmpr_en", 4, 13, 13),
    bits32("mshutter", 4, 14, 14), bits32("enable_reset_sec1_and_master_sync", 4, 15, 15),
    bits32("reset_raw_buf_index", 4, 16, 16), bits32("conversion_flow_control_qv", 4, 17, 18),
    fld32("first_capture_delay", 8), fld32("cmd_polling_interval", 12), fld32("enc_message_interval", 16),
    fld32("frames_to_capture", 20), fld16("vin_w", 24), fld16("vin_h", 26), addr32("vin_config_dram_addr", 28),
    bits32("config_data_size", 32, 0, 15), fld8("sensor_resolution", 34), fld8("sensor_bayer_pattern", 35),
    fld16("vin_valid_w", 36), fld16("vin_valid_h", 38), fld16("invalid_rows_top", 40), fld16("invalid_cols_left", 42),
    fld16("vskip_vin_w", 44), fld16("vskip_vin_h", 46), addr32("vskip_vin_config_dram_addr", 48),
    bits32("vskip_config_data_size", 52, 0, 15), bits32("vskip", 52, 16, 23), addr32("capture_dma_info_daddr", 56),
    fld32("num_raw_buffers", 60), addr32("raw_buf_base", 64), fld32("raw_buf_size", 68), fld16("qv_raw_w", 72),
    fld16("qv_raw_h", 74), fld32("pre_vskip_delay", 76),
};

constexpr dsp_field from_mem_f[] = {
    bits32("input_type", 4, 0, 7), bits32("raw_cmpr_en", 4, 8, 8), fld32("cmd_polling_interval", 8),
    fld32("enc_message_interval", 12), addr32("input_base", 16), fld16("input_w", 20), fld16("input_h", 22),
    fld16("input_pitch", 24), addr32("input1_base", 28), fld16("input1_w", 32), fld16("input1_h", 34),
    fld16("input1_pitch", 36), addr32("input2_base", 40), fld16("input2_w", 44), fld16("input2_h", 46),
    fld16("input2_pitch", 48), addr32("input3_base", 52), fld16("input3_w", 56), fld16("input3_h", 58),
    fld16("input3_pitch", 60), fld16("MFHISO_num_of_frames", 64),
};

constexpr dsp_field stop_f[] = {
    fld32("cmd_polling_interval", 4), fld32("enc_message_interval", 8),
    bits32("enable_reset_sec1_and_master_sync", 12, 0, 0),
};

template <size_t N>
consteval dsp_photo_vin_fields vin_fields_of(const dsp_field (&t)[N], const char *gate)
{
    using dsp_wire::dsp_field_named;
    return {dsp_field_named(t, "vin_w"),        dsp_field_named(t, "vin_h"),
            dsp_field_named(t, "vin_config_dram_addr"), dsp_field_named(t, "config_data_size"),
            dsp_field_named(t, "vskip_vin_w"),  dsp_field_named(t, "vskip_vin_h"),
            dsp_field_named(t, "vskip_vin_config_dram_addr"), dsp_field_named(t, "vskip_config_data_size"),
            dsp_field_named(t, gate)};
}

void (*theme_reset)(void);

UW word(const dsp_cmd &c, UW off) { return dsp_rd32(c.b + off); }

// The value the VDSP service is sent for a period of p ms. (A period of 0 stays 0 rather than
// wrapping to the largest value.)
UW minus_rule(UW p) { return p == 0 ? 0 : p <= 4 ? p - 1 : p - 2; }

// Ticks of the audio clock as ms; 64-bit, as intervals of more than a third of a second overflow
// 32 bits at the usual 12.288 MHz. -1 when the clock frequency is unknown.
long long ticks_ms(UW ticks, UW freq)
{
    if (freq == 0) {
        iav_drvmsg_printf(IAV_ERR, "photo cmd: audio clock frequency unknown, interval %u refused", ticks);
        return -1;
    }
    return (long long)((uint64_t(ticks) * 1000u) / freq);
}

UW audio_freq()
{
    const int f = hal_get_audio_clock_freq();
    return f > 0 ? UW(f) : 0;
}

void reset_themes()
{
    if (theme_reset) theme_reset();
}

// The protection-mode steps after a capture or stop post taken outside the default configuration.
void capture_posted(int rv, bool finalize)
{
    if (dsp_def_cfg_get()) return;
    if (rv == DSP_POST_TMP) {
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_CAPTURE_HELD);
        if (finalize) vdsp_request_hold();
    } else if (rv == 0) {
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_CAPTURE);
        if (finalize) dsp_cmd_disable_and_finalize();
    }
}

// The period of a capture from the sensor or from memory; -1 when it cannot be computed.
long long capture_period(UW interval, const char *traced0, const char *traced)
{
    if (interval == 0) {
        iav_drvmsg_printf(IAV_MSG, traced0, 0);
        return 0;
    }
    const UW f = audio_freq();
    const long long ms = ticks_ms(interval, f);
    if (ms < 0) return -1;
    iav_drvmsg_printf(IAV_MSG, traced, UW(ms), interval, f);
    return minus_rule(UW(ms));
}

int capture(const dsp_cmd_layout &l, const void *req, UW interval_off, bool from_vin)
{
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    const long long p = from_vin ? capture_period(word(c, interval_off), "cmd_period(%u)", "cmd_period(%u) = (%u * 1000) / %u")
                                 : capture_period(word(c, interval_off), "-tcmd_period(%u)",
                                                  "-tcmd_period(%u) = (%u * 1000) / %u");
    if (p < 0) return -1;
    set_cmd_val_period(4, UW(p));
    const int rv = dsp_cmd_send(l, &c);
    if (rv < 0) return rv;
    capture_posted(rv, from_vin);
    if (from_vin && !dsp_def_cfg_get()) reset_themes();
    return rv;
}

}  // namespace

const dsp_cmd_layout dsp_layout_photo_live_view =
    dsp_layout(0x4100, 128, R::def_group, 76, "PHOTO_PREVIEW", live_view_f);
const dsp_cmd_layout dsp_layout_photo_processing_setup =
    dsp_layout(0x4101, 129, R::def_group, 60, "PHOTO_PROCESSING_SETUP", processing_f);
const dsp_cmd_layout dsp_layout_photo_capture_from_vin =
    dsp_layout(0x4102, 130, R::def_group, 76, "PHOTO_CAPTURE_FROM_SENSOR", from_vin_f);
const dsp_cmd_layout dsp_layout_photo_capture_from_mem =
    dsp_layout(0x4103, 131, R::def_group, 64, "PHOTO_CAPTURE_FROM_MEM", from_mem_f);
const dsp_cmd_layout dsp_layout_photo_capture_stop =
    dsp_layout(0x4104, 132, R::group_only, 12, "PHOTO_CAPTURE_STOP", stop_f);

void dsp_photo_set_theme_reset(void (*reset)(void)) { theme_reset = reset; }

int dsp_photo_live_view(const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_photo_live_view, req, 0x4100, &c);
    const UW interval = word(c, 16), numer = word(c, 72), denom = word(c, 76);
    UW m = 4;
    if (interval) {
        const UW f = audio_freq();
        const long long ms = ticks_ms(interval, f);
        if (ms < 0) return -1;
        m = UW(ms);
        iav_drvmsg_printf(IAV_MSG, "cmd_period(%u) = (%u * 1000) / %u", m, interval, f);
    }
    m = minus_rule(m);
    // A frame rate of 0 gives no frame period: refused rather than divided by 0.
    const UW q = denom ? numer / denom + (numer % denom ? 1 : 0) : 0;
    if (q == 0) {
        iav_drvmsg_printf(IAV_ERR, "PHOTO_PREVIEW: vin frame rate %u / %u refused", numer, denom);
        return -1;
    }
    UW cp = 1000 / q;
    iav_drvmsg_printf(IAV_MSG, "cmd_period(%u) = 1000 / (%u / %u)", cp, numer, denom);
    cp = minus_rule(cp);
    vdsp_set_photo_periods(cp, m);
    const int def = dsp_def_cfg_get();
    set_cmd_val_period(def ? 2 : 4, cp);
    if (def) {
        vdsp_set_encode_entry_mode(1);
        return dsp_cmd_send(dsp_layout_photo_live_view, &c);
    }
    const int rv = dsp_cmd_send(dsp_layout_photo_live_view, &c);
    if (rv == 0) {
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_LIVE_VIEW);
        vdsp_still_gate_set(0, 1);
        dsp_cmd_disable_and_finalize();
    } else if (rv == DSP_POST_TMP) {
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_LIVE_VIEW_HELD);
        vdsp_still_gate_set(0, 2);
        vdsp_request_hold();
    }
    return rv;
}

int dsp_photo_processing_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_photo_processing_setup, req, 0x4101);
}

int dsp_photo_capture_from_vin(const void *req) { return capture(dsp_layout_photo_capture_from_vin, req, 16, true); }

int dsp_photo_capture_from_mem(const void *req) { return capture(dsp_layout_photo_capture_from_mem, req, 12, false); }

int dsp_photo_capture_stop(const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_photo_capture_stop, req, 0x4104, &c);
    const UW poll = word(c, 4), msg = word(c, 8), t = poll > msg ? poll : msg;
    UW period = 0;
    if (t) {
        const UW f = audio_freq();
        const long long ms = ticks_ms(t, f);
        if (ms < 0) return -1;
        iav_drvmsg_printf(IAV_MSG, "-tcmd_period(%u) = (%u * 1000) / %u", UW(ms), t, f);
        period = minus_rule(UW(ms));
    } else {
        iav_drvmsg_printf(IAV_MSG, "-tcmd_period(%u) = (%u * 1000) / %u", 0, 0, audio_freq());
    }
    set_cmd_val_period(4, period);
    vdsp_still_count_set(0, 1);
    vdsp_still_gate_set(1, 0);
    dsp_flush_idsp_batch(9, 0, 0);
    const int rv = dsp_cmd_send(dsp_layout_photo_capture_stop, &c);
    if (rv < 0) return rv;
    capture_posted(rv, true);
    if (!dsp_def_cfg_get()) reset_themes();
    return rv;
}

constexpr dsp_photo_vin_fields dsp_photo_live_view_vin = vin_fields_of(live_view_f, "vskip");
constexpr dsp_photo_vin_fields dsp_photo_capture_from_vin_vin = vin_fields_of(from_vin_f, "vskip_vin_w");
