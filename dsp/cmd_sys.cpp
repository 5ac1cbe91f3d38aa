// The system set-up commands (see cmd_sys.h): each described once by its fields; the builders
// add only what the common steps do not do.
#include "dsp/cmd_sys.h"

#include <core/print.h>

#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>

#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

#include <initializer_list>

namespace {

using R = dsp_road;

void print_isr_count()
{
    const dsp_vdsp_hooks *v = dsp_cmdq_vdsp_hooks();
    log_printf("vdsp_isr_count \t\t\t= %d", v && v->isr_count ? int(v->isr_count()) : 0);
}

UW req16(const UB *r, unsigned off) { return UW(r[off]) | UW(r[off + 1]) << 8; }

}  // namespace

h264_setup_req h264_setup_req_get(const UB *req)
{
    return {req[H264_ENC_REQ_MODE], req16(req, H264_ENC_REQ_VIN_FR), req16(req, H264_ENC_REQ_ENC_FR),
            req[H264_ENC_REQ_CHANNEL], UW(req[H264_ENC_REQ_STREAM] & DSP_CMD_STREAM_MASK)};
}

void h264_setup_fill(dsp_cmd *c, const h264_setup_req &r)
{
    const bool enc_flag = r.mode == 2 && r.enc_fr != 0 && r.enc_fr != 1 && r.enc_fr != 3;
    namespace F = dsp_wire::h264_encoding_setup;
    dsp_field_put(c->b, F::mode, r.mode);
    dsp_field_put(c->b, F::vin_frame_rate, r.vin_fr & 0x7f);
    dsp_field_put(c->b, F::encoder_frame_rate, (r.enc_fr & 0x7f) | (enc_flag ? 0x80 : 0));
    dsp_field_put(c->b, F::vin_frame_rate_ext, r.vin_fr >> 7);
    dsp_field_put(c->b, F::encoder_frame_rate_ext, r.enc_fr >> 7);
}

const dsp_cmd_layout dsp_layout_interrupt_setup =
    dsp_layout(dsp_wire::interrupt_setup::code, 0, R::def_group, 4, "%s interrupt setup command",
               dsp_wire::interrupt_setup::fields, print_isr_count);
const dsp_cmd_layout dsp_layout_h264_encoding_setup =
    dsp_layout(dsp_wire::h264_encoding_setup::code, 1, R::def_group, 100, "%s h264 encode setup command", dsp_wire::h264_encoding_setup::fields);
const dsp_cmd_layout dsp_layout_jpeg_encoding_setup =
    dsp_layout(dsp_wire::jpeg_encoding_setup::code, 2, R::def_group, 72, "%s jpeg encode setup command", dsp_wire::jpeg_encoding_setup::fields);
const dsp_cmd_layout dsp_layout_h264_enc_use_timer =
    dsp_layout(dsp_wire::h264_enc_use_timer::code, 7, R::group_only, 12, "vin timer mode command", dsp_wire::h264_enc_use_timer::fields);
const dsp_cmd_layout dsp_layout_set_timer_mode_interval =
    dsp_layout(dsp_wire::set_timer_mode_interval::code, 15, R::def_group, 4, "%s SET TIMER_MODE_INTERVAL", dsp_wire::set_timer_mode_interval::fields);
const dsp_cmd_layout dsp_layout_h264_decoding_setup =
    dsp_layout(dsp_wire::h264_decoding_setup::code, 3, R::group_only, 80, "h264 decode setup command", dsp_wire::h264_decoding_setup::fields);
const dsp_cmd_layout dsp_layout_jpeg_decoding_setup =
    dsp_layout(dsp_wire::jpeg_decoding_setup::code, 4, R::group_only, 40, "jpeg decode setup command", dsp_wire::jpeg_decoding_setup::fields);
const dsp_cmd_layout dsp_layout_reset_operation = dsp_layout0(dsp_wire::reset_operation::code, 5, R::group_only, "reset operation command");
const dsp_cmd_layout dsp_layout_video_output_restart =
    dsp_layout(dsp_wire::video_output_restart::code, 6, R::def_group, 1, "%s video output restart command",
               dsp_wire::video_output_restart::fields);
const dsp_cmd_layout dsp_layout_chip_selection = dsp_layout(dsp_wire::chip_selection::code, 8, R::def_group, 1,
                                                            "%s chip select command", dsp_wire::chip_selection::fields);
const dsp_cmd_layout dsp_layout_hd_echo_setup = dsp_layout(dsp_wire::hd_echo_setup::code, 9, R::def_group, 1,
                                                           "%s hd echo setup command", dsp_wire::hd_echo_setup::fields);
const dsp_cmd_layout dsp_layout_system_setup_info =
    dsp_layout(dsp_wire::system_setup_info::code, 10, R::def_group, 64, "%s system info setup command",
               dsp_wire::system_setup_info::fields);
const dsp_cmd_layout dsp_layout_eis_switchvout_during_encode =
    dsp_layout(dsp_wire::eis_switchvout_during_encode::code, 11, R::def_group, 1, "%s vout switch in eis",
               dsp_wire::eis_switchvout_during_encode::fields);
const dsp_cmd_layout dsp_layout_system_parameters_setup =
    dsp_layout(dsp_wire::system_parameters_setup::code, 13, R::def_group, 12, "%s system parameter setup",
               dsp_wire::system_parameters_setup::fields);

extern "C" int dsp_interrupt_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_interrupt_setup, req, dsp_wire::interrupt_setup::code);
}

extern "C" int dsp_h264_encoding_setup(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_h264_encoding_setup;
    const UB *req = static_cast<const UB *>(req_in);
    const h264_setup_req r = h264_setup_req_get(req);
    dsp_cmd c;
    dsp_cmd_build(l, req, dsp_cmd_word(dsp_wire::h264_encoding_setup::code, r.chan, r.stream), &c);
    h264_setup_fill(&c, r);
    if (r.chan || r.stream) {
        // Every stream shares the first stream's rings: only channel 0, stream 0 names them.
        namespace F = dsp_wire::h264_encoding_setup;
        for (const dsp_field *f : {&F::bits_fifo_base, &F::bits_fifo_limit, &F::info_fifo_base, &F::info_fifo_limit,
                                   &F::bits_fifo_start, &F::info_fifo_start})
            dsp_field_put(c.b, *f, 0);
    }
    dsp_field_put(c.b, dsp_wire::h264_encoding_setup::intra_padding_enable, 1);
    // The bookkeeping comes before the trace, after a post that got somewhere.
    const int rv = dsp_cmd_post(l, &c);
    if (rv >= 0) {
        dsp_cmd_globals *g = dsp_cmd_globals_get();
        g->setup_bitrate[r.stream] = dsp_field_get(req, dsp_wire::h264_encoding_setup::average_bitrate, 4);
        if (r.stream == 0) g->enc_mode_stream0 = UB(r.mode);
        if (dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    }
    return rv;
}

extern "C" int dsp_h264_decoding_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_h264_decoding_setup, req, dsp_wire::h264_decoding_setup::code);
}

extern "C" int dsp_jpeg_decoding_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_jpeg_decoding_setup, req, dsp_wire::jpeg_decoding_setup::code);
}

extern "C" int dsp_reset_operation(void)
{
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_reset_operation, nullptr, dsp_wire::reset_operation::code, &c);
    return dsp_cmd_send(dsp_layout_reset_operation, &c, 1);
}

namespace {

int post_byte(const dsp_cmd_layout &l, int value)
{
    const UB b = UB(value);
    return dsp_cmd_build_send(l, &b, l.code);
}

}  // namespace

extern "C" int dsp_video_output_restart(int vout_id) { return post_byte(dsp_layout_video_output_restart, vout_id); }

extern "C" int dsp_chip_selection(void)
{
    // The DSP knows chip types up to 3.
    if (DSP_ARCH_MAJOR > 3) return -1;
    return post_byte(dsp_layout_chip_selection, DSP_ARCH_MAJOR);
}

extern "C" int dsp_hd_echo_setup(int enable) { return post_byte(dsp_layout_hd_echo_setup, enable); }

extern "C" int dsp_system_setup_info(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_system_setup_info, req, dsp_wire::system_setup_info::code);
}

extern "C" int dsp_eis_switchvout_during_encode(int enable)
{
    return post_byte(dsp_layout_eis_switchvout_during_encode, enable);
}

extern "C" int dsp_system_parameters_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_system_parameters_setup, req, dsp_wire::system_parameters_setup::code);
}

extern "C" int dsp_empty_builder(void) { return -1; }

// --- JPEG set-up, timer mode ---------------------------------------------------------------------

namespace {

// The JPEG bits-FIFO control block: three 8-byte values, the second the consumer's position.
constexpr UW JPEG_FIFO_CTRL_SIZE = 72;

void put64(UB *p, uint64_t v)
{
    dsp_wr32(p, UW(v));
    dsp_wr32(p + 4, UW(v >> 32));
}

UB *jpeg_fifo_ctrl() { return reinterpret_cast<UB *>(uintptr_t(dsp_cmd_globals_get()->jpeg_bs_fifo_ctrl)); }

// The timer-mode VDSP period of this DSP architecture (3.2) in ms.
constexpr UW TIMER_BASE_PERIOD = 33;

}  // namespace

extern "C" UW dsp_get_jpeg_bs_fifo_ctrl(void) { return dsp_cmd_globals_get()->jpeg_bs_fifo_ctrl; }

extern "C" int dsp_jpeg_encoding_setup(const void *req_in, int keep)
{
    const dsp_cmd_layout &l = dsp_layout_jpeg_encoding_setup;
    const UB *req = static_cast<const UB *>(req_in);
    dsp_cmd c;
    dsp_cmd_build(l, req, dsp_cmd_word(dsp_wire::jpeg_encoding_setup::code, 0, req[JPEG_ENC_REQ_STREAM]), &c);
    if (keep) {
        namespace F = dsp_wire::jpeg_encoding_setup;
        for (const dsp_field *f : {&F::bits_fifo_base, &F::bits_fifo_limit, &F::info_fifo_base, &F::info_fifo_limit,
                                   &F::bits_fifo_start, &F::info_fifo_start})
            dsp_field_put(c.b, *f, 0);
    }
    const idsp_batch_area *a = idsp_batch_area_get();
    if (!a->jpeg_qmatrix[0].valid) {
        log_printf("ERR: jpeg encode quant matrix not set.");
        return -1;
    }
    dsp_field_put(c.b, dsp_wire::jpeg_encoding_setup::quant_matrix_addr, dsp_addr(a->jpeg_qmatrix[0].buf));
    dsp_field_put(c.b, dsp_wire::jpeg_encoding_setup::quant_matrix_thumbnail_addr, a->jpeg_qmatrix[1].valid ? dsp_addr(a->jpeg_qmatrix[1].buf) : 0);
    dsp_field_put(c.b, dsp_wire::jpeg_encoding_setup::quant_matrix_screen_thumbnail_addr,
                  a->jpeg_qmatrix[2].valid ? dsp_addr(a->jpeg_qmatrix[2].buf) : 0);
    dsp_field_put(c.b, dsp_wire::jpeg_encoding_setup::bs_timeout_exp, 3);
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) value = value << 8 | req[JPEG_ENC_REQ_FIFO_CTRL + i];
    dsp_cmd_globals *g = dsp_cmd_globals_get();
    UW ctrl_base = 0;
    if (value) {
        bool fresh = false;
        if (!g->jpeg_bs_fifo_ctrl) {
            void *blk = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&blk, &raw, JPEG_FIFO_CTRL_SIZE, 32, 0) != 0 || !blk) {
                log_printf("ERR: create jpeg bitstream fifo control info fail!");
            } else {
                memset(blk, 0, JPEG_FIFO_CTRL_SIZE);
                g->jpeg_bs_fifo_ctrl = UW(uintptr_t(blk));
                fresh = true;
            }
        }
        if (UB *b = jpeg_fifo_ctrl()) {
            if (!keep || fresh) {
                put64(b, 0);
                put64(b + 16, 0);
            }
            put64(b + 8, value);
            ctrl_base = dsp_addr(g->jpeg_bs_fifo_ctrl);
        }
    } else if (UB *b = jpeg_fifo_ctrl()) {
        memset(b, 0, 24);
    }
    dsp_field_put(c.b, dsp_wire::jpeg_encoding_setup::jpeg_bs_fifo_control_base, ctrl_base);
    return dsp_cmd_send(l, &c);
}

extern "C" int dsp_h264_enc_use_timer(void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_h264_enc_use_timer;
    UB *req = static_cast<UB *>(req_in);
    UW period = TIMER_BASE_PERIOD;
    // The highest scaler that keeps the period above 3 ms: the smallest s with P >> s <= 3, less one.
    unsigned s = 0;
    while ((period >> s) > 3) s++;
    if (s == 0) log_printf("ERR: timer_mode_vdsp_period = %d too small", int(period));
    const unsigned allowed = s ? s - 1 : 0;
    if (req[0] > allowed) {
        log_printf("timer_scaler %d not supported, changed to %d", int(req[0]), int(allowed));
        req[0] = UB(allowed);
    }
    period >>= req[0];
    iav_drvmsg_printf(IAV_VBS, "-tset timer mode, audio freq %d", DSP_PTS_VAL_HZ);
    dsp_cmd c;
    dsp_cmd_build(l, req, dsp_wire::h264_enc_use_timer::code, &c);
    if (dsp_field_get(c.b, dsp_wire::h264_enc_use_timer::enable_turbo_timer_mode)) disable_vdsp_timer(1);
    const UW cmd_period = period ? period - 1 : 0;
    dsp_set_timer_period(cmd_period);
    dsp_set_en_chan_idsp(0);
    vdsp_set_vhdr_idsp_state(0);
    const int rv = dsp_post_cmd(0, &c, 0);
    // The channel and vHDR groups start over in timer mode.
    for (UW ch = 0; ch < 2; ch++) dsp_flush_idsp_batch(IDSP_THEME_CH, ch, 0);
    idsp_chan_grp_release_read();
    for (UW ch = 0; ch < 2; ch++) dsp_flush_idsp_batch(IDSP_THEME_VHDR, ch, 0);
    idsp_vhdr_grp_release_read();
    if (rv == 0) {
        vdsp_set_turbo_check(1);
        dsp_cmd_disable_and_finalize();
        vdsp_set_cmd_protect_mode(VDSP_PROT_TIMER_ENTER);
        set_cmd_val_period(1, cmd_period);
    } else if (rv != 1) {
        return rv;
    }
    if (dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_set_timer_mode_interval(int n)
{
    const dsp_cmd_layout &l = dsp_layout_set_timer_mode_interval;
    if (n > 3) n = 3;
    if (n < 0) n = 0;
    const UW period = TIMER_BASE_PERIOD >> n;
    UB body[4];
    dsp_wr32(body, UW(uint64_t(DSP_PTS_VAL_HZ) * period / 1000));
    dsp_cmd c;
    dsp_cmd_build(l, body, dsp_wire::set_timer_mode_interval::code, &c);
    const int rv = dsp_cmd_post(l, &c);
    if (rv != 0 && rv != 1) return rv;
    vdsp_set_cmd_protect_mode(rv == 0 ? VDSP_PROT_TIMER_INTERVAL : VDSP_PROT_TIMER_INTERVAL_HELD);
    set_cmd_val_period(1, period - 1);
    if (dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}
