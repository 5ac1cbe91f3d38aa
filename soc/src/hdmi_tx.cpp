// HDMI transmitter model (see soc/hdmi_tx.h).
#include "soc/hdmi_tx.h"

#include <cstring>

#include "soc/bus.h"
#include "zq4/regs/hdmi.h"

namespace soc {
namespace {

class hdmi_tx_model final : public device {
public:
    const char *name() const override { return "hdmi"; }

    void reset() {
        std::memset(regs_, 0, sizeof regs_);
        hotplug_ = rxsense_ = clock_fault_ = false;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || off >= HDMI_WINDOW || off % 4) bus_bad_register(*this, off, width, false, 0);
        if (off == HDMI_STATUS)
            return (hotplug_ ? HDMI_STATUS_HOTPLUG : 0) | (rxsense_ ? HDMI_STATUS_RXSENSE : 0);
        if (off == HDMI_CLOCK) return clock_fault_ ? reg(off) & ~1u : reg(off);
        return reg(off);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || off >= HDMI_WINDOW || off % 4 || off == HDMI_STATUS) bus_bad_register(*this, off, width, true, v);
        regs_[off / 4] = v;
    }

    uint32_t reg(uint32_t off) const { return regs_[off / 4]; }

    bool hotplug_ = false, rxsense_ = false, clock_fault_ = false;

private:
    uint32_t regs_[HDMI_WINDOW / 4] = {};
};

hdmi_tx_model &tx() {
    static hdmi_tx_model m;
    return m;
}

struct slot_of_type {
    uint8_t type;
    uint32_t slot;
    unsigned send_bit;
};
constexpr slot_of_type slots[] = {
    {0x81, HDMI_SLOT_VENDOR, 16}, {0x82, HDMI_SLOT_AVI, 6}, {0x83, HDMI_SLOT_SPD, 8}, {0x84, HDMI_SLOT_AUDIO, 10}};

}  // namespace

void hdmi_sink_set_hotplug(bool high) { tx().hotplug_ = high; }
void hdmi_sink_set_rxsense(bool on) { tx().rxsense_ = on; }
void hdmi_tx_set_clock_fault(bool on) { tx().clock_fault_ = on; }
uint32_t hdmi_tx_reg(uint32_t offset) { return offset < HDMI_WINDOW ? tx().reg(offset & ~3u) : 0; }

hdmi_packet hdmi_sink_packet(uint8_t type) {
    hdmi_packet p;
    for (const slot_of_type &s : slots) {
        if (s.type != type) continue;
        const uint32_t send = tx().reg(HDMI_PACKET_SEND);
        p.sent = send >> s.send_bit & 1;
        p.every_frame = send >> (s.send_bit + 1) & 1;
        const uint32_t h = tx().reg(s.slot);
        p.type = uint8_t(h), p.version = uint8_t(h >> 8), p.length = uint8_t(h >> 16);
        for (unsigned k = 0; k < 4; k++) {
            const uint32_t lo = tx().reg(s.slot + 4 + 8 * k), hi = tx().reg(s.slot + 8 + 8 * k);
            for (unsigned b = 0; b < 4; b++) p.body.push_back(uint8_t(lo >> (8 * b)));
            for (unsigned b = 0; b < 3; b++) p.body.push_back(uint8_t(hi >> (8 * b)));
        }
        unsigned sum = p.type + p.version + p.length;
        for (unsigned i = 0; i <= p.length && i < p.body.size(); i++) sum += p.body[i];
        p.checksum_ok = p.length < p.body.size() && (sum & 0xff) == 0;
    }
    return p;
}

hdmi_sink_view hdmi_sink_view_now() {
    const hdmi_tx_model &m = tx();
    hdmi_sink_view v;
    v.clock = (m.reg(HDMI_CLOCK) & 1) && !m.clock_fault_;
    v.output = m.reg(HDMI_CTRL) & HDMI_CTRL_OUTPUT;
    v.hdmi_mode = m.reg(HDMI_CTRL) & HDMI_CTRL_HDMI_MODE;
    v.av_mute = (m.reg(HDMI_GCP) & 1) && !(m.reg(HDMI_GCP) & 0x10) && (m.reg(HDMI_PACKET_SEND) & 1);
    v.video_unit = m.reg(HDMI_VU_ENABLE) & 1;
    v.test_pattern = (m.reg(HDMI_TEST_PATTERN) & 3) == 3;
    v.v_front = m.reg(HDMI_VU_V_FRONT) & 0x3fff, v.v_sync = m.reg(HDMI_VU_V_SYNC) & 0x3fff;
    v.v_back = m.reg(HDMI_VU_V_BACK) & 0x3fff, v.h_front = m.reg(HDMI_VU_H_FRONT) & 0x3fff;
    v.h_sync = m.reg(HDMI_VU_H_SYNC) & 0x3fff, v.h_back = m.reg(HDMI_VU_H_BACK) & 0x3fff;
    v.lines = m.reg(HDMI_VU_LINES) & 0x3fff, v.pixels = m.reg(HDMI_VU_PIXELS) & 0x7fff;
    v.polarity = m.reg(HDMI_VU_POLARITY) & 7;
    v.n = m.reg(HDMI_ACR_N), v.cts = m.reg(HDMI_ACR_CTS) & 0xfffff;
    v.software_cts = m.reg(HDMI_ACR_CTRL) & 1;
    v.acr_packet = m.reg(HDMI_ACR_CTRL) & 2;
    return v;
}

double hdmi_sink_audio_rate(double f) {
    const hdmi_sink_view v = hdmi_sink_view_now();
    if (!v.acr_packet || !v.software_cts || v.cts == 0) return 0;
    return f * v.n / (128.0 * v.cts);
}

void hdmi_tx_board_init(const board_config &) {
    tx().reset();
    bus_map(HDMI_BASE, HDMI_WINDOW, &tx());
}

void hdmi_tx_board_reset() { tx().reset(); }

void hdmi_tx_board_shutdown() {
    bus_unmap(&tx());
    tx().reset();
}

}  // namespace soc
