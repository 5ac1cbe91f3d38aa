// Fixture of the IAV layer tests: a fresh board and kernel, the driver log, the command queues
// and the DSP message ring, the message queues and the IAV initialisation; helpers that write
// descriptors and messages the way the DSP does.
#pragma once

#include <string>

#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"
#include "mqueue/mqueue.h"
#include "zq4/dsp_ucode.h"

namespace dsptest {

class Iav : public Dsp {
protected:
    void up()
    {
        queues_up();
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(iav_init(), 0);
    }

    static bool log_has(const std::string &text, int lines = 200)
    {
        return log_tail(lines).find(text) != std::string::npos;
    }

    static iav_obj rec(UW id)
    {
        iav_obj o{};
        EXPECT_EQ(iavobj_get(id, &o), 0);
        return o;
    }

    // An object with its purpose.
    static UW make(UW purpose, UW bits = 4096, UW descs = 16)
    {
        const int id = iavobj_create(bits, descs * BITS_INFO_SIZE);
        EXPECT_GT(id, 0);
        if (purpose == EXT_USE_ID) EXPECT_EQ(iavobj_set_ext_use_mode(UW(id)), 0);
        else EXPECT_EQ(set_iavobj_mode(purpose, UW(id)), 0);
        return UW(id);
    }

    // What the DSP writes for one unit: the descriptor in slot `k` slots after desc_wp (0 = the
    // next) with the DSP address of its first byte.
    static UW dsp_desc(UW id, UW k, UW frame_num, UW start, UW size, UW stream = 0, UW type = PIC_TYPE_P)
    {
        const iav_obj o = rec(id);
        UW slot = iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit);
        for (UW i = 0; i < k; i++) slot = iav_ring_next(slot + 31, o.desc_base, o.desc_limit);
        UB *p = reinterpret_cast<UB *>(uintptr_t(slot));
        dsp_wr32(p + BI_FRAME_NUM, frame_num);
        dsp_wr32(p + BI_PTS, frame_num * 3003);
        dsp_wr32(p + BI_START_ADDR, dsp_addr(start));
        dsp_wr32(p + BI_TYPE_SIZE, bi_type_size(type, 0, size));
        dsp_wr32(p + BI_STREAM, stream << BI_STREAM_SHIFT);
        return slot;
    }

    static UW pic_size_at(UW slot) { return bi_pic_size(dsp_rd32(reinterpret_cast<UB *>(uintptr_t(slot)) + BI_TYPE_SIZE)); }
    static UW word_at(UW slot, UW off) { return dsp_rd32(reinterpret_cast<UB *>(uintptr_t(slot)) + off); }
};

}  // namespace dsptest
