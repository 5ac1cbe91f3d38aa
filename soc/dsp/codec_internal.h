// What the DSP engine model needs of its encoder and decoder: the commands that steer them,
// one step per frame, and their part of the frame's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soc::dspm {

// A ring the DSP writes in DRAM (ARM addresses; next = the byte written next).
struct byte_ring {
    uint32_t base = 0, limit = 0, next = 0;
    bool ok() const { return base && limit > base; }
};
// Writes n bytes at the ring's next byte, wrapping at its limit; returns where they start.
uint32_t byte_ring_put(byte_ring &r, const uint8_t *p, uint32_t n);

// A model error: what the real DSP would choke on (printed, and kept for the tests).
void model_error(const std::string &what);

// Back to power-on (a board reset, a boot, RESET_OPERATION).
void codec_reset();
// An executed command of the current mode (cmd: the ARM address of its 128 bytes).
void codec_command(uint32_t mode, uint32_t code, uint32_t cmd, uint32_t stream);
// The frame period the codec sets (timer mode), 0 when the input sets it.
uint64_t codec_frame_period_ns(uint32_t mode);
// One frame's work in the current mode: pictures encoded or decoded.
void codec_frame(uint32_t mode);
// The codec fields of the frame's message (the slot is already zeroed and headed).
void codec_fill_msg(uint32_t mode, uint8_t *msg);

// The still capture beside the video encoder (still_cap.cpp): true when it took the command; it
// moves the encoder's operation mode and state.
void still_reset();
bool still_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state);
void still_frame(uint32_t *state);
void still_fill_msg(uint8_t *msg);

}  // namespace soc::dspm
