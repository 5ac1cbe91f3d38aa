// The photo demux: in the DeMux manager task it opens one JPEG picture of a file (its main
// picture, thumbnail or screennail, also of one picture of a multi-picture file) through the EXIF
// demuxer into the bits buffer of the photo player's decode object, and signals completion
// whatever happened; a failure is left in the image information's error byte.
#include <cstring>

#include "core/print.h"
#include "dsp/iavobj.h"
#include "mqueue/mqueue.h"
#include "mw/exif.h"
#include "mw/fmt_demux_run.h"
#include "mw/format.h"
#include "mw/stream.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"

namespace {

constexpr UW CHOICE_THUMB = 0x2000000u, CHOICE_SCREENNAIL = 0x1000000u;

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(uintptr_t(v)); }

plyr_photo_demux *rec_of(void *obj) { return static_cast<plyr_photo_demux *>(obj); }

UW process_cmd(UW choice, bool mpo)
{
    if (choice == CHOICE_THUMB) return mpo ? EXIFDEMUX_MPO_THUMB : EXIFDEMUX_THUMB;
    if (choice == CHOICE_SCREENNAIL) return mpo ? EXIFDEMUX_MPO_SCREENNAIL : EXIFDEMUX_SCREENNAIL;
    return mpo ? EXIFDEMUX_MPO_MAIN : EXIFDEMUX_MAIN;
}

// The decode object's ring handed to the demuxer, from its write pointer on; false without one.
bool bind_ring(const plyr_photo_demux *d, exif_image_info &im)
{
    const fmt_bits_ring r(d->iav_obj);
    if (!r.ok) return false;
    im.dst_start = r.start, im.dst_end = r.end, im.dst_wp = r.first;
    return true;
}

// The bytes the demuxer put from `from` on, told to the decode object.
void advance_ring(const plyr_photo_demux *d, const exif_image_info &im, const uint8_t *from)
{
    if (im.dst_wp == from) return;
    const UW n = im.dst_wp > from ? UW(im.dst_wp - from) : UW((im.dst_end - from) + (im.dst_wp - im.dst_start));
    iavobj_update_bits_buffer_wp(d->iav_obj, n);
}

void photo_open(plyr_photo_demux *d, UW blk)
{
    const UW *w = ptr<const UW>(blk);
    const char *name = w ? ptr<const char>(w[0]) : nullptr;
    const UW choice = w ? w[1] : 0, module = w ? w[2] : 0;
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
    fmt_media_ctx *m = nullptr;
    if (name == nullptr || VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(name)) != 0 || m == nullptr) {
        log_printf("plyr_photo_demux_handler(): no image information for %s", name ? name : "(no name)");
        return;
    }
    fmt_mc_set_u32(m, FMT_IM_STREAM0, d->stream_word ? d->stream_word : fmt_mc_u32(m, FMT_IM_STREAM0));
    exif_image_info &im = *exif_info_of(m);
    {
        fmt_demux_run run(m, FMT_IM_STREAM0);
        int r = run.setup(module, FMT_MEDIA_IMAGE, 1) ? run.ops->open(run.ctx) : -1;
        if (r < 0) {
            log_printf("plyr_photo_demux_handler(): fmt->open() fail.");
            if (run.ops && run.ctx) run.ops->close(run.ctx);
            m->error = 1;
        } else {
            // The file is parsed first (a process of no picture): the picture count is known then.
            run.ops->process(run.ctx, 0, 0, 0);
            const bool mpo = d->mpo_switch != 0 && im.mp_count > 1;
            const UW cmd = process_cmd(choice, mpo);
            const UW arg = mpo ? d->mpo_index : 0;
            const bool ring = bind_ring(d, im);
            const uint8_t *from = im.dst_wp;
            r = ring ? run.ops->process(run.ctx, cmd, arg, 0) : -1;
            d->mpo_switch = 0;
            d->mpo_index = 0;
            if (r < 0) {
                log_printf("plyr_photo_demux_handler(): exifdemux_func->process() fail.");
                run.ops->close(run.ctx);
                m->error = 1;
            } else {
                advance_ring(d, im, from);
                if (run.ops->close(run.ctx) < 0) {
                    log_printf("plyr_photo_demux_handler(): exifdemux_func->close() fail.");
                    m->error = 1;
                }
            }
        }
    }
    VQP_format_cmd(MW_FORMAT_REL_IMAGE_CTX, u(m), FMT_CACHE_PARSED);
}

int lock_only(void *obj)
{
    plyr_photo_demux *d = rec_of(obj);
    loc_mtx(d->mutex_id);
    unl_mtx(d->mutex_id);
    return -1;
}
int none(void) { return -1; }
int no_info(UW, UW, void *) { return 0; }

}  // namespace

int plyr_photo_demux_init(void *obj)
{
    plyr_photo_demux *d = rec_of(obj);
    const W id = d->player_id;
    std::memset(d, 0, sizeof *d);
    d->player_id = id;
    int r = -1;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    if (mtx <= 0) {
        log_printf("dmgr_init: can't create mutex");
    } else {
        d->mutex_id = UH(mtx);
        log_printf("DeMux manager ready");
        d->ready = 1;
        r = 0;
    }
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    return r;
}

int plyr_photo_demux_handler(UW id, UW param, void *obj)
{
    plyr_photo_demux *d = rec_of(obj);
    if (id == DMGR_SYNC) {
        d->accepted = d->generation;
    } else if (id == DMGR_PHOTO_OPEN) {
        photo_open(d, param);
    } else {
        return 0;
    }
    plyr_flag_set(PLYR_FLG_DEMUX_DONE);
    return 0;
}

int plyr_photo_demux_invalidate(plyr_photo_demux *d)
{
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    d->generation++;
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    dly_tsk(17);
    return 0;
}

int plyr_photo_demux_sync(plyr_photo_demux *d)
{
    mq_snd_msg(G_plyr_dmgr.queue_id, DMGR_SYNC, UW(d->player_id), 0);
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    return 0;
}

const plyr_demux_ops plyr_photo_demux_ops = {
    .init = plyr_photo_demux_init, .op1 = none, .op2 = none, .set = lock_only, .get = lock_only,
    .func = plyr_photo_demux_handler, .info = no_info, .op7 = none,
};
