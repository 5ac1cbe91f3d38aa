// The audio tests' board: the core fixture's kernel and board with the system pools including
// the audio heap, the interrupt controller, the hardware-abstraction image, GPIO, DMA and IDC as
// the start-up brings them up, then the audio phases; helpers for WAV files and the judges (sox).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/heap.h"
#include "peripheral/dma.h"
#include "peripheral/peripheral.h"
#include "soc/audio.h"
#include "testsupport/temp_dir.h"

#include "audio/aenc.h"
#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_init.h"
#include "audio/aucodec.h"

namespace audiotest {

inline mem_map_t audio_map() {
    mem_map_t m = coretest::test_map();
    m.audio = {m.audio.start, m.audio.start + 0x127fffu, 0x128000u};   // up to the OSD region
    return m;
}

// The board and the drivers as the start-up brings them up, then the audio phases: up to the
// infrastructure stage with `infra`, up to the encoder with `enc` too. False, with the failure
// reported, when one of them did not come up.
inline bool board_up(bool infra = true, bool enc = false) {
    bool up = false;
    [&] {
        mem_map_t m = audio_map();
        ASSERT_EQ(mpl_create_system_pools(&m), 0);
        periphtest::board_init();
        ASSERT_EQ(dma_init(), 0);
        ASSERT_EQ(idc_init(), 0);
        ASSERT_EQ(audio_init(), 0);
        if (infra) {
            audio_infra_init();
            ASSERT_EQ(aini_chksta_infra_init_done(5000), 0);
        }
        if (enc) {
            audio_enc_init();
            ASSERT_EQ(aini_chksta_enc_init_done(5000), 0);
        }
        up = true;
    }();
    return up;
}

// Runs a shell command, returns its standard output (and the exit status in *rc).
inline std::string sh(const std::string &cmd, int *rc = nullptr) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (rc) *rc = st;
    return out;
}

// 16-bit PCM WAV.
inline void write_wav(const std::string &path, unsigned rate, unsigned ch, const std::vector<int16_t> &s) {
    std::ofstream f(path, std::ios::binary);
    auto w32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto w16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t data = uint32_t(s.size() * 2);
    f.write("RIFF", 4);
    w32(36 + data);
    f.write("WAVEfmt ", 8);
    w32(16);
    w16(1);
    w16(uint16_t(ch));
    w32(rate);
    w32(rate * ch * 2);
    w16(uint16_t(ch * 2));
    w16(16);
    f.write("data", 4);
    w32(data);
    f.write(reinterpret_cast<const char *>(s.data()), std::streamsize(data));
}

struct wav {
    unsigned rate = 0, channels = 0;
    std::vector<int16_t> s;
};

inline wav read_wav16(const std::string &path) {
    wav w;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 44) return w;
    auto u16 = [&](size_t o) { return uint32_t(uint8_t(d[o]) | uint8_t(d[o + 1]) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    size_t at = 12;
    while (at + 8 <= d.size()) {
        const uint32_t len = u32(at + 4);
        if (!std::memcmp(&d[at], "fmt ", 4)) {
            w.channels = u16(at + 10);
            w.rate = u32(at + 12);
        } else if (!std::memcmp(&d[at], "data", 4)) {
            const size_t n = std::min<size_t>(len, d.size() - at - 8) / 2;
            w.s.resize(n);
            std::memcpy(w.s.data(), &d[at + 8], n * 2);
            break;
        }
        at += 8 + len + (len & 1);
    }
    return w;
}

// A value from sox's "stat" report ("RMS     amplitude:" etc.), NAN when missing.
inline double sox_stat(const std::string &file, const std::string &key, const std::string &opts = "") {
    const std::string out = sh("sox " + file + " -n " + opts + " stat");
    const size_t at = out.find(key);
    if (at == std::string::npos) return NAN;
    const size_t colon = out.find(':', at);
    return std::strtod(out.c_str() + colon + 1, nullptr);
}

// Peak-to-peak-free level of a 16-bit plane, in dBFS of RMS.
inline double rms_db(const std::vector<int16_t> &s, unsigned ch, unsigned c, size_t from, size_t to) {
    double acc = 0;
    size_t n = 0;
    for (size_t i = from; i < to && i * ch + c < s.size(); i++, n++) acc += double(s[i * ch + c]) * s[i * ch + c];
    return n ? 10 * std::log10(acc / n / (32768.0 * 32768.0)) : -200;
}

class Audio : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"audio_test_"};

    std::string path(const std::string &name) { return tmp.path() + "/" + name; }

    // The board and the drivers as the start-up brings them up, then the audio phases up to the
    // infrastructure stage; then body. Runs `ms` of virtual time.
    void run_audio(std::function<void()> body, uint64_t ms = 20000, bool infra = true) {
        start(
            [body, infra] {
                if (board_up(infra)) body();
            },
            10, false);
        run_ms(ms);
    }
};

// A consumer of the input's frames (what an encoder's input node is): a unit of `blocks` blocks
// of `samples` samples per channel, its input port on the input's output list.
struct consumer {
    au_node node{};
    au_buf_unit *unit = nullptr;
    void attach(UW blocks, UW samples, UW rate = 48000) {
        unit = abu_create(blocks, samples * 2 * 4);
        ASSERT_NE(unit, nullptr);
        unit->samples = samples;
        unit->channels = 2;
        unit->sample_rate = rate;
        au_node_init(&node, 1, unit, au_port_alloc(), nullptr, 0, 0, 2, 0);
        au_link_attach_reader(ain_output_link(), &node);
        au_port_set_state(node.in_port, AU_PORT_ENABLED);
    }
};

}  // namespace audiotest
