// The application's lens functions (see app3/app_lens.h).
#include "app3/app_lens.h"

#include <string.h>

#include "aaa/lens.h"

lens_app_cfg_rec lens_app_cfg;

namespace {

UH half(const UB *info, UW off)
{
    UH v;
    memcpy(&v, info + off, 2);
    return v;
}
UW word(const UB *info, UW off)
{
    UW v;
    memcpy(&v, info + off, 4);
    return v;
}

// The lens information into info; true when a lens is fitted.
bool fitted(UB *info)
{
    memset(info, 0, LENS_INFO_BYTES);
    lens_get_info(info);
    return info[LENS_INFO_CAPS] != 0 && info[LENS_INFO_KIND] != LENS_KIND_NONE;
}
bool fitted()
{
    UB info[LENS_INFO_BYTES];
    return fitted(info);
}

// Without a lens the caller's record is cleared and the answer is -1.
template <typename T>
int absent(T *out)
{
    if (out) memset(out, 0, sizeof(T));
    return -1;
}

}  // namespace

extern "C" {

int app_lens_cfg_clear(void)
{
    lens_app_cfg = lens_app_cfg_rec{};
    return 0;
}

int app_lens_cfg_set(const lens_app_cfg_rec *cfg)
{
    if (!cfg) return -1;
    lens_app_cfg = *cfg;
    return 0;
}

int app_lens_cfg_reset(void)
{
    lens_app_cfg = lens_app_cfg_rec{};
    return -1;
}

int app_lens_init(void)
{
    if (lens_app_cfg.init_hook) lens_app_cfg.init_hook();
    const lens_init_param param{};
    return lens_init(&param);
}

int app_lens_info(UB *first_byte)
{
    if (!first_byte) return -1;
    UB info[LENS_INFO_BYTES];
    memset(info, 0, sizeof info);
    lens_get_info(info);
    *first_byte = info[LENS_INFO_CAPS];
    return 0;
}

int app_lens_has_zoom(void) { return fitted() ? 1 : 0; }
int app_lens_park(void) { return fitted() ? lens_park() : -1; }
UW app_lens_cfg_get_value(void) { return lens_app_cfg.value; }
int app_lens_iris_set(UH index) { return fitted() ? lens_iris_set_index(index) : -1; }

int app_lens_get_iris_info(app_lens_iris_info *out)
{
    UB info[LENS_INFO_BYTES];
    if (!fitted(info)) return absent(out);
    const UB caps = info[LENS_INFO_CAPS];
    out->bit3 = (caps >> 3) & 1;
    out->bit4 = out->bit3 ? (caps >> 4) & 1 : 0;
    for (UW i = 0; i < 4; i++) out->value[i] = half(info, LENS_INFO_IRIS_HALVES + 2 * i);
    return 0;
}

int app_lens_get_iris_status(void *out)
{
    if (!fitted()) return absent(static_cast<lens_iris_status *>(out));
    return lens_get_iris_status(static_cast<lens_iris_status *>(out));
}

int app_lens_zoom_move(const app_lens_move *req)
{
    if (!fitted() || !req) return -1;
    switch (req->mode) {
    case 0: return lens_zoom_in(req->speed, req->value);
    case 1: return lens_zoom_out(req->speed, req->value);
    default: return -1;
    }
}

int app_lens_zoom_stop(void) { return fitted() ? lens_zoom_halt() : -1; }

int app_lens_get_zoom_info(app_lens_zoom_info *out)
{
    UB info[LENS_INFO_BYTES];
    if (!fitted(info)) return absent(out);
    out->zoom = info[LENS_INFO_CAPS] & 1u;
    out->focal[0] = half(info, LENS_INFO_FOCAL_WIDE);
    out->focal[1] = half(info, LENS_INFO_FOCAL_TELE);
    for (UW i = 0; i < 3; i++) out->value[i] = word(info, LENS_INFO_ZOOM_WORDS + 4 * i);
    out->extra = half(info, LENS_INFO_ZOOM_EXTRA);
    return 0;
}

int app_lens_get_zoom_status(void *out)
{
    if (!fitted()) return absent(static_cast<lens_zoom_status *>(out));
    return lens_get_zoom_status(static_cast<lens_zoom_status *>(out));
}

int app_lens_focus_move(const app_lens_move *req)
{
    if (!fitted() || !req) return -1;
    switch (req->mode) {
    case 1: return lens_focus_far(req->speed, req->value);
    case 2: return lens_focus_near(req->speed, req->value);
    case 0: {
        lens_focus_status st{};
        lens_get_focus_status(&st);
        const INT d = static_cast<INT>(st.position - req->value);
        if (d > 0) return lens_focus_far(req->speed, static_cast<UW>(d));
        return lens_focus_near(req->speed, static_cast<UW>(-d));
    }
    default: return -1;
    }
}

int app_lens_focus_stop(void) { return fitted() ? lens_focus_halt() : -1; }

int app_lens_get_focus_info(app_lens_focus_info *out)
{
    UB info[LENS_INFO_BYTES];
    if (!fitted(info)) return absent(out);
    out->focus = info[LENS_INFO_CAPS] & 2u;
    for (UW i = 0; i < 3; i++) out->value[i] = word(info, LENS_INFO_FOCUS_WORDS + 4 * i);
    for (UW i = 0; i < 2; i++) out->half[i] = half(info, LENS_INFO_FOCUS_HALVES + 2 * i);
    return 0;
}

int app_lens_get_focus_status(void *out)
{
    if (!fitted()) return absent(static_cast<lens_focus_status *>(out));
    return lens_get_focus_status(static_cast<lens_focus_status *>(out));
}

}  // extern "C"
