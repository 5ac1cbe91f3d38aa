// The IDSP road of the image-command builders (see idsp_road.h).
#include "idsp_road.h"

#include <arch/cache.h>
#include <core/print.h>

namespace idsp {

int grp_check(const UB *g)
{
    // The batch layer's address rules: themes 0-8 have path 0 and stages 0-10, theme 9 takes any
    // address, the channel and vHDR themes 10 and 11 a channel 0 or 1 and a stage 0 or 1.
    const UW theme = g[0], path = g[1], stage = g[2];
    if (theme <= 8) {
        if (path == 0 && stage <= 10) return 1;
        log_printf("[IAV]ERR: theme_id:%d, path_id %d stage_id %d out of definition", int(theme), int(path), int(stage));
        return -1;
    }
    if (theme == 9) return 1;
    if (theme == 10 || theme == 11) {
        if (path <= 1 && stage <= 1) return 1;
        log_printf(theme == 10 ? "[IAV]ERR: idsp chanel: path_id %d out of definition"
                               : "[IAV]ERR: idsp vHDR: path_id %d out of definition",
                   int(path));
        return -1;
    }
    log_printf("[IAV]ERR: theme_id:%d, not support", int(theme));
    return -1;
}

int post(const dsp_cmd *c, const UB *g) { return dsp_cmd_post_batch(c, grp_word(g)); }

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
