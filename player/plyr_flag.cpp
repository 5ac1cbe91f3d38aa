// The player event flag's helpers and the player message pool.
#include "core/heap.h"
#include "core/print.h"
#include "player/plyr_api.h"

plyr_registry G_player;

int plyr_flag_wait(FLGPTN bits)
{
    FLGPTN got = 0;
    wai_flg(G_player.flag_id, bits, TWF_ANDW, &got);
    clr_flg(G_player.flag_id, ~bits);
    return 0;
}

int plyr_flag_rewait(FLGPTN bits)
{
    clr_flg(G_player.flag_id, ~bits);
    return plyr_flag_wait(bits);
}

int plyr_flag_set(FLGPTN bits)
{
    set_flg(G_player.flag_id, bits);
    return 0;
}

int plyr_flag_clr(FLGPTN bits)
{
    clr_flg(G_player.flag_id, ~bits);
    return 0;
}

namespace {
constexpr int MPL_RETRIES = 100;
constexpr RELTIM MPL_RETRY_MS = 10;
}  // namespace

ER mw_plyr_mpl_hdlr(UW size, void **out)
{
    VP blk = nullptr;
    ER er = pget_mpl(G_player.mpl_id, size, &blk);
    for (int i = 0; er != E_OK && i < MPL_RETRIES; i++) {
        dly_tsk(MPL_RETRY_MS);
        er = pget_mpl(G_player.mpl_id, size, &blk);
    }
    if (er != E_OK)
        log_printf("mw_plyr_mpl_hdlr: Cannot get mpl!!");
    *out = blk;
    return er;
}

int plyr_get_pool_buf(ID pool, void **out, UW size)
{
    void *raw = nullptr;
    return plyr_get_pool_buf(pool, out, size, &raw);
}

int plyr_get_pool_buf(ID pool, void **out, UW size, void **raw)
{
    return get_mpl_align_buf(out, raw, size, 1, mpl_get_id(pool));
}

int plyr_rel_pool_buf(ID pool, void *raw) { return raw ? rel_mpl_align_buf(raw, mpl_get_id(pool)) : -1; }
