// Fixture of the DSP driver tests: a fresh board and kernel (the system-core fixture), the
// driver log up with its start masks, and the command queues over a command area and a message
// ring in simulated DRAM, as the first boot sets them up.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/print.h"
#include "core_fixture.h"
#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"

namespace dsptest {

// A log line's text: without colour sequences, time stamp and line end.
inline std::string text_of(const std::string &line)
{
    std::string s;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\x1b') {
            while (i < line.size() && line[i] != 'm') i++;
            continue;
        }
        if (line[i] != '\r' && line[i] != '\n') s.push_back(line[i]);
    }
    if (s.size() >= 11 && s[0] == '[' && s[9] == ']' && s[10] == ' ') s.erase(0, 11);
    return s;
}

// The last n lines of the log ring, oldest first, as text_of gives them.
inline std::vector<std::string> tail_lines(int n)
{
    std::vector<UW> out(4 + n);
    const int got = log_get_last_lines(n, out.data());
    std::vector<std::string> v;
    const char *ring = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[0]));
    const UW size = out[3] - out[0];
    for (int i = got - 1; i >= 0; i--) {
        const UW off = out[4 + i] - out[0];
        const UW end = (i == 0 ? out[1] : out[4 + i - 1]) - out[0];
        const UW len = (end + size - off) % size;
        std::string s;
        for (UW k = 0; k < len; k++) s.push_back(ring[(off + k) % size]);
        v.push_back(text_of(s));
    }
    return v;
}

// The last n log lines as one text.
inline std::string log_tail(int n = 64)
{
    std::string t;
    for (const std::string &l : tail_lines(n)) t += l + "\n";
    return t;
}

inline uint32_t addr(const void *p) { return uint32_t(uintptr_t(p)); }

// A command with this code (and a tag word at byte 4 to tell copies apart).
inline dsp_cmd cmd(UW code, UW tag = 0)
{
    dsp_cmd c{};
    dsp_wr32(c.b, code);
    dsp_wr32(c.b + 4, tag);
    return c;
}

struct shared {
    UB *area = nullptr;
    UB *ring = nullptr;
    UB *def = nullptr;
};
inline shared &mem()
{
    static shared s;
    return s;
}

// DRAM from the non-cached heap, 32-byte aligned and zeroed.
inline UB *dram(UW size)
{
    void *p = nullptr, *raw = nullptr;
    EXPECT_EQ(get_mpl_align_buf_heap(&p, &raw, size, 32, 0), 0);
    std::memset(p, 0, size);
    return static_cast<UB *>(p);
}

// The driver log (switched on) and the queues ready, type 0 enabled unless `held`.
inline void queues_up(bool held = false)
{
    log_printf("dsp test");   // brings the print layer up
    ASSERT_EQ(dsp_drvmsg_init(), 0);
    set_dsp_drvmsg_mode(0, 1);
    ASSERT_EQ(dsp_cmd_buf_alloc(), 0);
    mem().area = dram(DSP_CMD_AREA_SIZE);
    mem().ring = dram(DSP_MSG_RING_SIZE);
    mem().def = dram(DSP_DEF_CMD_BUF_SIZE);
    ASSERT_EQ(init_dsp_cmd_msg_param(addr(mem().area), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE, addr(mem().ring)), 0);
    if (!held) dsp_cmd_type_enable(0);
}

inline UW area_num() { return dsp_rd32(mem().area + DSP_CMD_AREA_NUM_CMDS); }
inline UW area_seq() { return dsp_rd32(mem().area + DSP_CMD_AREA_SEQ); }
// Word w of area command i.
inline UW area_word(UW i, UW w = 0) { return dsp_rd32(mem().area + DSP_CMD_AREA_CMDS + i * DSP_CMD_SIZE + 4 * w); }

inline const UB *area_cmd(UW i) { return mem().area + DSP_CMD_AREA_CMDS + i * DSP_CMD_SIZE; }

// A command's expected bytes, written out by hand: offset -> byte, every other byte 0.
using bytes = std::map<unsigned, UB>;

// The bytes of got that differ from want, one line each; "" when none does.
inline std::string diff(const UB *got, const bytes &want)
{
    std::string d;
    for (unsigned i = 0; i < DSP_CMD_SIZE; i++) {
        const auto it = want.find(i);
        const UB w = it == want.end() ? 0 : it->second;
        if (got[i] != w) d += "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " + std::to_string(w) + "\n";
    }
    return d;
}

inline void put32(UB *p, UW v) { dsp_wr32(p, v); }
inline void put16(UB *p, UW v)
{
    p[0] = UB(v);
    p[1] = UB(v >> 8);
}

class Dsp : public coretest::Core {
protected:
    // Runs body as the scenario task to its end.
    void go(std::function<void()> body)
    {
        start(std::move(body));
        for (int i = 0; i < 1000 && !coretest::body_done(); i++) run_ms(10);
    }
};

}  // namespace dsptest
