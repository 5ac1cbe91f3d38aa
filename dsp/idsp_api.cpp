// Digital-effect set-up and IDSP API jobs (see idsp_api.h).
#include "dsp/idsp_api.h"

#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "dsp/cmd_sys.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

namespace {

// The job kinds: where the slot byte lies, which bits of word 8 hold `size`, the trace.
struct job_kind {
    const char *title;
    uint8_t row;
    unsigned slot_at;
    uint8_t size_lo;
    const char *err;   // system-log line of a refused group index, or null
};
constexpr job_kind r2y = {"idsp_api_r2y", 177, IDSP_API_R2Y_SLOT, 0, "ERR: idsp_api_r2y API"};
constexpr job_kind y2y = {"idsp_api_y2y", 178, IDSP_API_Y2Y_SLOT, 0, nullptr};
constexpr job_kind blend = {"idsp_api_blend", 179, IDSP_API_BLEND_SLOT, 16, nullptr};

template <size_t N>
void print_fields(const UB *c, const dsp_field (&f)[N], unsigned base)
{
    for (const dsp_field &x : f)
        log_printf("DSP_LOG: %s \t\t= 0x%X", x.name, unsigned(dsp_field_get(c + base, x)));
}

struct desc_at {
    const char *name;
    unsigned off;
};

void print_job(const job_kind &k, const UB *c)
{
    log_printf("%s", k.title);
    log_printf("DSP_LOG: cmd_code \t\t= 0x%X", unsigned(dsp_rd32(c)));
    print_fields(c, dsp_wire::idsp_api_job::head_fields, 0);
    if (&k == &blend) {
        static const desc_at d[] = {{"-------- alpha_in -------------------------------", 20},
                                    {"-------- yuv_in -------------------------------", 48},
                                    {"--------- yuv_in_2 ------------------------------", 76},
                                    {"--------- yuv_out ------------------------------", 104}};
        for (const desc_at &x : d) {
            log_printf("%s", x.name);
            print_fields(c, dsp_wire::idsp_api_job::blend_desc_fields, x.off);
        }
        return;
    }
    const UW pipeline = (dsp_field_get(c, dsp_wire::idsp_api_job::size_pipeline_control) >> 4) & 0xff;
    static const desc_at r2y1[] = {{"y_out", 88}, {"uv_out", 116}};
    static const desc_at r2y3[] = {{"y_inter", 92}, {"uv_inter", 120}, {"y_out", 148}, {"uv_out", 192}};
    static const desc_at y2y_d[] = {{"y_out", 76}, {"uv_out", 104}};
    const desc_at *d = nullptr;
    unsigned n = 0;
    if (&k == &y2y) d = y2y_d, n = 2;
    else if (pipeline == 1) d = r2y1, n = 2;
    else if (pipeline == 3) d = r2y3, n = 4;
    for (unsigned i = 0; i < n; i++) {
        log_printf("-------- %s --------", d[i].name);
        print_fields(c, dsp_wire::idsp_api_job::desc_fields, d[i].off);
    }
    log_printf("-------- skipped because too many ---------------------");
}

int build_job(const job_kind &k, UW code, const void *req_in)
{
    const UB *req = static_cast<const UB *>(req_in);
    const UB *g = req + k.slot_at;
    const UB slot = g[0];
    // A slot above 7 names a batch group but no API buffer: such a job has nowhere to go.
    if (slot > 7) {
        if (idsp_batch_addr_check(g[0], g[1], g[2]) < 0 && k.err) log_printf("%s", k.err);
        else log_printf("%s: slot %d has no IDSP API buffer", k.title, int(slot));
        return -1;
    }
    UB c[IDSP_API_CMD_SIZE] = {};
    memcpy(c + 4, req, IDSP_API_CMD_SIZE - 4);
    dsp_wr32(c, code);
    namespace J = dsp_wire::idsp_api_job;
    UW w8 = dsp_field_get(c, J::size_pipeline_control);
    w8 = (w8 & ~(UW(0xf) << k.size_lo)) | UW(2) << k.size_lo;
    dsp_field_put(c, J::size_pipeline_control, w8);
    dsp_field_put(c, J::batch_idsp_cmd_len, IDSP_GRP_SIZE);
    dsp_field_put(c, J::batch_idsp_cmd_addr, dsp_addr(slot >= 1 ? wr_idsp_batch_grp(slot, g[1], g[2]) : 0));
    dsp_field_put(c, J::debug_control_addr, dsp_addr(dsp_field_get(c, J::debug_control_addr)));
    const int rv = idsp_api_buf_write(slot, c, IDSP_API_CMD_SIZE);
    if (rv >= 0 && (dsp_cmd_globals_get()->idsp_cmd_log_all || dsp_cmd_log_flag(k.row))) print_job(k, c);
    return rv;
}

}  // namespace

const dsp_cmd_layout dsp_layout_de_setup =
    idsp::layout(dsp_wire::de_setup::code, 176, 0, "dsp_de_setup", dsp_wire::de_setup::fields);

extern "C" int dsp_de_setup(const UW *word)
{
    const UW slots = *word & 0x7;
    // The command has room for six slot addresses: a seventh would overwrite the job counts.
    if (slots > DE_SETUP_MAX_SLOTS) {
        log_printf("dsp_de_setup: %u slots, at most %d", unsigned(slots), DE_SETUP_MAX_SLOTS);
        return -1;
    }
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_de_setup, nullptr, dsp_wire::de_setup::code, &c);
    namespace F = dsp_wire::de_setup;
    using dsp_wire::field;
    // The slot count and the two encoder masks come as the caller gave them.
    for (const dsp_field *f :
         {&field<F::fields, "slot_nbr">, &field<F::fields, "main_enc_mask">, &field<F::fields, "sec_enc_mask">})
        dsp_field_put(c.b, *f, (*word >> f->lo) & dsp_field_mask(*f));
    constexpr size_t addr0 = dsp_wire::dsp_field_index(F::fields, "slot_DE_cmd_addr[0]");
    constexpr size_t nbr0 = dsp_wire::dsp_field_index(F::fields, "slot_DE_cmd_nbr[0]");
    idsp_batch_area *a = idsp_batch_area_get();
    const bool single = dsp_cmd_globals_get()->idsp_api_single_buf == 1;
    for (UW i = 0; i < slots; i++) {
        const idsp_api_buf &b = a->api_buf[i == 0 && single ? IDSP_API_SLOTS - 1 : i];
        dsp_field_put(c.b, F::fields[addr0 + i], dsp_addr(b.base));
        dsp_field_put(c.b, F::fields[nbr0 + i], b.count);
    }
    static const UB none[3] = {0, 0, 0};
    return idsp::send(dsp_layout_de_setup, &c, none);
}

extern "C" int idsp_api_r2y(const void *req) { return build_job(r2y, dsp_wire::idsp_api_raw2yuv::code, req); }
extern "C" int idsp_api_y2y(const void *req) { return build_job(y2y, dsp_wire::idsp_api_yuv2yuv::code, req); }
extern "C" int idsp_api_blend(const void *req) { return build_job(blend, dsp_wire::idsp_api_blend::code, req); }

namespace {

// "Wrong time": not ENCODE outside the default configuration, unless a batch byte is set.
bool right_time(UB exempt_byte = 0)
{
    return get_dsp_operation_mode() == DSP_MODE_ENCODE || dsp_def_cfg_get() == 1 || exempt_byte != 0;
}

int gated(bool ok, const char *wrong, int (*fn)(const void *), const void *req)
{
    if (!ok) {
        iav_drvmsg_printf(IAV_ERR, wrong);
        return -1;
    }
    return fn(req);
}

}  // namespace

extern "C" int flush_idsp_api(int slot)
{
    if (!right_time(UB(slot))) {
        iav_drvmsg_printf(IAV_ERR, " flush_idsp_api API at wrong time");
        return -1;
    }
    return dsp_flush_idsp_api_buf(slot);
}

extern "C" int process_idsp_batch(const void *rec)
{
    return gated(right_time(static_cast<const UB *>(rec)[16]), " process_idsp_batch API at wrong time",
                 dsp_process_idsp_batch, rec);
}

extern "C" int setup_de(UW word)
{
    if (!right_time()) {
        iav_drvmsg_printf(IAV_ERR, " setup_de API at wrong time");
        return -1;
    }
    return dsp_de_setup(&word);
}

extern "C" int iav_idsp_api_r2y(const void *req)
{
    return gated(right_time(static_cast<const UB *>(req)[IDSP_API_R2Y_SLOT]), " iav_idsp_api_r2y API at wrong time",
                 idsp_api_r2y, req);
}

extern "C" int iav_idsp_api_y2y(const void *req)
{
    return gated(right_time(static_cast<const UB *>(req)[IDSP_API_Y2Y_SLOT]), " iav_idsp_api_y2y API at wrong time",
                 idsp_api_y2y, req);
}

extern "C" int iav_idsp_api_blend(const void *req)
{
    return gated(right_time(static_cast<const UB *>(req)[IDSP_API_BLEND_SLOT]),
                 " iav_idsp_api_blend API at wrong time", idsp_api_blend, req);
}

extern "C" int set_af_statistics_ex(const void *rec_in)
{
    if (!right_time()) {
        iav_drvmsg_printf(IAV_ERR, "set_af_statistics_ex API at wrong time");
        return -1;
    }
    // The module's own SETUP1/SETUP2 record: filter 1 and the fv1 tile values, then filter 2 and
    // the fv2 values; its group index stays (0, 0, 0).
    static UB setup[83];
    const UB *ex = static_cast<const UB *>(rec_in);
    memcpy(setup, ex, 32);
    memcpy(setup + 32, ex + 64, 8);
    memcpy(setup + 40, ex + 32, 32);
    memcpy(setup + 72, ex + 72, 8);
    const int rv = dsp_aaa_statistics_setup1(setup);
    iav_drvmsg_printf(IAV_IDSP, "set_af_statistics_ex API");
    return rv;
}

extern "C" int set_dsp_special_config(const void *)
{
    // IDSP_API_SPECIAL has nothing to carry on this chip.
    iav_drvmsg_printf(IAV_IDSP, "set_dsp_special_config API");
    return 0;
}

extern "C" int set_vout_switch_in_eis(UW flag)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) {
        iav_drvmsg_printf(IAV_ERR, "set vout switch in eis API at wrong time");
        return -1;
    }
    const int rv = dsp_eis_switchvout_during_encode(int(flag & 0xff));
    iav_drvmsg_printf(IAV_IDSP, "set vout switch in eis API");
    return rv;
}

namespace {

int other_chip(const char *text)
{
    iav_drvmsg_printf(IAV_ERR, text);
    return -1;
}

}  // namespace

extern "C" int enable_no_delay_proc(const void *) { return other_chip("No support enable_no_delay_proc API for this chip"); }
extern "C" int disable_no_delay_proc(const void *) { return other_chip("No support disable_no_delay_proc API"); }
extern "C" int set_turbo_bayerpattern(const void *) { return other_chip("No support set_turbo_bayerpattern API for this chip"); }
extern "C" int set_turbo_eis_bad_crop(const void *) { return other_chip("No support set_turbo_eis_bad_crop API for this chip"); }
extern "C" int set_static_bad_pixel_correct(const void *)
{
    return other_chip("No support set_static_bad_pixel_correct API for this chip");
}
