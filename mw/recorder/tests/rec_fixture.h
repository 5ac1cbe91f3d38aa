// Fixture of the recorder tests: a fresh board and kernel, the message queues and the Message
// Manager, the middleware registry with recording fakes for the managers the recorder calls,
// the IAV objects, the recorder framework registered as the recorder role with the AV recorder
// registered and one pipe created, and the flow control's procedures scripted.
#pragma once

#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "dsp/iavobj.h"
#include "dsp/dsp.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "recorder/av_fctl.h"
#include "recorder/av_recorder.h"
#include "recorder/recorder.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/rec_app.h"

namespace rectest {

using testsupport::mw_call;

inline UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The flow control's procedures with scripted results: each call is logged by name and answers
// the next scripted result for that name (0 when none is left); `delay_ms` makes every call take
// that long.
struct scripted_procs {
    std::vector<std::string> called;
    std::map<std::string, std::deque<int>> results;
    RELTIM delay_ms = 0;

    static scripted_procs &get()
    {
        static scripted_procs s;
        return s;
    }
    void reset() { *this = scripted_procs{}; }
    void script(const std::string &name, int result) { results[name].push_back(result); }
    int call(const char *name)
    {
        called.emplace_back(name);
        if (delay_ms)
            dly_tsk(delay_ms);
        std::deque<int> &q = results[name];
        if (q.empty())
            return 0;
        const int r = q.front();
        q.pop_front();
        return r;
    }
};

#define REC_SCRIPTED(name) \
    inline int scripted_##name(UW, UW) { return scripted_procs::get().call(#name); }
#define REC_SCRIPTED_MSG(name) \
    inline int scripted_##name(UW, UW, UW) { return scripted_procs::get().call(#name); }
REC_SCRIPTED(idle_to_preview) REC_SCRIPTED(preview_to_idle) REC_SCRIPTED(preview_to_ffocus)
REC_SCRIPTED(preview_to_capture) REC_SCRIPTED(preview_to_mrecord) REC_SCRIPTED(preview_to_mjpeg)
REC_SCRIPTED(preview_to_precord) REC_SCRIPTED(ffocus_to_preview) REC_SCRIPTED(ffocus_to_flock)
REC_SCRIPTED(ffocus_to_capture) REC_SCRIPTED(flock_to_preview) REC_SCRIPTED(start_capture)
REC_SCRIPTED(preflash_to_preview) REC_SCRIPTED(still_capture) REC_SCRIPTED(capture_to_preview)
REC_SCRIPTED(capture_to_concurrent_proc) REC_SCRIPTED(mrecord_to_preview) REC_SCRIPTED(mrecord_stop_fast)
REC_SCRIPTED(mjpeg_to_preview) REC_SCRIPTED(precord_to_preview) REC_SCRIPTED(precord_to_mrecord)
REC_SCRIPTED(concurrent_proc_to_raw_proc) REC_SCRIPTED(raw_proc_to_yuv_proc) REC_SCRIPTED(file_flush_to_preview)
REC_SCRIPTED_MSG(still_step) REC_SCRIPTED_MSG(illegal_signal_handler) REC_SCRIPTED_MSG(piv_stop)
#undef REC_SCRIPTED
#undef REC_SCRIPTED_MSG

inline const recavfctl_procs scripted_table = {
    .idle_to_preview = scripted_idle_to_preview,
    .preview_to_idle = scripted_preview_to_idle,
    .preview_to_ffocus = scripted_preview_to_ffocus,
    .preview_to_capture = scripted_preview_to_capture,
    .preview_to_mrecord = scripted_preview_to_mrecord,
    .preview_to_mjpeg = scripted_preview_to_mjpeg,
    .preview_to_precord = scripted_preview_to_precord,
    .ffocus_to_preview = scripted_ffocus_to_preview,
    .ffocus_to_flock = scripted_ffocus_to_flock,
    .ffocus_to_capture = scripted_ffocus_to_capture,
    .flock_to_preview = scripted_flock_to_preview,
    .start_capture = scripted_start_capture,
    .preflash_to_preview = scripted_preflash_to_preview,
    .still_capture = scripted_still_capture,
    .capture_to_preview = scripted_capture_to_preview,
    .capture_to_concurrent_proc = scripted_capture_to_concurrent_proc,
    .mrecord_to_preview = scripted_mrecord_to_preview,
    .mrecord_stop_fast = scripted_mrecord_stop_fast,
    .mjpeg_to_preview = scripted_mjpeg_to_preview,
    .precord_to_preview = scripted_precord_to_preview,
    .precord_to_mrecord = scripted_precord_to_mrecord,
    .concurrent_proc_to_raw_proc = scripted_concurrent_proc_to_raw_proc,
    .raw_proc_to_yuv_proc = scripted_raw_proc_to_yuv_proc,
    .file_flush_to_preview = scripted_file_flush_to_preview,
    .still_step = scripted_still_step,
    .illegal_signal_handler = scripted_illegal_signal_handler,
    .piv_stop = scripted_piv_stop,
};

// The main windows told to the sensor-image manager (0xb6001440), read as the warp core reads
// them: a {path, width, height} record of words at p2, or at p1 when p2 is 0. A call whose record
// word is not an address the test can read (a plain size, as the core would take it) is kept
// with `record` false instead of being read.
struct main_window {
    bool record;
    UW path, width, height;
    bool operator==(const main_window &o) const
    {
        return record == o.record && path == o.path && width == o.width && height == o.height;
    }
};
inline std::ostream &operator<<(std::ostream &o, const main_window &w)
{
    return o << (w.record ? "record {" : "plain {") << w.path << ", " << w.width << ", " << w.height << "}";
}
inline std::vector<main_window> &watch_main_windows()
{
    static std::vector<main_window> seen;
    seen.clear();
    testsupport::sensor_img_fake::get().on(0xb6001440u, [](UW p1, UW p2) {
        const UW at = p2 ? p2 : p1;
        if (at < 0x10000u) {   // no record the host maps there
            seen.push_back({false, p1, p2, 0});
            return -1;
        }
        const UW *r = reinterpret_cast<const UW *>(static_cast<uintptr_t>(at));
        seen.push_back({true, r[0], r[1], r[2]});
        return 0;
    });
    return seen;
}

class Rec : public coretest::Core {
protected:
    INT av_id = -1;
    INT pipe = -1;

    static testsupport::msg_recorder &msgs() { return testsupport::msg_recorder::get(); }
    static testsupport::rec_app &app() { return testsupport::rec_app::get(); }
    static testsupport::resource_fake &res() { return testsupport::resource_fake::get(); }
    static av_instance &inst() { return G_av_recorder.instances[0]; }

    // Everything up to one AV pipe; `with_av` false stops after the framework.
    void up(bool with_av = true)
    {
        log_printf("recorder test");
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        ASSERT_GE(msgs().install(), 0);
        ASSERT_EQ(iav_init(), 0);
        scripted_procs::get().reset();
        app().reset();
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &mw_recorder_ops, &idx), 0);
        recavfctl_set_procs(&scripted_table);
        if (!with_av)
            return;
        ASSERT_EQ(app().cmd(REC_CMD_REGISTER, addr(&av_recorder_impl_ops), addr(&av_id)), 0);
        ASSERT_EQ(av_id, 0);
        ASSERT_EQ(app().cmd(REC_CMD_CREATE, static_cast<UW>(av_id), addr(&pipe)), 0);
        ASSERT_EQ(pipe, 1);
        settle();
        msgs().clear();
    }

    // Lets the state-transition manager and the Message Manager run.
    static void settle(RELTIM ms = 5) { dly_tsk(ms); }

    // A state change posted as the framework posts it, then run to its end.
    static void request(UB state, UW options = 0, UW p = 1)
    {
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, state | options, p), 0);
        settle();
    }

    static bool printed(const std::string &t, int n = 64) { return logtext::printed(t, n); }
};

}  // namespace rectest
