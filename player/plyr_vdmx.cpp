// The video player's side of the video demux: the generation that drops stale decoder requests,
// the commands posted to the DeMux manager and waited for, and the demux in use. Until the video
// demux registers, a stand-in answers: it accepts generations and modes and refuses every feed,
// seek and open with a line, so a playback fails as it does with a file that cannot be fed.
#include "core/print.h"
#include "mqueue/mqueue.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"

UW dmgr_generation = 1;
plyr_vdmx_fed G_plyr_vdmx_fed;

namespace {

bool is_block_cmd(UW id)
{
    return id == DMGR_OPEN || id == DMGR_SEEK_FWD || id == DMGR_SEEK_BWD || id == DMGR_SEEK_VIDEO || id == DMGR_SEEK_AV;
}

int standin_init(void *) { return 0; }
int standin_none(void) { return -1; }
int standin_setget(void *) { return -1; }
int standin_info(UW, UW, void *) { return -1; }

int standin_func(UW id, UW param, void *)
{
    if ((id & 0xfffff800u) != 0xc0001800u || id == DMGR_AUDIO_ERROR) return 0;   // events: nothing to feed
    switch (id) {
    case DMGR_SYNC: G_plyr_vdmx_fed.accepted = dmgr_generation; break;
    case DMGR_SET_MODE: case DMGR_CLOSE: break;
    default:
        log_printf("plyr_video_demux_handler(): video demux not built, 0x%x refused", unsigned(id));
        G_plyr_vdmx_fed.fed = -1;
        break;
    }
    if (is_block_cmd(id) && param != 0) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(param)));
    plyr_flag_set(PLYR_FLG_DEMUX_DONE);
    return 0;
}

UW standin_eos(void *) { return 0; }
uint64_t standin_zero(void *) { return 0; }
uint64_t standin_entry(int, void *) { return ~uint64_t(0); }
uint64_t standin_next(uint64_t, void *) { return 0; }

const plyr_demux_ops standin_ops = {
    .init = standin_init, .op1 = standin_none, .op2 = standin_none, .set = standin_setget,
    .get = standin_setget, .func = standin_func, .info = standin_info, .op7 = standin_none,
};
const plyr_vdmx_calls standin_calls = {
    .get_eos = standin_eos, .begin_time = standin_zero, .end_time = standin_zero,
    .entry_time = standin_entry, .next_entry_time = standin_next,
};

}  // namespace

const plyr_demux_ops *G_plyr_vdmx_ops = &standin_ops;
const plyr_vdmx_calls *G_plyr_vdmx_calls = &standin_calls;

int plyr_video_demux_fed_frames(void) { return G_plyr_vdmx_fed.fed; }

int plyr_video_demux_invalidate(void)
{
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    dmgr_generation++;
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    dly_tsk(17);
    return 0;
}

int plyr_video_demux_cmd(W pipe_id, UW cmd, UW param)
{
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    mq_snd_msg(G_plyr_dmgr.queue_id, cmd, UW(pipe_id), param);
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    return 0;
}

int plyr_video_demux_sync(W pipe_id) { return plyr_video_demux_cmd(pipe_id, DMGR_SYNC, 0); }

int plyr_video_demux_cmd_time(W pipe_id, UW cmd, uint64_t time)
{
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(8, &blk) != E_OK) return -1;
    UW *w = static_cast<UW *>(blk);
    w[0] = UW(time >> 32);
    w[1] = UW(time);
    return plyr_video_demux_cmd(pipe_id, cmd, UW(uintptr_t(blk)));
}
