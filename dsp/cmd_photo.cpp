// The photo commands (see cmd_photo.h), each described once by its fields; the periods they set.
#include "dsp/cmd_photo.h"

#include <arch/hal.h>

#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;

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
    dsp_layout(dsp_wire::photo_live_view::code, 128, R::def_group, 76, "PHOTO_PREVIEW", dsp_wire::photo_live_view::fields);
const dsp_cmd_layout dsp_layout_photo_processing_setup =
    dsp_layout(dsp_wire::photo_processing_setup::code, 129, R::def_group, 60, "PHOTO_PROCESSING_SETUP", dsp_wire::photo_processing_setup::fields);
const dsp_cmd_layout dsp_layout_photo_capture_from_vin =
    dsp_layout(dsp_wire::photo_capture_from_vin::code, 130, R::def_group, 76, "PHOTO_CAPTURE_FROM_SENSOR", dsp_wire::photo_capture_from_vin::fields);
const dsp_cmd_layout dsp_layout_photo_capture_from_mem =
    dsp_layout(dsp_wire::photo_capture_from_mem::code, 131, R::def_group, 64, "PHOTO_CAPTURE_FROM_MEM", dsp_wire::photo_capture_from_mem::fields);
const dsp_cmd_layout dsp_layout_photo_capture_stop =
    dsp_layout(dsp_wire::photo_capture_stop::code, 132, R::group_only, 12, "PHOTO_CAPTURE_STOP", dsp_wire::photo_capture_stop::fields);

void dsp_photo_set_theme_reset(void (*reset)(void)) { theme_reset = reset; }

int dsp_photo_live_view(const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_photo_live_view, req, dsp_wire::photo_live_view::code, &c);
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
    return dsp_cmd_build_send(dsp_layout_photo_processing_setup, req, dsp_wire::photo_processing_setup::code);
}

int dsp_photo_capture_from_vin(const void *req) { return capture(dsp_layout_photo_capture_from_vin, req, 16, true); }

int dsp_photo_capture_from_mem(const void *req) { return capture(dsp_layout_photo_capture_from_mem, req, 12, false); }

int dsp_photo_capture_stop(const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_photo_capture_stop, req, dsp_wire::photo_capture_stop::code, &c);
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

constexpr dsp_photo_vin_fields dsp_photo_live_view_vin = vin_fields_of(dsp_wire::photo_live_view::fields, "vskip");
constexpr dsp_photo_vin_fields dsp_photo_capture_from_vin_vin = vin_fields_of(dsp_wire::photo_capture_from_vin::fields, "vskip_vin_w");
