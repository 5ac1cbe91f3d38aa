// The encoder blend areas (see app3/app_blend.h).
#include "app3/app_blend.h"

#include <stdint.h>
#include <string.h>

#include "app3/app_gui.h"
#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"


app_blend_area app_blend_areas[APP_BLEND_STREAMS][APP_BLEND_AREAS];
app_blend_list app_blend_lists[APP_BLEND_STREAMS];

namespace {

// What the query answers of a plane: four 16-bit values, the plane's address and a spare word.
struct gui_plane_info {
    UH v[4];
    UW addr;
    UW spare;
};

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void fill(app_blend_area &a, UW buffer)
{
    // The memory canvas's query of a graphics buffer's plane (0xb5001355) answers six words.
    gui_plane_info pl[3] = {};
    for (UW p = 0; p < 3; p++) {
        UW result[6] = {};
        app_gui_mem_cmd_1355(APP_GUI_MEM, buffer, p, result);
        memcpy(&pl[p], result, sizeof pl[p]);
    }
    a.enable = 1;
    a.pitch = a.pitch2 = pl[0].v[2];
    a.height = pl[0].v[3];
    a.width = pl[0].v[0];
    a.offset = pl[0].v[1];
    for (UW p = 0; p < 3; p++) a.plane[p] = pl[p].addr;
    a.buffer = buffer;
}

void relink(UW stream)
{
    for (UW i = 0; i < APP_BLEND_AREAS; i++) app_blend_lists[stream].area[i] = &app_blend_areas[stream][i];
}

int send(UW stream) { return app_rec_pipe_cmd_1091(u(&app_blend_lists[stream])); }

void pair(UW out[4], UW w, UW h) { out[0] = out[2] = w, out[1] = out[3] = h; }

const app_video_mode_info *record_mode() { return app_sensor_get_video_mode_info(app_video_get_record_res()); }

bool record_size(UW out[4])
{
    const app_video_mode_info *m = record_mode();
    if (!m) return false;
    pair(out, m->width, m->height);
    return true;
}

constexpr UB ENC_MODE_DUAL = 1;
constexpr UB RES_1080P_DUAL = 6, SEC_RES_720P = 0x10;

}  // namespace

extern "C" int app_blend_add_area(UW stream, UW buffer)
{
    if (stream >= APP_BLEND_STREAMS) return -1;
    app_blend_list &l = app_blend_lists[stream];
    if (l.count >= APP_BLEND_AREAS) return -1;
    const UW i = l.count;
    fill(app_blend_areas[stream][i], buffer);
    l.area[i] = &app_blend_areas[stream][i];
    l.count++;
    return static_cast<int>(i);
}

extern "C" int app_blend_update_area(UW stream, UW index, UW buffer)
{
    if (stream >= APP_BLEND_STREAMS || index >= app_blend_lists[stream].count) return -1;
    fill(app_blend_areas[stream][index], buffer);
    return 0;
}

extern "C" int app_blend_apply(UW stream, UW list_index)
{
    if (stream >= APP_BLEND_STREAMS) return -1;
    app_blend_lists[stream].id = static_cast<UB>(list_index + 1);
    return send(stream);
}

extern "C" int app_blend_clear(UW stream)
{
    if (stream >= APP_BLEND_STREAMS) return -1;
    relink(stream);
    if (app_blend_lists[stream].count == 0) return 0;
    app_blend_lists[stream].count = 0;
    return send(stream);
}

extern "C" int app_blend_clear_all(void)
{
    int r = 0;
    for (UW s = 0; s < APP_BLEND_STREAMS; s++) r = app_blend_clear(s);
    return r;
}

extern "C" int app_blend_area_size(UW kind, UW out[4])
{
    memset(out, 0, 4 * sizeof(UW));
    const app_still_info *still = kind >= 5 ? app_sensor_get_still_mode_info(0, app_photo_get_size_index()) : nullptr;
    switch (kind) {
    case 0: return record_size(out) ? 0 : -1;
    case 1: {
        if (app_video_get_enc_mode() == ENC_MODE_DUAL && app_sensor_get_mode_flag() == 1 && app_sensor_mode_field() == 2) {
            if (app_video_get_record_res() == RES_1080P_DUAL && app_video_get_sec_res() == SEC_RES_720P) {
                pair(out, 1280, 720);
                return 0;
            }
            return record_size(out) ? 0 : -1;
        }
        const app_video_mode_info *m = record_mode();
        if (m && m->aspect == APP_ASPECT_4_3) pair(out, 432, 320);
        else pair(out, 576, 320);
        return 0;
    }
    case 2: {
        UH w = 0, h = 0;
        if (app_sensor_video_preview_size(app_video_get_record_res(), &w, &h) < 0) return -1;
        pair(out, w, h);
        return 0;
    }
    case 5:
        if (!still) return -1;
        pair(out, still->main_w, still->main_h);
        return 0;
    case 6:
        if (!still) return -1;
        out[0] = still->thm_w, out[1] = still->thm_h, out[2] = still->thm_act_w, out[3] = still->thm_act_h;
        return 0;
    case 7:
        if (!still) return -1;
        out[0] = still->scr_w, out[1] = still->scr_h, out[2] = still->scr_act_w, out[3] = still->scr_act_h;
        return 0;
    default: return -1;
    }
}
