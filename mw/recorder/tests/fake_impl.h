// A recorder implementation that records what the framework asks of it: its create answers
// 100 + context id, its state query answers a scripted state per handle, every other command the
// handle itself.
#pragma once

#include <vector>

#include "recorder/recorder.h"

namespace rectest {

struct impl_call {
    int slot;   // 0 command, 1 set_event, 2 state_message
    UW code, handle, param;
};

struct fake_impl {
    static fake_impl &get()
    {
        static fake_impl f;
        return f;
    }
    void reset() { *this = fake_impl{}; }
    std::vector<impl_call> calls;
    UB state[REC_CONTEXTS + 100] = {};
    int init_result = 0;
    int create_result = 0;   // 0: 100 + context id
    int delete_result = 0;

    std::vector<impl_call> of(int slot) const
    {
        std::vector<impl_call> v;
        for (const impl_call &c : calls)
            if (c.slot == slot)
                v.push_back(c);
        return v;
    }

    static int init() { return get().init_result; }
    static int create(UW ctx) { return get().create_result ? get().create_result : static_cast<int>(100 + ctx); }
    static int del(UW) { return get().delete_result; }
    static int command(UW cmd, UW handle, UW param)
    {
        if (rec_route_code(cmd) == REC_CMD_GET_STATE)
            return get().state[handle];
        get().calls.push_back({0, cmd, handle, param});
        return static_cast<int>(handle);
    }
    static int set_event(UW handle, UW bits)
    {
        get().calls.push_back({1, bits, handle, 0});
        return 0;
    }
    static int state_message(UW msg, UW param, UW handle)
    {
        get().calls.push_back({2, msg, handle, param});
        return 0;
    }
    static int wait_event(UW, UW, INT) { return 0; }
};

inline const rec_impl_ops fake_impl_ops = {
    .init = fake_impl::init,
    .create = fake_impl::create,
    .del = fake_impl::del,
    .state_message = fake_impl::state_message,
    .wait_event = fake_impl::wait_event,
    .set_event = fake_impl::set_event,
    .command = fake_impl::command,
};

}  // namespace rectest
