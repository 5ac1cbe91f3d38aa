// The stabiliser at start-up: the board's gyro looked for on its bus and its driver installed, the
// stabiliser's tuning and the gyro's parameters until the calibration measures them, and the
// component registered with the image-algorithm core (whose init reads the gyro's information).
// A board without a gyro keeps the default driver: the component then stays without stabilisation.
#include <core/print.h>

#include "imgeis/eis.h"
#include "peripheral/gyro.h"
#include "system/img_pipeline.h"

// The built-in gyro log's writer (eis_log.cpp).
extern "C" int startup_eis_write_log(const eis_ring *desc, UW samples);

namespace {

// The board's lens in the stabiliser's units: a turn of one degree moves the picture by 30 pixels
// of the capture. The scale word makes the cut-out follow that turn by as much (the frame step
// adds the motion of each of the three samples of its window: three times the scale word of one
// step a frame, 1936000).
constexpr UW LENS_SCALE_WORD = 5808000;

}  // namespace

extern "C" void startup_eis_register(void)
{
    eis_tuning t{};
    t.rate_stab = 1;          // 1 ms samples while stabilising
    t.rate_idle = 4;          // 4 ms while only the gyro runs
    t.tele_pct = t.wide_pct = 10;   // a tenth of the picture kept as the cut-out's room
    t.gain_h = t.gain_v = 90;
    t.dis_a = t.dis_b = 50;
    t.ring_ms = 1;
    img_eis_set_tuning(&t);
    if (gyro_board_install() == 0) {
        // The part's nominal sensitivity and a zero rate at mid-scale until the calibration has run.
        gyro_info gi{};
        gyro_get_info(&gi);
        eis_gyro_cal c{};
        c.sense_x = c.sense_y = c.sense_z = gi.sensitivity;
        img_eis_set_gyro_cal(&c);
        img_eis_set_start_mode(EIS_MODE_GYRO);
        img_eis_set_scale_words(LENS_SCALE_WORD, LENS_SCALE_WORD);
        log_printf("EIS: gyro found, stabilisation in gyro mode");
    }
    img_eis_set_log_writer(startup_eis_write_log);
    img_eis_register();
}
