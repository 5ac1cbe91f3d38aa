// An in-process channel pair for the agent tests: what the firmware writes lands in `to_host`,
// what the test (playing the host) puts into `to_fw` is what the firmware reads. The host side
// frames and unframes with plain code of its own.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "agent/link.h"
#include "agent/msg.h"
#include "dev_fixture.h"

namespace looptest {

struct pair {
    std::deque<UW> to_host;
    std::deque<UW> to_fw;
};
inline pair &chan() {
    static pair p;
    return p;
}
inline UW lb_status() { return chan().to_fw.empty() ? 0 : LINK_ST_RX; }
inline UW lb_read() {
    if (chan().to_fw.empty())
        return 0;
    UW w = chan().to_fw.front();
    chan().to_fw.pop_front();
    return w;
}
inline void lb_write(UW w) { chan().to_host.push_back(w); }
inline UW lb_zero() { return 0; }
inline const link_channel loopback = {lb_status, lb_read, lb_write, lb_zero, lb_zero};

inline UW le(const UB *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UW>(p[3]) << 24); }

// The host's framing: "DEP_HEAD", length, checksums, payload padded to words, "END_DATA".
inline std::vector<UW> frame(const std::vector<UB> &payload, bool bad_header = false) {
    std::vector<UB> b = {'D', 'E', 'P', '_', 'H', 'E', 'A', 'D'};
    UB n_hi = static_cast<UB>(payload.size() >> 8), n_lo = static_cast<UB>(payload.size());
    UB sum = 0;
    for (UB c : payload)
        sum = static_cast<UB>(sum + c);
    b.insert(b.end(), {n_hi, n_lo, sum, static_cast<UB>(n_hi + n_lo + sum + (bad_header ? 1 : 0))});
    b.insert(b.end(), payload.begin(), payload.end());
    while (b.size() % 4)
        b.push_back(0);
    for (char c : std::string("END_DATA"))
        b.push_back(static_cast<UB>(c));
    std::vector<UW> w;
    for (size_t i = 0; i < b.size(); i += 4)
        w.push_back(le(&b[i]));
    return w;
}

inline std::vector<UB> packet(UB type, UB seq, UW w1, UW w2, const std::vector<UB> &data = {}) {
    std::vector<UB> p = {type, seq, 0, 0};
    for (UW w : {w1, w2})
        for (int i = 0; i < 4; i++)
            p.push_back(static_cast<UB>(w >> (8 * i)));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

inline void host_send(const std::vector<UB> &payload, bool bad_header = false) {
    for (UW w : frame(payload, bad_header))
        chan().to_fw.push_back(w);
}

// Takes the next whole frame the firmware wrote; false when none is complete.
inline bool host_take(std::vector<UB> &payload) {
    auto &q = chan().to_host;
    while (q.size() >= 5) {
        if (q[0] != 0x5f504544u || q[1] != 0x44414548u) {   // "DEP_" "HEAD"
            q.pop_front();
            continue;
        }
        UW hdr = q[2];
        UW n = ((hdr & 0xff) << 8) | ((hdr >> 8) & 0xff);
        UW words = 3 + (n + 3) / 4 + 2;
        if (q.size() < words)
            return false;
        std::vector<UB> b;
        for (UW i = 3; i < 3 + (n + 3) / 4; i++)
            for (int k = 0; k < 4; k++)
                b.push_back(static_cast<UB>(q[i] >> (8 * k)));
        b.resize(n);
        q.erase(q.begin(), q.begin() + words);
        payload = b;
        return true;
    }
    return false;
}

// Takes the next whole data packet the firmware wrote and acknowledges it, passing over the
// other packets; false when none is complete.
inline bool host_take_data(std::vector<UB> &payload) {
    while (host_take(payload)) {
        if (payload[0] != LINK_DATA)
            continue;
        host_send(packet(LINK_ACK, payload[1], 0, 0));
        return true;
    }
    return false;
}

// The firmware's link bound to a fresh channel pair for the test.
class Loop : public devtest::Dev {
protected:
    void SetUp() override {
        devtest::Dev::SetUp();
        chan() = pair{};
        link_channel_bind(&loopback);
    }
    void TearDown() override {
        link_channel_bind(nullptr);
        devtest::Dev::TearDown();
    }
};

}  // namespace looptest
