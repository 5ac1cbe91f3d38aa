// Picture-in-video helpers of the movie recorder control (see recorder/rec_movie.h): one still
// at a time taken from the video pipeline while a movie records, through the sensor-image
// manager, as many as requested, the next one when the image algorithm says the last has passed
// its stages.
#include <core/print.h>
#include <mwsys/registry.h>

#include "recorder/rec_codes.h"
#include "recorder/rec_movie.h"

namespace {

struct piv_state {
    UB stage, mode, field;
    UW count;
    INT monitor[2];
};
piv_state piv = {0, 0, 0, 0, {-1, -1}};

// One capture when the image algorithm is ready for it (its answer 0).
int capture_one()
{
    if (VQP_img_algo_cmd(IMG_CMD_PIV_READY, 0, 0) != 0) {
        log_printf("Doing PIV. Do not repeat right now.");
        return -1;
    }
    const UW rec[3] = {piv.field ? 2u : 1u, 2, 1};
    if (VQP_sensor_img_cmd(SIMG_PIV_CAPTURE, static_cast<UW>(reinterpret_cast<uintptr_t>(rec)), 0) < 0) {
        log_printf("rec_piv_start: the still capture was refused");
        return -1;
    }
    piv.count--;
    return 0;
}

}  // namespace

void rec_piv_set_monitors(INT first, INT second)
{
    piv.monitor[0] = first;
    piv.monitor[1] = second;
}

extern "C" int rec_piv_start(UW count, UB field)
{
    if (G_recorder.piv_mode == 0) {
        log_printf("rec_piv_start: picture in video is off");
        return -1;
    }
    VQP_img_algo_cmd(IMG_CMD_PIV_SETTINGS, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_PIV_SETTINGS_B, 0, 0);
    piv.stage = REC_PIV_IDLE;
    piv.field = field;
    piv.count = count;
    return piv.count ? capture_one() : 0;
}

extern "C" int rec_piv_next(void)
{
    if (piv.stage == REC_PIV_CAPTURING || piv.stage == REC_PIV_PROCESSING || piv.count == 0)
        return 0;
    return capture_one();
}

extern "C" int rec_piv_count(void)
{
    if (piv.stage == REC_PIV_CAPTURING) {
        const int left = VQP_img_algo_cmd(IMG_CMD_PIV_COUNT, 0, 0);
        if (left >= 0)
            piv.count = static_cast<UW>(left);
    }
    return static_cast<int>(piv.count);
}

extern "C" int rec_piv_set_stage(UB stage, UB mode)
{
    piv.stage = stage;
    piv.mode = mode;
    for (INT m : piv.monitor)
        if (m >= 0)
            mw_monitor_cmd(MON_PIV_STAGE, static_cast<UW>(m), stage);
    VQP_sensor_img_cmd(stage == REC_PIV_IDLE ? SIMG_PIV_END : SIMG_PIV_STAGE, stage, mode);
    return stage == REC_PIV_IDLE && piv.count ? rec_piv_next() : 0;
}
