// The camera's digital gyro (platform/include/zq4/regs/gyro.h) and the shake of the camera.
//
// The gyro sits on IDC bus 0 when attached (a new board has none: the default board's gyro
// driver answers "no gyro"). Each axis reads bias + 131 x angular rate (degrees per second) +
// Gaussian noise, saturating at 16 bits; while awake it pulses its data-ready pin at 1 kHz.
// Writing its power register awake fails (NACK) while the initialise fault is on.
//
// The shake turns the camera by amp x sin(2 pi f t) degrees about one axis (x: the picture moves
// sideways, y: up and down); the gyro sees its angular rate and soc::shake_angle tells the angle
// (the scene model moves the picture by focal length x angle).
//
// Board actions: "gyro attach|detach", "shake AMP_DEG FREQ_HZ [x|y]", "shake off".
#pragma once

#include <cstdint>

#include "soc/board.h"
#include "soc/clock.h"

namespace soc {

void gyro_attach(bool on);
bool gyro_attached();
void gyro_set_bias(int x, int y);
void gyro_set_noise(double sigma_counts);
void gyro_set_init_fault(bool on);
// Samples read (the data registers' X high byte read), data-ready pulses sent.
uint64_t gyro_reads();
uint64_t gyro_drdy_pulses();
void gyro_counts_clear();

// amp_deg 0 stops the shake. axis 0 x, 1 y.
void shake_set(double amp_deg, double freq_hz, int axis);
// The camera's angle (degrees) about x and y at time t, and its angular rate (degrees per second).
void shake_angle(sim_time t, double *x, double *y);
void shake_rate(sim_time t, double *x, double *y);

void gyro_board_init(const board_config &cfg);
void gyro_board_reset();
void gyro_board_shutdown();

}  // namespace soc
