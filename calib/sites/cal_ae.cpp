// The calibration sites' exposure record: its still and video forms and their exchange with the
// image-algorithm service.
#include <string.h>

#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "mwsys/registry.h"

static_assert(CAL_AE_PARAM_ENABLE < CAL_AE_PARAM_SIZE, "the AE enable byte lies inside the record");

namespace {
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

extern "C" void calib_ae_info_to_record(const ae_info *ae, ae_exp_record *rec)
{
    *rec = {};
    rec->ev = UH(ae->ev);
    rec->shutter = H(ae->sht);
    rec->agc = H(ae->agc);
    rec->iris = H(ae->iris);
    rec->dgain = UW(ae->dgain);
    rec->iso = UH(ae->iso);
    rec->flash = UH(ae->flash);
    rec->mode = UH(ae->mode);
}

extern "C" void calib_ae_info_from_record(const ae_exp_record *rec, ae_info *ae)
{
    // The exposure a calibration reads has no ISO: a still exposure built from it (the vignette's
    // and the warp's automatic exposure) goes out with ISO 0, as every field the sites do not set.
    *ae = {rec->ev, rec->shutter, rec->agc, rec->iris, W(rec->dgain), rec->flash, rec->mode, 0};
}

extern "C" int calib_ae_read(UW still, ae_info *ae)
{
    ae_exp_record rec{};
    const int r = VQP_img_algo_cmd(IMG_AE_INFO_GET, still, addr(&rec));
    calib_ae_info_from_record(&rec, ae);
    return r;
}

extern "C" int calib_ae_read_video(ae_info *ae) { return calib_ae_read(0, ae); }

extern "C" int calib_ae_set_still(const ae_info *ae)
{
    ae_exp_record rec;
    calib_ae_info_to_record(ae, &rec);
    return VQP_img_algo_cmd(IMG_STILL_AE_SET, 0, addr(&rec));
}
