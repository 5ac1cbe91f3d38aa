// The calibration sites' exposure record: its still and video forms and their exchange with the
// image-algorithm service.
#include <string.h>

#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "core/byteorder.h"
#include "mwsys/registry.h"

static_assert(CAL_AE_PARAM_ENABLE < CAL_AE_PARAM_SIZE, "the AE enable byte lies inside the record");

namespace {
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

extern "C" void calib_ae_info_to_still(const ae_info *ae, UB *still)
{
    memset(still, 0, CAL_AEI_STILL_SIZE);
    wr_le16(still + 0, UH(ae->ev));
    wr_le16(still + 2, UH(ae->sht));
    wr_le16(still + 4, UH(ae->agc));
    wr_le16(still + 6, UH(ae->iris));
    wr_le32(still + 8, UW(ae->dgain));
    still[12] = UB(ae->flash);
    wr_le32(still + 16, UW(ae->mode));
}

extern "C" void calib_ae_info_from_video(const UB *video, ae_info *ae)
{
    W *f[] = {&ae->ev, &ae->sht, &ae->agc, &ae->iris, &ae->dgain, &ae->flash, &ae->mode};
    for (size_t i = 0; i < sizeof f / sizeof f[0]; i++) *f[i] = W(rd_le32(video + 4 * i));
}

extern "C" int calib_ae_read_video(ae_info *ae)
{
    UB video[CAL_AEI_VIDEO_SIZE] = {};
    const int r = VQP_img_algo_cmd(IMG_AE_INFO_GET, 0, addr(video));
    calib_ae_info_from_video(video, ae);
    return r;
}

extern "C" int calib_ae_set_still(const ae_info *ae)
{
    // the image algorithm takes a whole 32-byte predicted-AE entry: the record, then zeros
    UB still[32] = {};
    static_assert(sizeof still >= CAL_AEI_STILL_SIZE);
    calib_ae_info_to_still(ae, still);
    return VQP_img_algo_cmd(IMG_STILL_AE_SET, 0, addr(still));
}
