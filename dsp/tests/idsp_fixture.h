// What the IDSP tests share: the queues with the batch groups and the theme layer up, and the
// commands written into a batch group.
#pragma once

#include "dsp/idsp_batch.h"
#include "dsp/idsp_theme.h"
#include "dsp_fixture.h"

namespace dsptest {

inline void idsp_up()
{
    queues_up();
    ASSERT_EQ(idsp_batch_init(), 0);
    ASSERT_EQ(idsp_theme_init(), 0);
}

// Command i of a batch group.
inline const UB *grp_cmd(const idsp_batch_grp &g, UW i)
{
    return reinterpret_cast<const UB *>(uintptr_t(g.buf)) + i * DSP_CMD_SIZE;
}

}  // namespace dsptest
