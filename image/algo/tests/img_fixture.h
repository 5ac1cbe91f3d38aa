// Fixture of the image-algorithm core tests: a fresh board and kernel with the message queues,
// the DSP driver's state in ENCODE, every neighbour of the core replaced by the recording
// stand-ins of testsupport/img_fakes.h, and the component initialised (its three tasks running).
#pragma once

#include <string>
#include <vector>

#include "core_fixture.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "testsupport/img_fakes.h"

namespace imgtest {

using testsupport::img_fakes;

class Img : public coretest::Core {
protected:
    img_fakes &fk = img_fakes::get();
    UW run_limit_ms = 20000;   // virtual time a scenario may take

    // Runs body after the component's initialisation (the scenario's task at priority 10).
    void run(std::function<void()> body, bool init = true)
    {
        start([this, body, init] {
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            fk.install();
            set_dsp_operation_mode(DSP_MODE_ENCODE);
            if (init) {
                ASSERT_GE(img_algo_register(), 0);
                ASSERT_EQ(img_algo_init(), 0);
                dly_tsk(1);   // the tasks raise their priorities and register their queues
            }
            body();
        });
        for (UW t = 0; t < run_limit_ms && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
    }

    static UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
    static UW ms() { return coretest::now_ms(); }

    // A DSP synchronisation message as the sync layer delivers it to the VIN task.
    static void sync(UW id) { ASSERT_EQ(mq_psnd_msg(img_vin_queue(), id, 0, 0), 0); }
    static void vdsp() { sync(DSP_SYNC_MSG_VCAP); }
    static void vin() { sync(DSP_SYNC_MSG_VIN_END); }

    // Both valid words set (the VIN-valid sequence) and the task's gate open.
    static void open_gate()
    {
        img_algo_enable();
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
    }

    std::vector<UW> frames_served() const
    {
        std::vector<UW> v;
        for (const auto &c : fk.calls_of("3a"))
            if (c.cmd == img_fakes::AAA_VDSP) v.push_back(c.p1);
        return v;
    }

    static bool printed(const std::string &s, int n = 200) { return logtext::printed(s, n); }
    static int printed_count(const std::string &s, int n = 400)
    {
        int k = 0;
        for (const std::string &l : logtext::last(n)) k += l == s;
        return k;
    }
};

}  // namespace imgtest
