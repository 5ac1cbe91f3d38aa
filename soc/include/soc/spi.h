// The two synchronous serial controllers (zq4/regs/spi.h): master 0 and master 128. Frames leave
// the TX FIFO at the programmed rate while a slave is selected and go to the attached device,
// whose answers fill the RX FIFO.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

class spi_device {
public:
    virtual ~spi_device() = default;
    // One frame of `bits` bits to the slaves selected in `slaves` (a bit each); the answer.
    virtual uint16_t transfer(uint32_t slaves, uint16_t frame, unsigned bits) = 0;
    // The slave-select word changed to `slaves` (0: every chip select off, a command ends).
    virtual void select(uint32_t slaves) { (void)slaves; }
    // The controller's set-up as it clocks the next frame: its control word (zq4/regs/spi.h)
    // and its bit rate in Hz. Devices that check their bus timing look at it.
    virtual void setup(uint32_t ctrl_word, uint32_t bit_rate_hz) { (void)ctrl_word, (void)bit_rate_hz; }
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

// A serial NOR flash on a chip select of master 0 (one byte per frame, the low 8 bits): JEDEC
// ID 0x9f, read 0x03, fast read 0x0b, status 0x05, write enable 0x06 / disable 0x04, page
// program 0x02 (within a 256-byte page), erase of 4 KB 0x20, 64 KB 0xd8 and the chip 0xc7; a
// command ends when its chip select goes off. Program and erase need the write-enable latch and
// keep the status register busy (bit 0) for their time. Without an image file it starts erased.
class spi_serial_flash final : public spi_device {
public:
    // `bytes` a power of two; `cs` the chip select it answers (others read 0xff); `image`: a
    // file that holds the contents and keeps what is programmed ("" for memory only).
    spi_serial_flash(uint32_t bytes, unsigned cs, const std::string &image = "");
    ~spi_serial_flash() override;
    uint16_t transfer(uint32_t slaves, uint16_t frame, unsigned bits) override;
    void select(uint32_t slaves) override;
    std::vector<uint8_t> &contents() { return mem_; }
    static constexpr uint8_t jedec_id[3] = {0xef, 0x40, 0x15};   // a 2 MB part

private:
    void finish();
    std::vector<uint8_t> mem_, cmd_;
    unsigned cs_;
    std::string image_;
    bool wel_ = false;
    uint64_t busy_until_ = 0;
};

// Controller 0 (base 0xf1002000) or 1 (0xf1001000, master 128).
void spi_attach(unsigned ctrl, std::shared_ptr<spi_device> dev);
// A device on one chip select (0-7) of a controller: the frames clocked while that select is on
// go to it (and its answer comes back) instead of to the controller's device; null takes it off.
void spi_attach_cs(unsigned ctrl, unsigned cs, std::shared_ptr<spi_device> dev);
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
