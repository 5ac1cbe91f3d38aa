// The two IDC (I2C) controllers (zq4/regs/idc.h) and the devices on their three buses: bus 0 and
// bus 2 (controller 0 on its normal or alternative pins) and bus 1 (controller 1, the HDMI
// display-data channel). Tests and later device models attach slave devices to a bus.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "soc/board.h"

namespace soc {

// A slave on an I2C bus, seen byte by byte. Addresses are 7-bit (or 10-bit) device addresses.
class i2c_device {
public:
    virtual ~i2c_device() = default;
    // A START or repeated START naming `addr` in the given direction: true to acknowledge.
    virtual bool start(uint16_t addr, bool read) = 0;
    // A byte written to the device after its address: true to acknowledge.
    virtual bool write(uint8_t byte) = 0;
    // A byte the master reads; `last` when the master does not acknowledge it.
    virtual uint8_t read(bool last) = 0;
    virtual void stop() = 0;
    // Fault: the device does not acknowledge its address while on. False for a device that has
    // no such fault.
    virtual bool set_nack(bool) { return false; }
};

// A register file: `sub_bytes` (0-2) sub-address bytes, high first, select the register; data
// bytes follow with auto-increment (a 16-bit unit is two bytes, high first). With 0 sub-address
// bytes reads and writes continue from the current position.
class i2c_register_device final : public i2c_device {
public:
    explicit i2c_register_device(unsigned sub_bytes) : sub_bytes_(sub_bytes), mem_(65536, 0) {}
    bool start(uint16_t, bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read(bool last) override;
    void stop() override { sub_seen_ = 0; }
    uint8_t reg8(uint32_t a) const { return mem_[a & 0xffff]; }
    uint16_t reg16(uint32_t a) const { return uint16_t(mem_[a & 0xffff] << 8 | mem_[(a + 1) & 0xffff]); }
    void set_reg8(uint32_t a, uint8_t v) { mem_[a & 0xffff] = v; }
    bool set_nack(bool on) override {
        nack_ = on;
        return true;
    }
    // Every byte written, in order (sub-address bytes included), since the last clear.
    std::vector<uint8_t> written;

private:
    unsigned sub_bytes_;
    std::vector<uint8_t> mem_;
    unsigned sub_seen_ = 0;
    uint32_t pos_ = 0;
    bool nack_ = false;
};

// A display's EDID memory behind the E-DDC segment pointer (7-bit 0x30 = 8-bit 0x60) and the
// EDID address (7-bit 0x50 = 8-bit 0xA0/0xA1). Attach it at both addresses. The segment pointer
// falls back to 0 at every STOP, as E-DDC requires.
class i2c_edid_device final : public i2c_device {
public:
    explicit i2c_edid_device(std::vector<uint8_t> edid) : edid_(std::move(edid)) {}
    bool start(uint16_t addr, bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read(bool last) override;
    void stop() override { segment_ = 0; at_segment_ = false; }

    // Faults: the EDID address is not acknowledged; the byte at `at` reads with `mask` xor-ed
    // in (a negative at: none); the sink answers only while the segment pointer is `segment`,
    // showing its first segment there.
    bool set_nack(bool on) override {
        nack_ = on;
        return true;
    }
    void set_corrupt(int at, uint8_t mask) { corrupt_at_ = at, corrupt_mask_ = mask; }
    void set_only_segment(int segment) { only_segment_ = segment; }

private:
    std::vector<uint8_t> edid_;
    bool nack_ = false;
    int corrupt_at_ = -1, only_segment_ = -1;
    uint8_t corrupt_mask_ = 0;
    uint32_t segment_ = 0, offset_ = 0;
    bool at_segment_ = false, offset_next_ = false;
};

// Attaches a device at a 7-bit (or, with ten_bit, 10-bit) address of bus 0-2; replaces any
// device at that address. A null device detaches.
void idc_attach(unsigned bus, uint16_t addr, bool ten_bit, std::shared_ptr<i2c_device> dev);
void idc_detach_all();
// Fault: the bus is stuck (a device holds the clock low): the controller's commands never
// complete while it is on.
void idc_set_stuck(unsigned bus, bool stuck);
// Commands the controller has run (for checks): the bytes of each FIFO burst in turn.
std::vector<unsigned> idc_fifo_bursts(unsigned ctrl);
// The controller's programmed prescaler (low and high byte).
uint32_t idc_prescaler(unsigned ctrl);

void idc_board_init(const board_config &cfg);
void idc_board_reset();
void idc_board_shutdown();

}  // namespace soc
