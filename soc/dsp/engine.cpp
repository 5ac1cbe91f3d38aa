// The DSP engines as the driver sees them: control words start, stop and resume them; a start
// boots the microcode, which reads the init data, runs the default list and reports its mode in
// message slot 0; from then on it runs one frame per period: take the offered batch, write a
// message, update the VDSP info record and raise the VDSP line, with the VIN lines around it in
// ENCODE and the VOUT lines at the display rate. A boot or switch into a mode whose microcode is
// not loaded reports the boot error in slot 0 and stops the frames.
#include "soc/dsp_model.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/vic.h"
#include "codec_internal.h"
#include "eis_window.h"
#include "idsp_internal.h"
#include "ucode_check.h"
#include "ucode_cmds.h"
#include "vout_internal.h"
#include "vin_internal.h"
#include "preview_pic.h"
#include "warp_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc {
namespace {

using namespace soc::dspm;

uint8_t *at(uint32_t arm) { return reinterpret_cast<uint8_t *>(uintptr_t(arm)); }
uint32_t rd(uint32_t arm) { return dsp_rd32(at(arm)); }
void wr(uint32_t arm, uint32_t v) { dsp_wr32(at(arm), v); }

struct init_view {
    uint32_t mode = 0, cmd = 0, msg = 0, info = 0, def = 0, def_size = 0, def_bin = 0;
};

class dsp_model final : public device {
public:
    const char *name() const override { return "dsp"; }

    // The trace of a camera's start (its boot, the settling auto exposure and then a command or
    // two each frame) comes to tens of thousands of commands: room for them at once (2 MB, one
    // block of host memory) rather than a copy at every doubling, each into pages not yet touched.
    dsp_model() { trace_.reserve(trace_room); }

    void reset() {
        halt();
        st_ = dsp_model_status{};
        ctrl_[0] = ctrl_[1] = ctrl_[2] = DSP_ENG_STOP;
        iv_ = init_view{};
        slot0_pending_ = fresh_ = false;
        refused_seq_ = UINT32_MAX;
        reported_seq_ = 0;
        faults_ = dsp_faults{};
        trace_.clear();
        errors_.clear();
        display_hz_ = 60;
        vin_rate_ = {30, 1};
        codec_reset();
        vout_reset();
    }

    uint32_t read(uint32_t off, unsigned width) override {
        const uint32_t a = DSP_ENG_ME_CTRL + off;
        if (int e = engine_of(a); e >= 0) return ctrl_[e];
        if (a == DSP_ENG_MAIN_CODE_ADDR) return st_.code_addr[0];
        if (a == DSP_ENG_ME_CODE_ADDR) return st_.code_addr[1];
        if (a == DSP_ENG_MAIN_RESET || a == DSP_ENG_ME_RESET) return 0;
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        const uint32_t a = DSP_ENG_ME_CTRL + off;
        if (int e = engine_of(a); e >= 0) return control(e, v);
        if (a == DSP_ENG_MAIN_CODE_ADDR) { st_.code_addr[0] = v; return; }
        if (a == DSP_ENG_ME_CODE_ADDR) { st_.code_addr[1] = v; return; }
        if (a == DSP_ENG_MAIN_RESET || a == DSP_ENG_ME_RESET) {
            if (v & 1) halt();
            return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

    static constexpr size_t trace_room = (size_t(2) << 20) / sizeof(dsp_trace_entry);
    dsp_faults faults_;
    std::vector<dsp_trace_entry> trace_;
    std::vector<std::string> errors_;
    dsp_model_status st_;
    uint32_t display_hz_ = 60;
    vin_rate vin_rate_{30, 1};   // the VIN frame rate the commands set (VDSP pace in ENCODE)

    void error(const std::string &what) {
        std::fprintf(stderr, "zq4 dsp model: %s\n", what.c_str());
        errors_.push_back(what);
    }

private:
    static int engine_of(uint32_t a) {
        if (a == DSP_ENG_MAIN_CTRL) return 0;
        if (a == DSP_ENG_ME_CTRL) return 1;
        if (a == DSP_ENG_THIRD_CTRL) return 2;
        return -1;
    }

    void control(int e, uint32_t v) {
        const uint32_t old = ctrl_[e];
        ctrl_[e] = v;
        if (e != 0) return;   // the main engine runs the frame loop; the others follow it
        if (v == DSP_ENG_START && old != DSP_ENG_START) {
            // A (re)start boots the microcode afresh.
            halt();
            ctrl_[0] = v;
            boot_ev_ = post_after(faults_.boot_time, [this] { boot(); });
        } else if (v == DSP_ENG_STOP) {
            cancel(frame_ev_);
            cancel(vout_ev_);
            frame_ev_ = vout_ev_ = 0;
        } else if (v == DSP_ENG_RESUME && old == DSP_ENG_STOP && st_.running) {
            schedule_frame();
            schedule_vout();
        }
    }

    void halt() {
        cancel(boot_ev_);
        cancel(frame_ev_);
        cancel(vout_ev_);
        cancel(vdsp_ev_);
        cancel(step_ev_);
        boot_ev_ = frame_ev_ = vout_ev_ = vdsp_ev_ = step_ev_ = 0;
        st_.running = false;
        st_.mode = DSP_OP_RESET;
    }

    // The init data as published; false (with a model error) when its records lie outside DRAM.
    bool read_init() {
        cache_device_reads(DSP_INIT_DATA_ADDR, DSP_INIT_DATA_SIZE);
        init_view v;
        v.mode = rd(DSP_INIT_DATA_ADDR + DSP_INIT_OPERATION_MODE);
        v.cmd = dsp_arm_addr(rd(DSP_INIT_DATA_ADDR + DSP_INIT_CMD_DATA_PTR));
        v.msg = dsp_arm_addr(rd(DSP_INIT_DATA_ADDR + DSP_INIT_RESULT_QUEUE_PTR));
        v.info = dsp_arm_addr(rd(DSP_INIT_DATA_ADDR + DSP_INIT_VDSP_INFO_PTR));
        v.def = dsp_arm_addr(rd(DSP_INIT_DATA_ADDR + DSP_INIT_DEFAULT_CONFIG_PTR));
        v.def_size = rd(DSP_INIT_DATA_ADDR + DSP_INIT_DEFAULT_CONFIG_SIZE);
        v.def_bin = rd(DSP_INIT_DATA_ADDR + DSP_INIT_DEFAULT_BINARY_DATA_PTR);
        if (v.mode > DSP_OP_VOUT_ONLY) {
            error("init data: operation mode " + std::to_string(v.mode));
            return false;
        }
        if (!in_dram(v.cmd, DSP_CMD_AREA_SIZE) || !in_dram(v.msg, DSP_MSG_RING_SIZE) ||
            !in_dram(v.info, DSP_VDSP_INFO_SIZE) || (v.def_size && !in_dram(v.def, DSP_DEF_CMD_LIST_SIZE))) {
            error("init data: a record lies outside DRAM");
            return false;
        }
        iv_ = v;
        return true;
    }

    void boot() {
        boot_ev_ = 0;
        if (!read_init() || !ucode_ready()) return;
        reported_seq_ = 0;
        vout_reset();   // a boot starts the outputs afresh; a mode change keeps them
        enter_mode();
        st_.running = true;
        schedule_vout();
        // The first VDSP follows the boot message at once.
        schedule_frame();
        finish_frame(false);
    }

    // The microcode the new mode runs must be in DRAM, else the boot error goes into slot 0 (the
    // mode word stays as it was) and the frames stop.
    bool ucode_ready() {
        const std::string why = ucode_missing(iv_.mode, st_.code_addr[0], st_.code_addr[1], iv_.def_bin);
        if (why.empty()) return true;
        error("mode " + std::to_string(iv_.mode) + " refused: " + why);
        cancel(frame_ev_);
        cancel(step_ev_);
        frame_ev_ = step_ev_ = 0;
        st_.running = false;
        slot0_pending_ = false;
        write_msg(0, 0, DSP_BOOT_ERR_UCODE);
        return false;
    }

    // A boot or RESET_OPERATION: the mode of the init data, its default list when it has one,
    // and the first message in slot 0 with the error word.
    void enter_mode() {
        st_.mode = iv_.mode;
        codec_reset();
        if (iv_.def_size) {
            cache_device_reads(iv_.def, DSP_DEF_CMD_LIST_SIZE);
            const uint32_t n = rd(iv_.def + DSP_DEF_CMD_LIST_COUNT);
            if (n > DSP_CMD_AREA_MAX)
                error("default list of " + std::to_string(n) + " commands refused (at most 31)");
            else
                run_cmds(iv_.def + DSP_DEF_CMD_LIST_CMDS, n, true);
        }
        st_.last_seq = 0;
        refused_seq_ = UINT32_MAX;
        st_.msg_index = 0;
        slot0_pending_ = true;
        write_msg(0, 0, faults_.switch_error);
    }

    // The frame interval; an early-VDSP fault shortens every interval by its shift.
    uint32_t period_ns() const {
        // In ENCODE a streaming sensor paces the input; else the VIN frame rate does.
        const uint64_t sensor = st_.mode == DSP_OP_ENCODE ? vin_sensor_period_ns() : 0;
        const uint64_t frame = sensor                     ? sensor
                               : st_.mode == DSP_OP_ENCODE ? uint64_t(sec) * vin_rate_.den / vin_rate_.num
                                                           : sec / (display_hz_ ? display_hz_ : 1);
        const uint64_t timer = codec_frame_period_ns(st_.mode);   // timer mode: the timer's pace
        const int64_t p = int64_t(timer ? timer : frame) + (faults_.vdsp_shift_ns < 0 ? faults_.vdsp_shift_ns : 0);
        return uint32_t(p > int64_t(ms) ? p : int64_t(ms));
    }

    void schedule_frame() {
        cancel(frame_ev_);
        frame_ev_ = post_after(period_ns(), [this] { frame(); });
    }

    sim_time board_vout_period() const { return sec / (display_hz_ ? display_hz_ : 1); }

    // Both outputs start afresh one board period from now.
    void schedule_vout() {
        vout_due_[0] = vout_due_[1] = now() + board_vout_period();
        arm_vout();
    }

    void arm_vout() {
        cancel(vout_ev_);
        vout_ev_ = post_at(std::min(vout_due_[0], vout_due_[1]), [this] { vout(); });
    }

    // The frame starts due now, vout 1's line before vout 0's; each output's next one follows
    // from its own timing (the board's rate until it has one).
    void vout() {
        vout_ev_ = 0;
        st_.vout_frames++;
        const sim_time t = now();
        static constexpr uint32_t lines[DSP_VOUTS] = {DSP_VOUT0_IRQ_LINE, DSP_VOUT1_IRQ_LINE};
        for (uint32_t id : {1u, 0u}) {
            if (vout_due_[id] > t) continue;
            vout_due_[id] = t + vout_frame(id, board_vout_period(), faults_.vout_clock_ppm[id]);
            if (!faults_.vout_irq_lost[id]) vic_pulse(lines[id]);
        }
        arm_vout();
    }

    // A frame: in ENCODE with the input on, the VIN start line, then (a moment later, so that the
    // driver takes the lines in this order) the batch, the message, the VDSP and the VIN end line.
    void frame() {
        frame_ev_ = 0;
        st_.frames++;
        warp_frame(st_.frames);
        schedule_frame();
        const bool vin = st_.mode == DSP_OP_ENCODE && dsp_vin_enabled();
        if (!vin) return process(false);
        vic_pulse(DSP_VIN_START_IRQ_LINE);
        cancel(step_ev_);
        step_ev_ = post_after(1 * us, [this] { process(true); });
    }

    void process(bool vin) {
        step_ev_ = 0;
        const uint32_t taken = take_batch();
        if (!st_.running) return;   // a switch the microcode refused
        const bool captured = vin && vin_capture();
        if (captured) stats_frame(dsp_vin_frames() - 1);
        if (captured) dis_frame(dsp_vin_frames() - 1);
        codec_frame(st_.mode);
        if (captured) preview_pic_frame(st_.mode);
        if (fresh_)
            fresh_ = false;   // a switch in this batch already wrote slot 0
        else if (!slot0_pending_ || !retry_slot0()) {
            st_.msg_index++;
            write_msg(st_.msg_index % DSP_MSG_SLOTS, taken, st_.msg_index);
        }
        finish_frame(captured);
        if (vin) step_ev_ = post_after(1 * us, [this] {
            step_ev_ = 0;
            vic_pulse(DSP_VIN_END_IRQ_LINE);
        });
    }

    // Until the driver stops clearing the ring (it does so on every VDSP while a switch is
    // pending) the first message stays in slot 0; true when it was written again.
    bool retry_slot0() {
        if (rd(iv_.msg + DSP_MSG_OP_MODE) != DSP_OP_RESET && !faults_.switch_error) {
            slot0_pending_ = false;
            return false;
        }
        write_msg(0, 0, faults_.switch_error);
        return true;
    }

    // The batch on offer, executed when its seq is new; the number of commands taken.
    uint32_t take_batch() {
        const uint32_t seq = rd(iv_.cmd + DSP_CMD_AREA_SEQ);
        // The driver offering the last-taken seq (0 after a switch) ends the switch batch's watch.
        if (seq == st_.last_seq) reported_seq_ = seq;
        if (!is_new(seq) || seq == refused_seq_ || faults_.stop_consuming) return 0;
        const uint32_t n = rd(iv_.cmd + DSP_CMD_AREA_NUM_CMDS);
        if (n > DSP_CMD_AREA_MAX) {
            // Refused once: the batch stays on offer, untaken, until the driver offers another.
            refused_seq_ = seq;
            error("batch seq " + std::to_string(seq) + " of " + std::to_string(n) +
                  " commands refused (at most 31)");
            return 0;
        }
        cache_device_reads(iv_.cmd, DSP_CMD_AREA_CMDS + n * DSP_CMD_SIZE);
        st_.last_seq = reported_seq_ = seq;
        echo_ = n ? rd(iv_.cmd + DSP_CMD_AREA_CMDS + (n - 1) * DSP_CMD_SIZE) : 0;
        if (run_cmds(iv_.cmd + DSP_CMD_AREA_CMDS, n, false)) {
            // RESET_OPERATION: the new mode from the re-read init data.
            if (read_init() && ucode_ready()) {
                enter_mode();
                fresh_ = true;
            }
        }
        return n;
    }

    // A batch not taken yet. After RESET_OPERATION the last-taken seq restarts at 0 while the
    // switch batch's own seq is still reported until the driver offers seq 0: that batch is not
    // new, and the driver sees it taken.
    uint32_t walking_ = 0;   // the batch being run
    bool is_new(uint32_t seq) const { return seq != st_.last_seq && seq != reported_seq_; }

    // Runs n commands; true when one of them was RESET_OPERATION.
    bool run_cmds(uint32_t cmds, uint32_t n, bool from_default) {
        bool reset_op = false;
        for (uint32_t i = 0; i < n; i++) reset_op |= run_one(cmds + i * DSP_CMD_SIZE, from_default, false);
        return reset_op;
    }

    // One command; a batch hand-over runs the batch's commands after it (a batch inside a batch
    // is refused). True for RESET_OPERATION.
    bool run_one(uint32_t c, bool from_default, bool in_batch) {
        const uint32_t w0 = rd(c);
        dsp_trace_entry t;
        t.frame = st_.frames;
        t.at = now();
        t.mode = st_.mode;
        t.code = w0 & DSP_CMD_CODE_MASK;
        t.chan = w0 >> DSP_CMD_CHAN_SHIFT & DSP_CMD_CHAN_MASK;
        t.stream = w0 >> DSP_CMD_STREAM_SHIFT & DSP_CMD_STREAM_MASK;
        t.from_default = from_default;
        for (uint32_t w = 0; w < t.words.size(); w++) t.words[w] = rd(c + 4 * (w + 1));
        if (!ucode_cmd_find(t.code)) {
            char b[64];
            std::snprintf(b, sizeof b, "unknown command code 0x%" PRIx32, t.code);
            error(b);
            return false;
        }
        trace_.push_back(t);
        codec_command(st_.mode, t.code, c, t.stream);
        idsp_exec(t.code, at(c), st_.mode);
        vin_command(t.code, at(c));
        preview_pic_command(t.code, at(c));
        if (t.code == dsp_wire::dis_setup::code) dis_setup(at(c));
        namespace PB = dsp_wire::process_idsp_batch_cmd;
        const uint32_t batch = t.code == PB::code ? dsp_field_get(at(c), PB::idsp_cmd_buf_addr) : 0;
        if (batch) {
            // A group its writer closed ends with a hand-over of its own address: that is its end.
            if (in_batch && dsp_arm_addr(batch) == walking_) return false;
            if (in_batch) {
                error("a batch hand-over inside a batch");
                return false;
            }
            walking_ = dsp_arm_addr(batch);
            const std::string why = idsp_walk_batch(walking_, dsp_field_get(at(c), PB::cmd_buf_size),
                                                    [&](uint32_t cmd) { run_one(cmd, from_default, true); });
            walking_ = 0;
            if (!why.empty()) error(why);
        }
        return t.code == dsp_wire::reset_operation::code && !from_default && !in_batch;
    }

    void write_msg(uint32_t slot, uint32_t taken, uint32_t timecode) {
        const uint32_t m = iv_.msg + slot * DSP_MSG_SLOT_SIZE;
        std::memset(at(m), 0, DSP_MSG_SLOT_SIZE);
        wr(m + DSP_MSG_OP_MODE, st_.mode);
        wr(m + DSP_MSG_TIMECODE, timecode);
        wr(m + DSP_MSG_CMD_ECHO, taken ? echo_ : 0);
        wr(m + DSP_MSG_NUM_CMDS, taken);
        codec_fill_msg(st_.mode, at(m));
        preview_pic_fill_msg(st_.mode, at(m));
        // The statistics FIFO words belong to the encode message; the decode message has its
        // clock and latest PTS where they would go.
        if (st_.mode == DSP_OP_ENCODE) stats_msg(at(m)), dis_msg(at(m));
        // Idle status: STOP_V_ENC / ENC_IDLE_STATE / normal capture; DEC_IDLE_STATE.
        cache_device_writes(m, DSP_MSG_SLOT_SIZE);
    }

    // The VDSP info record and the VDSP line (late, early or never, as the faults say).
    void finish_frame(bool captured) {
        const uint32_t seq = rd(iv_.cmd + DSP_CMD_AREA_SEQ);
        wr(iv_.info + DSP_VDSP_INFO_RX, is_new(seq) ? 0 : 1);
        wr(iv_.info + DSP_VDSP_INFO_TX, 1);
        wr(iv_.info + DSP_VDSP_INFO_HT, captured ? DSP_VDSP_INFO_HT_VCAP : 0);
        // Never above the area's seq: the driver reads a smaller area seq as a lost VDSP.
        wr(iv_.info + DSP_VDSP_INFO_SEQ, reported_seq_ <= seq ? reported_seq_ : seq);
        cache_device_writes(iv_.info, DSP_VDSP_INFO_SIZE);
        if (faults_.vdsp_lost) return;
        if (faults_.vdsp_shift_ns > 0) {
            cancel(vdsp_ev_);
            vdsp_ev_ = post_after(sim_time(faults_.vdsp_shift_ns), [this] { raise_vdsp(); });
            return;
        }
        raise_vdsp();
    }

    void raise_vdsp() {
        vdsp_ev_ = 0;
        st_.vdsp_raised++;
        vic_pulse(DSP_VDSP_IRQ_LINE);
    }

    uint32_t ctrl_[3] = {DSP_ENG_STOP, DSP_ENG_STOP, DSP_ENG_STOP};
    init_view iv_;
    bool slot0_pending_ = false;
    bool fresh_ = false;
    uint32_t echo_ = 0;
    uint32_t refused_seq_ = UINT32_MAX;
    uint32_t reported_seq_ = 0;
    event_id boot_ev_ = 0, frame_ev_ = 0, vout_ev_ = 0, vdsp_ev_ = 0, step_ev_ = 0;
    sim_time vout_due_[DSP_VOUTS] = {};
};

dsp_model &model() {
    static dsp_model m;
    return m;
}

// The semaphore banks: the driver writes them at halt and suspend; they keep what is written.
class dsp_semaphores final : public device {
public:
    const char *name() const override { return "dsp-sem"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (off % 4 == 0 && off / 4 < 2 * DSP_SEM_PER_BANK) return w_[off / 4];
        bus_bad_register(*this, off, width, false, 0);
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (off % 4 == 0 && off / 4 < 2 * DSP_SEM_PER_BANK) { w_[off / 4] = v; return; }
        bus_bad_register(*this, off, width, true, v);
    }
    void reset() { std::memset(w_, 0, sizeof w_); }

private:
    uint32_t w_[2 * DSP_SEM_PER_BANK] = {};
};

dsp_semaphores &sems() {
    static dsp_semaphores s;
    return s;
}

}  // namespace

void dspm::codec_error(const std::string &what) { model().error(what); }

dsp_faults &dsp_model_faults() { return model().faults_; }
void dsp_model_set_display_hz(uint32_t hz) { if (hz) model().display_hz_ = hz; }
void dsp_model_set_vin_fps(uint32_t fps) { if (fps) model().vin_rate_ = {fps, 1}; }
void dspm::vin_set_rate(vin_rate r) { if (r.num && r.den) model().vin_rate_ = r; }
dspm::vin_rate dspm::vin_get_rate() { return model().vin_rate_; }
const std::vector<dsp_trace_entry> &dsp_model_trace() { return model().trace_; }
void dsp_model_trace_clear() { model().trace_.clear(); }
const std::vector<std::string> &dsp_model_errors() { return model().errors_; }
void dsp_model_errors_clear() { model().errors_.clear(); }
void dspm::model_error(const std::string &what) { model().error(what); }

dsp_model_status dsp_model_state() {
    dsp_model_status s = model().st_;
    s.prep_writes = vin_prep_writes();
    return s;
}

void dsp_board_init(const board_config &cfg) {
    dsp_board_reset();
    bus_map(DSP_ENG_ME_CTRL, DSP_ENG_MAIN_CODE_ADDR + 4 - DSP_ENG_ME_CTRL, &model());
    bus_map(DSP_SEM_BANK0, 2 * DSP_SEM_PER_BANK * 4, &sems());
    vin_init(cfg);
    vout_actions_register();
    if (cfg.sensor_defects) dsp_vin_set_sensor_defects(cfg.sensor_defects, cfg.sensor_defect_seed);
}

void dsp_board_reset() {
    model().reset();
    idsp_reset();
    stats_reset();
    dis_reset();
    dspm::dec_md5_reset();
    sems().reset();
    vin_reset();
    preview_pic_reset();
}

void dsp_board_shutdown() {
    vout_actions_unregister();
    bus_unmap(&model());
    bus_unmap(&sems());
    vin_shutdown();
    model().reset();
}

}  // namespace soc
