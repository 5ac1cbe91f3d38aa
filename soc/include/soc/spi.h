// The two synchronous serial controllers (zq4/regs/spi.h): master 0 and master 128. Frames leave
// the TX FIFO at the programmed rate while a slave is selected and go to the attached device,
// whose answers fill the RX FIFO.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "soc/board.h"

namespace soc {

class spi_device {
public:
    virtual ~spi_device() = default;
    // One frame of `bits` bits to the slaves selected in `slaves` (a bit each); the answer.
    virtual uint16_t transfer(uint32_t slaves, uint16_t frame, unsigned bits) = 0;
};

// Records every frame with the slave mask that received it; answers with the frame itself
// (loopback) or, when `answers` is not empty, with its words in turn.
class spi_recorder final : public spi_device {
public:
    uint16_t transfer(uint32_t slaves, uint16_t frame, unsigned bits) override {
        frames.push_back({slaves, frame});
        if (answers.empty()) return frame;
        return answers[(frames.size() - 1) % answers.size()];
    }
    struct entry { uint32_t slaves; uint16_t frame; };
    std::vector<entry> frames;
    std::vector<uint16_t> answers;
};

// Controller 0 (base 0xf1002000) or 1 (0xf1001000, master 128).
void spi_attach(unsigned ctrl, std::shared_ptr<spi_device> dev);
// The loop-back switch (board action "spi loopback on|off"): master 0's frames go into
// controller 1 serving as the SPI slave, and the slave's answers come back. Switching it on
// replaces any device attached to controller 0; off detaches only the loop-back.
void spi_set_loopback(bool on);
bool spi_loopback_on();
// Fault: the controller stays busy with frames in its TX FIFO that never leave.
void spi_set_hang(unsigned ctrl, bool hang);
// An outside master clocks `frames` into controller 1 serving as the SPI slave; the frames
// the slave sent back (0 where its TX FIFO was empty). Raises line 41 as its sources say.
std::vector<uint16_t> spi_slave_exchange(const std::vector<uint16_t> &frames);
// What the last transfer did: frames waiting in the TX FIFO when a slave was selected, and
// frames written after that.
struct spi_stats { unsigned prefilled, fed; };
spi_stats spi_last_stats(unsigned ctrl);

void spi_board_init(const board_config &cfg);
void spi_board_reset();
void spi_board_shutdown();

}  // namespace soc
