// Fixture of the mux manager tests: a fresh board and kernel, the message queues and the Message
// Manager with a recording listener, the IAV objects, the test streams' implementation in the
// recorder registry, and the mux manager's task serving at once (mode 1). Helpers write
// descriptors into IAV rings the way the DSP does and take them in.
#pragma once

#include <string>

#include "core/heap.h"
#include "core_fixture.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "recorder/mmgr.h"
#include "recorder/recorder.h"
#include "testsupport/mmgr_streams.h"
#include "testsupport/mw_fakes.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_ucode.h"

namespace mmgrtest {

using testsupport::test_stream;

constexpr UB IMPL = 3;          // the test streams' implementation index
constexpr UW FRAME_BYTES = 100;

class Mmgr : public coretest::Core {
protected:
    static testsupport::msg_recorder &msgs() { return testsupport::msg_recorder::get(); }

    void up(bool task = true)
    {
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_GE(msgs().install(), 0);
        ASSERT_EQ(iav_init(), 0);
        test_stream::all().clear();
        G_recorder.impl_ops[IMPL] = &testsupport::test_stream_ops;
        G_recorder.stm_wait_timeout = 1000;
        if (!task)
            return;
        ASSERT_EQ(mw_mmgr_set_mode(1), 0);
        ASSERT_EQ(mmgr_task_create(), 0);
        settle();
        msgs().clear();
    }

    static void settle(RELTIM ms = 5) { dly_tsk(ms); }

    // An encode ring of `descs` descriptors.
    static UW ring(UW purpose = VIDEO_ENCODE_ID, UW descs = 16, UW bits = 0x10000)
    {
        const int id = iavobj_create(bits, descs * BITS_INFO_SIZE);
        EXPECT_GT(id, 0);
        EXPECT_EQ(set_iavobj_mode(purpose, UW(id)), 0);
        return UW(id);
    }

    // One descriptor as the DSP writes it, taken in. `size` may be a mark (BI_SIZE_EOS,
    // BI_SIZE_PAUSE) or 0; `flags` bit 7 marks the first field of a pair.
    static void put(UW id, UW frame, UW type = PIC_TYPE_P, UW stream = 0, UW size = FRAME_BYTES, UW flags = 0)
    {
        iav_obj o{};
        ASSERT_EQ(iavobj_get(id, &o), 0);
        UB *p = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
        const UW at = size == BI_SIZE_EOS || size == BI_SIZE_PAUSE || size == 0 ? o.bits_base
                                                                                : iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit);
        dsp_wr32(p + BI_FRAME_NUM, frame);
        dsp_wr32(p + BI_PTS, frame * 3003);
        dsp_wr32(p + BI_START_ADDR, dsp_addr(at));
        dsp_wr32(p + BI_TYPE_SIZE, bi_type_size(type, flags, size));
        dsp_wr32(p + BI_STREAM, stream << BI_STREAM_SHIFT);
        ASSERT_EQ(iavobj_update_buffer_wp(id), 1);
    }

    static int held(UW id) { return check_avail_desc_info(id); }

    // A notice to the task, served before this returns.
    static void notice(UW id, UW p1 = 0, UW p2 = 0)
    {
        ASSERT_EQ(mq_snd_msg(G_mmgr.queue_id, id, p1, p2), 0);
        settle();
    }

    static bool printed(const std::string &t, int n = 200) { return logtext::printed(t, n); }
    static int printed_count(const std::string &prefix, int n = 400)
    {
        int k = 0;
        for (const std::string &s : logtext::last(n))
            k += s.compare(0, prefix.size(), prefix) == 0;
        return k;
    }
};

}  // namespace mmgrtest
