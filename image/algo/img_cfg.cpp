// The image pipeline's configuration store and its IAV wrappers.
#include "imgalgo/img_cfg.h"

#include <string.h>

#include "dsp/aaa_stat.h"
#include "dsp/dsp.h"
#include "dsp/iav_imgproc.h"
#include "dsp/idsp_api.h"
#include "dsp/vin_cfg.h"

namespace {

// The store is one static object, G_cfg, that the setters and getters below read and write
// directly. Records are kept as raw bytes of a fixed size, so their layout is a matter between the
// code that sets them and the code that gets them.
struct img_cfg_store {
    UB rec0[IMG_CFG_REC0_SIZE], rec1[IMG_CFG_REC0_SIZE], rec2[IMG_CFG_REC0_SIZE], rec3[IMG_CFG_REC0_SIZE];
    UB rec4[IMG_CFG_REC4_SIZE], rec5[IMG_CFG_REC4_SIZE];
    UB rec6[IMG_CFG_REC6_SIZE];
    UW pair[2];
    UB flag_a, flag_b, flag_c, flag_d;
    UW word;
    UB rec7[IMG_CFG_REC7_SIZE];
    UB flag_e;
    UB aaa_stat_dump;
    UB initialised;
};
img_cfg_store G_cfg;

// The 0 result lets a generated setter return this call directly. The caller's buffer must hold at
// least n readable bytes, as no length comes with it.
int put(UB *dst, const void *src, size_t n)
{
    memcpy(dst, src, n);
    return 0;
}
int take(void *dst, const UB *src, size_t n)
{
    memcpy(dst, src, n);
    return 0;
}

}  // namespace

extern "C" int img_cfg_init(void)
{
    // A repeated call leaves the store as it is, so values set since the first call survive.
    if (G_cfg.initialised) return 0;
    // The clear also wipes `initialised`, so both non-zero defaults have to be written after it.
    memset(&G_cfg, 0, sizeof G_cfg);
    G_cfg.flag_a = 1;
    G_cfg.initialised = 1;
    return 0;
}

// The one argument serves as function suffix and member name. Because the member is an array,
// sizeof gives the full record size, which the caller's buffer must match.
#define IMG_CFG_RECORD(n)                                                                        \
    extern "C" int img_cfg_set_##n(const void *rec) { return put(G_cfg.n, rec, sizeof G_cfg.n); } \
    extern "C" int img_cfg_get_##n(void *rec) { return take(rec, G_cfg.n, sizeof G_cfg.n); }
IMG_CFG_RECORD(rec0)
IMG_CFG_RECORD(rec1)
IMG_CFG_RECORD(rec2)
IMG_CFG_RECORD(rec3)
IMG_CFG_RECORD(rec4)
IMG_CFG_RECORD(rec5)
IMG_CFG_RECORD(rec6)
IMG_CFG_RECORD(rec7)
#undef IMG_CFG_RECORD

#define IMG_CFG_FLAG(n)                                                          \
    extern "C" int img_cfg_set_##n(UB v) { G_cfg.n = v; return 0; }              \
    extern "C" UW img_cfg_get_##n(void) { return G_cfg.n; }
IMG_CFG_FLAG(flag_a)
IMG_CFG_FLAG(flag_b)
IMG_CFG_FLAG(flag_c)
IMG_CFG_FLAG(flag_d)
IMG_CFG_FLAG(flag_e)
#undef IMG_CFG_FLAG

extern "C" int img_cfg_set_pair(UW a, UW b)
{
    G_cfg.pair[0] = a;
    G_cfg.pair[1] = b;
    return 0;
}
extern "C" int img_cfg_get_pair(UW *a, UW *b)
{
    *a = G_cfg.pair[0];
    *b = G_cfg.pair[1];
    return 0;
}
extern "C" int img_cfg_set_word(UW v)
{
    G_cfg.word = v;
    return 0;
}
extern "C" UW img_cfg_get_word(void) { return G_cfg.word; }
extern "C" int img_set_aaa_stat_dump(UB on)
{
    G_cfg.aaa_stat_dump = on;
    return 0;
}
extern "C" UW img_get_aaa_stat_dump(void) { return G_cfg.aaa_stat_dump; }

extern "C" int img_enable_aaa_statistics(int on) { return enable_aaa_statistics(on); }

extern "C" int img_set_vin_sensor_info(const void *rec16)
{
    // The live IAV record is filled first because the DSP call below is given that record, not the
    // caller's.
    UB *rec = iav_sensor_input_rec();
    memcpy(rec, rec16, IAV_SENSOR_INPUT_SIZE);
    // While the operation mode is unknown the DSP call is left out and the result is 0; the record
    // is stored all the same.
    const int rv = get_dsp_operation_mode() == DSP_MODE_UNKNOWN ? 0 : config_vin_sensor_info(rec);
    // Both tables get the record for each input channel even when the DSP call failed; its result
    // is only passed on at the end.
    for (UW table = 0; table < 2; table++)
        for (UW ch = 0; ch < IAV_INPUT_CHANNELS; ch++) memcpy(iav_chan_sensor_input(table, ch), rec16, IAV_SENSOR_INPUT_SIZE);
    return rv;
}

extern "C" int img_set_af_statistics(const void *rec80, UB byte)
{
    for (UW i = 0; i < 2; i++) {
        UB *r = iav_af_stat_rec(i);
        memcpy(r, rec80, IAV_AF_STAT_SIZE);
        // The byte lies directly behind the record, so each IAV slot takes IAV_AF_STAT_SIZE + 1
        // bytes.
        r[IAV_AF_STAT_SIZE] = byte;
    }
    // The DSP layer's set-up takes the record; the byte stays with the IAV copies.
    return set_af_statistics_ex(iav_af_stat_rec(0));
}
