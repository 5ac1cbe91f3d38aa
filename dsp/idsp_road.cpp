// The IDSP road of the image-command builders (see idsp_road.h).
#include "idsp_road.h"

#include <arch/cache.h>

#include "dsp/idsp_batch.h"

namespace idsp {

int grp_check(const UB *g) { return idsp_batch_addr_check(g[0], g[1], g[2]); }

int post(const dsp_cmd *c, const UB *g) { return dsp_post_idsp_batch_cmd(grp_word(g), c); }

int send(const dsp_cmd_layout &l, const dsp_cmd *c, const UB *g) { return dsp_cmd_send_batch(l, c, grp_word(g)); }

int build_send(const dsp_cmd_layout &l, const void *req, unsigned grp_off)
{
    const UB *g = static_cast<const UB *>(req) + grp_off;
    if (grp_check(g) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return send(l, &c, g);
}

UW req32(const void *req, unsigned off) { return dsp_rd32(static_cast<const UB *>(req) + off); }

void clean_table(const void *req, unsigned off, UW size)
{
    const UW a = req32(req, off);
    if (a) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(a)), size);
}

}  // namespace idsp
