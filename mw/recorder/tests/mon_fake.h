// A recorder implementation that answers the recording monitors' commands from a script: the
// unsaved byte counts, the reserve and the warning acknowledgement as results, the bit-rate and
// VBR-monitor settings and the encoded byte counts per stream as records; every new target rate
// is recorded. Its one pipe reports STM_MRECORD, so the commands that reach only active pipes
// reach it.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "dsp/dsp.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "recorder/rec_mon.h"
#include "recorder/recorder.h"
#include "testsupport/mw_fakes.h"

namespace rectest {

struct mon_impl {
    static mon_impl &get()
    {
        static mon_impl m;
        return m;
    }
    void reset() { *this = mon_impl{}; }

    std::map<UW, int> results;   // by command: the unsaved counts, reserve, acknowledgement
    rec_brate_settings brate[2] = {};
    rec_vbr_mon_settings vbr[2] = {};
    uint64_t bytes[2] = {};
    std::vector<rec_brate_request> rates;   // every new target rate, in order
    std::vector<testsupport::mw_call> others;   // every other command with its parameter, in order

    static int command(UW cmd, UW, UW param)
    {
        mon_impl &m = get();
        const UW c = rec_route_code(cmd);
        void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(param));
        switch (c) {
        case REC_CMD_GET_STATE: return STM_MRECORD;
        case REC_CMD_BRATE_SETTINGS: {
            auto *s = static_cast<rec_brate_settings *>(p);
            const UB stream = s->stream;
            *s = m.brate[stream & 1];
            s->stream = stream;
            return 0;
        }
        case REC_CMD_VBR_MON_SETTINGS: {
            auto *s = static_cast<rec_vbr_mon_settings *>(p);
            const UB stream = s->stream;
            *s = m.vbr[stream & 1];
            s->stream = stream;
            return 0;
        }
        case REC_CMD_ENC_BYTES: {
            auto *b = static_cast<rec_enc_bytes *>(p);
            b->total = m.bytes[b->stream & 1];
            return 0;
        }
        case REC_CMD_SET_BRATE_RT: m.rates.push_back(*static_cast<rec_brate_request *>(p)); return 0;
        default: {
            m.others.push_back({c, param, 0});
            const auto it = m.results.find(c);
            return it == m.results.end() ? 0 : it->second;
        }
        }
    }
    static int ok(UW) { return 1; }
    static int zero() { return 0; }
};

inline const rec_impl_ops mon_impl_ops = {
    .init = mon_impl::zero,
    .create = mon_impl::ok,
    .command = mon_impl::command,
};

// The Message Manager with a listener, the registry with the managers' fakes and the recorder
// framework registered as the recorder role.
inline void rec_framework_up()
{
    ASSERT_EQ(mw_msgmgr_init(), 0);
    mw_registry_reset();
    testsupport::recorder_fakes_install();
    ASSERT_GE(testsupport::msg_recorder::get().install(), 0);
    int idx = -1;
    ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &mw_recorder_ops, &idx), 0);
}

// The message queues, the IAV layer, the framework as above and one pipe of the monitor fake.
inline void mon_up()
{
    ASSERT_EQ(mq_mem_init(), 0);
    ASSERT_EQ(iav_init(), 0);
    ASSERT_NO_FATAL_FAILURE(rec_framework_up());
    mon_impl::get().reset();
    INT id = -1, ctx = -1;
    ASSERT_EQ(mw_recorder_register(&mon_impl_ops, &id), 0);
    ASSERT_GE(mw_recorder_create(static_cast<UW>(id), &ctx), 0);
    ASSERT_EQ(ctx, 1);
}

}  // namespace rectest
