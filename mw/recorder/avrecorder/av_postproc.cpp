// The AV recorder's post-processing registry (0xba00108e / 0xba00108f): one per instance, the
// same protocol as the photo pipe's (recorder/rec_postproc.h). Enabling is refused while the
// instance's still sequence runs.
#include "recorder/av_recorder.h"
#include "recorder/av_still_flow.h"
#include "recorder/rec_postproc.h"

namespace {
rec_postproc_table tables[AV_MAX_INSTANCES];
}

void av_postproc_reset(UW index)
{
    if (index < AV_MAX_INSTANCES)
        rec_postproc_clear(tables[index]);
}

const rec_postproc_table *av_postproc_table(UW index) { return index < AV_MAX_INSTANCES ? &tables[index] : nullptr; }

int av_postproc_command(UW index, UW cmd, UW param, int *r)
{
    if (index >= AV_MAX_INSTANCES || (cmd != REC_CMD_POSTPROC_REGISTER && cmd != REC_CMD_POSTPROC_ENABLE))
        return 0;
    if (cmd == REC_CMD_POSTPROC_REGISTER) {
        *r = rec_postproc_register(tables[index], param, "AV");
    } else {
        const av_still_seq *seq = av_still_seq_of(index);
        *r = rec_postproc_set(tables[index], param, seq && seq->active);
    }
    return 1;
}
