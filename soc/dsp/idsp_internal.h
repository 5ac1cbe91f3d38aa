// What the DSP engine model needs of its image stage: the IDSP commands' effects (the gains, the
// colour matrix, the 3A statistics set-up), the walk of a batch, the colour stage applied to the
// picture, and the statistics entries written per captured frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soc::dspm {

// The effect of an executed command on the image stage (most commands have none here), the DSP
// being in operation mode `mode`.
void idsp_exec(uint32_t code, const uint8_t *cmd, uint32_t mode);
// The commands of a batch at ARM address `batch` (size bytes) up to its closing marker, each
// handed to `run`; "" or what was wrong with the batch.
std::string idsp_walk_batch(uint32_t batch, uint32_t size, const std::function<void(uint32_t cmd)> &run);
// Gains and matrix over an I420 picture (nothing while both are at their defaults).
void idsp_colour(std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
// The same from the picture `in` into `pic` (what pic = in and idsp_colour(pic) make), with
// `meanwhile` (when given) done once on the calling thread, while host threads work on the
// picture (it must neither change `in` nor read `pic`).
void idsp_colour_from(const std::vector<uint8_t> &in, std::vector<uint8_t> &pic, uint32_t w, uint32_t h,
                      const std::function<void()> &meanwhile = nullptr);
// True while the stage leaves pictures as they are; the generation changes whenever its gains or
// matrix may have (so a picture made through it can be kept until then).
bool idsp_colour_identity();
uint64_t idsp_colour_generation();
void idsp_reset();
// The image sensor's black pedestal in its 12-bit steps (0 by default; the board's, kept across
// DSP resets): added to every sample before the black level takes it off.
void idsp_set_pedestal(uint32_t counts12);
uint32_t idsp_pedestal();
// What a colour's (0 red, 1 green, 2 blue) 14-bit samples carry where the statistics measure
// them: the pedestal and the black level's global offsets, before its amounts take the rest off.
int32_t idsp_stat_offset(unsigned colour);
// The board's "sensor pedestal N": "" or the usage.
std::string idsp_pedestal_action(const std::vector<std::string> &a);
// The RGB gains the image stage applies now: red, green even, green odd, blue (DSP_RGB_GAIN_ONE is 1.0).
void idsp_gains(uint32_t out[4]);

// AAA_STATISTICS_SETUP: delivery on or off, the FIFOs (reset unless the no-reset bits say so)
// and the tile grids.
void stats_setup(const uint8_t *cmd);
// After capture number n: one CFA and one RGB entry into the FIFOs when the statistics are on.
void stats_frame(uint64_t n);
// The entries just written, into a message being written.
void stats_msg(uint8_t *msg);
void stats_reset();

}  // namespace soc::dspm
