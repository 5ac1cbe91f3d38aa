// The DSP model alone as the driver drives it: the init data and the command area written into
// DRAM, the engine started through its control register, the answers read back from the message
// ring, the VDSP info record and the interrupt lines.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "board_fixture.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "ucode_place.h"
#include "zq4/dsp_ucode.h"

namespace dsp_model_fixture {

constexpr uint32_t CMD = 0xc4000000u, MSG = 0xc4001000u, INFO = 0xc4002000u, DEF = 0xc4003000u;
// The microcode as the loader leaves it.
constexpr uint32_t CODE = 0xc7e00000u, ME = CODE + 0x400000u, DEFBIN = CODE + 0x4a0000u;

inline uint8_t *at(uint32_t a) { return reinterpret_cast<uint8_t *>(uintptr_t(a)); }
inline uint32_t rd(uint32_t a) { return dsp_rd32(at(a)); }
inline void wr(uint32_t a, uint32_t v) { dsp_wr32(at(a), v); }

class DspModel : public board_test {
protected:
    // Init data for `mode` with a default list of `defaults` (none: size 0), then the engines.
    void boot(uint32_t mode, std::initializer_list<uint32_t> defaults = {}) {
        if (!ucode_placed_) load_ucode(~0u, ~0u, true);
        std::memset(at(CMD), 0, 0x5000);
        const uint32_t init = DSP_INIT_DATA_ADDR;
        std::memset(at(init), 0, DSP_INIT_DATA_SIZE);
        wr(init + DSP_INIT_OPERATION_MODE, mode);
        wr(init + DSP_INIT_DEFAULT_BINARY_DATA_PTR, dsp_addr(DEFBIN));
        soc::bus_write(DSP_ENG_MAIN_CODE_ADDR, dsp_addr(CODE), 4, nullptr);
        soc::bus_write(DSP_ENG_ME_CODE_ADDR, dsp_addr(ME), 4, nullptr);
        wr(init + DSP_INIT_CMD_DATA_PTR, dsp_addr(CMD));
        wr(init + DSP_INIT_RESULT_QUEUE_PTR, dsp_addr(MSG));
        wr(init + DSP_INIT_VDSP_INFO_PTR, dsp_addr(INFO));
        wr(init + DSP_INIT_DEFAULT_CONFIG_PTR, dsp_addr(DEF));
        wr(init + DSP_INIT_DEFAULT_CONFIG_SIZE, defaults.size() ? DSP_DEF_CMD_LIST_SIZE : 0);
        uint32_t i = 0;
        for (uint32_t code : defaults) wr(DEF + DSP_DEF_CMD_LIST_CMDS + DSP_CMD_SIZE * i++, code);
        wr(DEF + DSP_DEF_CMD_LIST_COUNT, i);
        soc::bus_write(DSP_ENG_MAIN_CTRL, DSP_ENG_START, 4, nullptr);
        soc::bus_write(DSP_ENG_ME_CTRL, DSP_ENG_START, 4, nullptr);
    }
    // The synthetic images loaded up to these ends, the default binary data when `defbin`.
    void load_ucode(uint32_t main_end, uint32_t me_end, bool defbin) {
        ucode_placed_ = true;
        std::memset(at(CODE), 0, 0x500000);   // nothing of an earlier test's code
        ASSERT_EQ(mkucode::make_images(mkucode::spec{}, &img_), "");
        mkucode::bytes main = img_.main, me = img_.me;
        main.resize(std::min<size_t>(main.size(), main_end));
        me.resize(std::min<size_t>(me.size(), me_end));
        mkucode::place_bytes(main, CODE);
        mkucode::place_bytes(me, ME);
        if (defbin) mkucode::place_bytes(img_.defbin, DEFBIN);
    }
    mkucode::images img_;
    bool ucode_placed_ = false;
    // Offers a batch the way the driver finalises: commands, count, then seq + 1.
    void offer(std::initializer_list<uint32_t> codes) {
        uint32_t i = 0;
        for (uint32_t code : codes) wr(CMD + DSP_CMD_AREA_CMDS + DSP_CMD_SIZE * i++, code);
        wr(CMD + DSP_CMD_AREA_NUM_CMDS, i);
        wr(CMD + DSP_CMD_AREA_SEQ, rd(CMD + DSP_CMD_AREA_SEQ) + 1);
    }
    // One command with its fields as a batch, then a frame for it to take effect.
    void command(uint32_t code, std::initializer_list<std::pair<const dsp_field *, uint32_t>> fields) {
        offer({code});
        uint8_t c[DSP_CMD_SIZE] = {};
        for (const auto &[f, v] : fields) dsp_field_put(c, *f, v);
        for (uint32_t w = 1; w < DSP_CMD_SIZE / 4; w++)
            wr(CMD + DSP_CMD_AREA_CMDS + 4 * w, uint32_t(c[4 * w] | c[4 * w + 1] << 8 | c[4 * w + 2] << 16 | c[4 * w + 3] << 24));
        soc::advance(34 * soc::ms);
    }
    uint32_t slot(uint32_t n, uint32_t off) { return rd(MSG + n * DSP_MSG_SLOT_SIZE + off); }
    uint32_t info(uint32_t off) { return rd(INFO + off); }
    static std::vector<uint32_t> codes() {
        std::vector<uint32_t> v;
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) v.push_back(t.code);
        return v;
    }
};

}  // namespace dsp_model_fixture
