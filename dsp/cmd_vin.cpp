// The VIN commands (see vin_cfg.h), each described once by its fields.
#include <string.h>

#include <arch/cache.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"

namespace {

using R = dsp_road;

// Each layout ties a command's code and field table from dsp_wire to its road and its text, and
// the senders below work from the layout alone. The commands fall into two kinds: those made with
// dsp_layout take R::def_group, and those made with dsp_idsp_layout take R::idsp_batch and need a
// batch address out of the request. Moving a command from one kind to the other means changing its
// sender too.
const dsp_cmd_layout l_capture_win =
    dsp_layout(dsp_wire::set_vin_capture_win::code, 36, R::def_group, 64, "%s vin capture window command",
               dsp_wire::set_vin_capture_win::fields);
const dsp_cmd_layout l_sensor_input = dsp_layout(dsp_wire::sensor_input_setup::code, 37, R::def_group, 16,
                                                 "%s sensor input setup command", dsp_wire::sensor_input_setup::fields);
const dsp_cmd_layout l_amp_lin = dsp_idsp_layout(dsp_wire::amplifier_linearization::code, 38, R::idsp_batch, 4,
                                                 "amplifier linear command", dsp_wire::amplifier_linearization::fields);
const dsp_cmd_layout l_shuffle = dsp_idsp_layout(dsp_wire::pixel_shuffle::code, 39, R::idsp_batch, 44,
                                                 "pixel shuffle command", dsp_wire::pixel_shuffle::fields);
const dsp_cmd_layout l_fpn =
    dsp_idsp_layout(dsp_wire::fixed_pattern_noise_correction::code, 40, R::idsp_batch, 44,
                    "fixed pattern noise correct command", dsp_wire::fixed_pattern_noise_correction::fields);
const dsp_cmd_layout l_leakage =
    dsp_idsp_layout(dsp_wire::cfa_domain_leakage_filter::code, 41, R::idsp_batch, 12,
                    "CFA domain leakage filter setup command", dsp_wire::cfa_domain_leakage_filter::fields);
const dsp_cmd_layout l_anti_alias = dsp_idsp_layout(dsp_wire::anti_aliasing::code, 42, R::idsp_batch, 12,
                                                    "anti aliasing filter command", dsp_wire::anti_aliasing::fields);
const dsp_cmd_layout l_vin_config = dsp_layout(dsp_wire::set_vin_config::code, 43, R::def_group, 20,
                                               "Set VIN encode config", dsp_wire::set_vin_config::fields);
const dsp_cmd_layout l_rolling =
    dsp_idsp_layout(dsp_wire::set_vin_rolloing_shutter_config::code, 44, R::idsp_batch, 24,
                    "Set VIN rolling shutter config", dsp_wire::set_vin_rolloing_shutter_config::fields);

// The batch address the request carries at `off`; 0 (with the check's message) when invalid.
bool batch_of(const void *req, unsigned off, UW *addr)
{
    // Three consecutive request bytes starting at `off` select the batch, so `off` must belong to
    // this very request type. *addr is written only once the check has passed.
    const UB *r = static_cast<const UB *>(req) + off;
    if (idsp_batch_addr_check(r[0], r[1], r[2]) < 0) return false;
    *addr = IDSP_BATCH_ADDR(r[0], r[1], r[2]);
    return true;
}

// An IDSP-road command: the batch address checked first, then built and handed to the batch
// dispatcher.
int send_idsp(const dsp_cmd_layout &l, const void *req, unsigned batch_off)
{
    UW a;
    // A refused batch selection ends here with -1, before a command has been built.
    if (!batch_of(req, batch_off, &a)) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return dsp_cmd_send_batch(l, &c, a);
}

// A table copied into its IDSP table buffer and cleaned; the buffer's DSP address.
UW table(int index, const void *src, UW size)
{
    const UW buf = idsp_table_buf(index);
    // Without a buffer nothing is copied and the address returned is 0.
    if (!buf) return 0;
    void *dst = reinterpret_cast<void *>(uintptr_t(buf));
    memcpy(dst, src, size);
    // The DSP reads the copy from memory, so the clean has to come after the memcpy and before the
    // address is handed out; the other way round the new bytes could still sit in the cache.
    cache_clean_d_range(dst, size);
    return dsp_addr(buf);
}

}  // namespace

extern "C" int dsp_set_vin_capture_win(const void *cfg) { return dsp_cmd_build_send(l_capture_win, cfg, l_capture_win.code); }

extern "C" int dsp_sensor_input_setup(const void *req)
{
    // Any state but 3 sends the command once, by the road of its layout. State 3 bypasses that
    // road and writes one built block straight into the groups of channels 0 and 1.
    if (vdsp_get_chan_idsp_state() != 3) return dsp_cmd_build_send(l_sensor_input, req, l_sensor_input.code);
    // While the channels run their own IDSP groups, both channels get the set-up.
    dsp_cmd c;
    dsp_cmd_build(l_sensor_input, req, l_sensor_input.code, &c);
    idsp_batch_grp_write(IDSP_THEME_CH, 0, 0, &c);
    const int rv = idsp_batch_grp_write(IDSP_THEME_CH, 1, 0, &c);
    if (rv >= 0 && dsp_cmd_traced(l_sensor_input)) dsp_cmd_print(l_sensor_input, &c);
    return rv;
}

// This cannot use send_idsp, because three fields need addresses that the request does not hold:
// the tables lie inside the request and are copied out to IDSP buffers. The batch is checked
// first, so a refused request leaves those buffers untouched.
extern "C" int dsp_amplifier_linearization(const void *req_in)
{
    const UB *req = static_cast<const UB *>(req_in);
    UW a;
    if (!batch_of(req, AMP_LIN_REQ_BATCH, &a)) return -1;
    dsp_cmd c;
    dsp_cmd_build(l_amp_lin, req, l_amp_lin.code, &c);
    using dsp_wire::field;
    namespace F = dsp_wire::amplifier_linearization;
    // The three address fields are put after dsp_cmd_build so that the build cannot overwrite
    // them. The size here is 11328 * 2 = 22656 bytes, the figure in the buffer's name.
    dsp_field_put(c.b, field<F::fields, "look_up_table_addr">, table(IDSP_TBL_22656, req + AMP_LIN_REQ_LUT, 11328 * 2));
    dsp_field_put(c.b, field<F::fields, "exponent_table_addr">, table(IDSP_TBL_64_0, req + AMP_LIN_REQ_EXP, 64));
    // 32 * 2 = 64 bytes, as many as the exponent table, but one command refers to both tables, so
    // each needs a buffer of its own.
    dsp_field_put(c.b, field<F::fields, "black_level_offset_table_addr">,
                  table(IDSP_TBL_64_1, req + AMP_LIN_REQ_BLACK, 32 * 2));
    return dsp_cmd_send_batch(l_amp_lin, &c, a);
}

// Each request type has its own constant for the place of its batch bytes. Layout and constant
// belong together: a mismatched pair would take the batch from unrelated bytes.
extern "C" int dsp_pixel_shuffle(const void *req) { return send_idsp(l_shuffle, req, PIXEL_SHUFFLE_REQ_BATCH); }
extern "C" int dsp_fixed_pattern_noise_correction(const void *req) { return send_idsp(l_fpn, req, FPN_REQ_BATCH); }
extern "C" int dsp_cfa_domain_leakage_filter(const void *req) { return send_idsp(l_leakage, req, CFA_LEAKAGE_REQ_BATCH); }
extern "C" int dsp_anti_aliasing(const void *req) { return send_idsp(l_anti_alias, req, ANTI_ALIASING_REQ_BATCH); }

extern "C" int dsp_set_vin_config(const void *info)
{
    return dsp_cmd_build_send(l_vin_config, info, l_vin_config.code);
}

extern "C" int dsp_set_vin_rolling_shutter_config(const void *req)
{
    return send_idsp(l_rolling, req, ROLLING_SHUTTER_REQ_BATCH);
}
