// HDMI transmitter model (see soc/hdmi_tx.h).
#include "soc/hdmi_tx.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clk.h"
#include "soc/edid_writer.h"
#include "soc/idc.h"
#include "zq4/regs/hdmi.h"

namespace soc {
namespace {

// Holds the transmitter's registers as plain words written over the bus and decodes them again
// from the side of a virtual sink. Register writes have no side effects: the packet, view and
// audio-rate functions work out their answers from the stored words each time they are called. The
// "hdmi" action plays the part of the cable, setting the hot-plug and receiver lines and attaching
// the sink's EDID to the I2C bus. All of it shares the single model returned by tx(), which board
// init resets before mapping it.
class hdmi_tx_model final : public device {
public:
    const char *name() const override { return "hdmi"; }

    void reset() {
        std::memset(regs_, 0, sizeof regs_);
        hotplug_ = rxsense_ = clock_fault_ = false;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || off >= HDMI_WINDOW || off % 4) bus_bad_register(*this, off, width, false, 0);
        // The status word is built from the two line flags and not from regs_, which is why
        // write() refuses this offset.
        if (off == HDMI_STATUS)
            return (hotplug_ ? HDMI_STATUS_HOTPLUG : 0) | (rxsense_ ? HDMI_STATUS_RXSENSE : 0);
        // A clock fault hides bit 0 from the reader but leaves the stored word alone, so the bit
        // the driver wrote shows again once the fault is lifted.
        if (off == HDMI_CLOCK) return clock_fault_ ? reg(off) & ~1u : reg(off);
        return reg(off);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || off >= HDMI_WINDOW || off % 4 || off == HDMI_STATUS) bus_bad_register(*this, off, width, true, v);
        regs_[off / 4] = v;
    }

    // Gives the stored word without the status and clock-fault handling of read(). The offset is
    // not checked here, so callers must stay inside the window.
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
    // Bit of HDMI_PACKET_SEND that sends the packet; the next bit up repeats it every frame. Type
    // 0x82, for example, uses bits 6 and 7.
    unsigned send_bit;
};
constexpr slot_of_type slots[] = {
    {0x81, HDMI_SLOT_VENDOR, 16}, {0x82, HDMI_SLOT_AVI, 6}, {0x83, HDMI_SLOT_SPD, 8}, {0x84, HDMI_SLOT_AUDIO, 10}};

}  // namespace

void hdmi_sink_set_hotplug(bool high) { tx().hotplug_ = high; }
void hdmi_sink_set_rxsense(bool on) { tx().rxsense_ = on; }
void hdmi_tx_set_clock_fault(bool on) { tx().clock_fault_ = on; }
// Rounds the offset down to its word and answers 0 outside the window. It bypasses read(), so the
// live status lines and the clock fault do not show here.
uint32_t hdmi_tx_reg(uint32_t offset) { return offset < HDMI_WINDOW ? tx().reg(offset & ~3u) : 0; }

hdmi_packet hdmi_sink_packet(uint8_t type) {
    // A type that is not in the table falls through the loop and returns this packet untouched.
    hdmi_packet p;
    for (const slot_of_type &s : slots) {
        if (s.type != type) continue;
        const uint32_t send = tx().reg(HDMI_PACKET_SEND);
        p.sent = send >> s.send_bit & 1;
        p.every_frame = send >> (s.send_bit + 1) & 1;
        const uint32_t h = tx().reg(s.slot);
        // The header word carries type, version and length in its three low bytes.
        p.type = uint8_t(h), p.version = uint8_t(h >> 8), p.length = uint8_t(h >> 16);
        for (unsigned k = 0; k < 4; k++) {
            // The body is stored as four pairs of words, each pair giving four bytes and then
            // three, so 28 bytes in all. Pair 0 sits at slot + 4 and slot + 8, pair 3 at slot + 28
            // and slot + 32.
            const uint32_t lo = tx().reg(s.slot + 4 + 8 * k), hi = tx().reg(s.slot + 8 + 8 * k);
            for (unsigned b = 0; b < 4; b++) p.body.push_back(uint8_t(lo >> (8 * b)));
            for (unsigned b = 0; b < 3; b++) p.body.push_back(uint8_t(hi >> (8 * b)));
        }
        unsigned sum = p.type + p.version + p.length;
        // body[0] is the checksum byte, so length + 1 body bytes take part. With type 0x82,
        // version 2 and length 13 the header adds up to 0x91, and the 14 body bytes must add up to
        // 0x6f modulo 256.
        for (unsigned i = 0; i <= p.length && i < p.body.size(); i++) sum += p.body[i];
        // A length of 28 or more would reach past the stored body and counts as a bad checksum
        // whatever the sum is.
        p.checksum_ok = p.length < p.body.size() && (sum & 0xff) == 0;
    }
    return p;
}

hdmi_sink_view hdmi_sink_view_now() {
    const hdmi_tx_model &m = tx();
    hdmi_sink_view v;
    // reg() does not apply the clock fault, so it has to be taken into account here.
    v.clock = (m.reg(HDMI_CLOCK) & 1) && !m.clock_fault_;
    v.output = m.reg(HDMI_CTRL) & HDMI_CTRL_OUTPUT;
    v.hdmi_mode = m.reg(HDMI_CTRL) & HDMI_CTRL_HDMI_MODE;
    // Muted means the set flag (bit 0) is on, the clear flag (bit 4) is off, and the general
    // control packet is actually being sent.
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
    // Without a transmitted clock-regeneration packet and a software CTS there is no rate to
    // recover; the zero test also guards the division below.
    if (!v.acr_packet || !v.software_cts || v.cts == 0) return 0;
    // For example, f = 148.5 MHz with N = 6144 and CTS = 148500 gives 48000 Hz.
    return f * v.n / (128.0 * v.cts);
}

namespace {

void attach_edid(const std::vector<uint8_t> &e) {
    // Both addresses get the same device object, so a segment number written at 0x30 governs what
    // is then read at 0x50. An empty EDID gives a null pointer, which makes idc_attach remove the
    // device.
    auto d = e.empty() ? nullptr : std::make_shared<i2c_edid_device>(e);
    idc_attach(1, 0x30, false, d);
    idc_attach(1, 0x50, false, d);
}

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", v & 0xff);
    return b;
}

// What the sink sees, one fact a line.
std::string sink_info_text() {
    const hdmi_sink_view v = hdmi_sink_view_now();
    std::string t;
    t += std::string("lines: hot-plug ") + (tx().hotplug_ ? "high" : "low") + ", receiver " +
         (tx().rxsense_ ? "on" : "off") + "\n";
    if (!v.clock || !v.output) {
        t += "signal: none (transmitter clock or output off)\n";
        return t;
    }
    t += std::string("signal: ") + (v.hdmi_mode ? "HDMI" : "DVI") + (v.av_mute ? ", AV muted" : "") +
         (v.test_pattern ? ", test pattern" : "") + "\n";
    const double f = rct_vout_pll_hz(1);
    t += "timing: " + std::to_string(v.pixels) + " x " + std::to_string(v.lines) + ((v.polarity & 4) ? "i" : "p") +
         " (h " + std::to_string(v.h_front) + "/" + std::to_string(v.h_sync) + "/" + std::to_string(v.h_back) +
         ", v " + std::to_string(v.v_front) + "/" + std::to_string(v.v_sync) + "/" + std::to_string(v.v_back) +
         ") at " + std::to_string(f / 1e6) + " MHz\n";
    // In DVI mode the infoframes and audio values are left out even if their registers are set.
    if (v.hdmi_mode) {
        for (uint8_t type : {uint8_t(0x82), uint8_t(0x84), uint8_t(0x81), uint8_t(0x83)}) {
            const hdmi_packet p = hdmi_sink_packet(type);
            if (!p.sent) continue;
            t += "infoframe " + hex2(type) + ": v" + std::to_string(p.version) + " length " + std::to_string(p.length) +
                 (p.checksum_ok ? "" : " BAD CHECKSUM") + ":";
            // Starts at 1 to skip the checksum byte, and stops at the end of the body if the
            // length claims more.
            for (unsigned i = 1; i <= p.length && i < p.body.size(); i++) t += " " + hex2(p.body[i]);
            t += "\n";
        }
        t += "audio: N " + std::to_string(v.n) + " CTS " + std::to_string(v.cts) + ", fs " +
             std::to_string(hdmi_sink_audio_rate(f)) + " Hz\n";
    }
    return t;
}

// Returns an empty string on success and the error text otherwise; only "info" writes to out.
std::string hdmi_action(const std::vector<std::string> &w, std::string &out) {
    if (w.empty()) return "usage: hdmi plug [EDID.bin] | unplug | rxsense on|off | info";
    if (w[0] == "plug") {
        std::vector<uint8_t> e;
        if (w.size() > 1) {
            std::ifstream in(w[1], std::ios::binary);
            if (!in) return "hdmi plug: cannot read " + w[1];
            e.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // This check comes before anything is attached, so a rejected file leaves the current
            // sink as it was.
            if (e.empty() || e.size() % 128 || e.size() > 512)
                return "hdmi plug: an E-EDID is one to four 128-byte blocks";
        } else {
            e = edidw::build(edidw::hdmi_1080p_sink());
        }
        // The EDID goes on the bus before hot-plug rises, so it can be read as soon as the line is
        // high.
        attach_edid(e);
        tx().hotplug_ = tx().rxsense_ = true;
        return "";
    }
    if (w[0] == "unplug") {
        tx().hotplug_ = tx().rxsense_ = false;
        attach_edid({});
        return "";
    }
    if (w[0] == "rxsense" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        // Changes the receiver alone: hot-plug and the EDID stay, as with a sink that is plugged
        // in but switched off.
        tx().rxsense_ = w[1] == "on";
        return "";
    }
    if (w[0] == "info") {
        out += sink_info_text();
        return "";
    }
    return "usage: hdmi plug [EDID.bin] | unplug | rxsense on|off | info";
}

}  // namespace

std::string hdmi_sink_info() { return sink_info_text(); }

void hdmi_tx_board_init(const board_config &) {
    tx().reset();
    bus_map(HDMI_BASE, HDMI_WINDOW, &tx());
    action_register("hdmi", "hdmi plug [EDID.bin] | unplug | rxsense on|off | info",
                    "the virtual HDMI sink: plug one in (a 1080p HDMI 1.4 sink by default, or the E-EDID "
                    "of a file), pull it, switch its receiver, or show what it sees",
                    hdmi_action);
}

void hdmi_tx_board_reset() { tx().reset(); }

void hdmi_tx_board_shutdown() {
    action_unregister("hdmi");
    bus_unmap(&tx());
    tx().reset();
}

}  // namespace soc
