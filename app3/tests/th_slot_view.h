// The thumbnail service's motion-file request read back from the slot-add request that went to
// the thumbnail pipe, so that tests can check the windows and the picture chosen.
#pragma once

#include <string.h>

#include <player/plyr_thumb.h>

#include "app3/app_format.h"
#include "app3/app_thumb.h"

inline th_motion_req th_slot_view(const plyr_thumb_add_req &a)
{
    th_motion_req r{};
    const plyr_thumb_param &p = a.param;
    r.kind = a.type, r.slot = static_cast<UB>(a.id);
    r.rotation = static_cast<UH>(p.flags);
    memcpy(r.name, a.name, sizeof r.name);
    r.mode = static_cast<UB>(p.pic_mode);
    r.time = static_cast<W>(p.file_id);
    r.strio0 = p.stream1, r.strio1 = p.stream2, r.stream_id = static_cast<UW>(p.playlist_id);
    r.demux = static_cast<UW>(p.module_id);
    r.media = p.kind == TH_SRC_MOVIE ? APP_FILE_MOVIE : APP_FILE_IMAGE;
    r.ratio = static_cast<UW>(p.ratio);
    r.src_x = p.crop_x, r.src_y = p.crop_y, r.src_w = p.crop_w, r.src_h = p.crop_h;
    r.stereo_view = p.pic_index;
    r.disp_x = p.x, r.disp_y = p.y, r.disp_w = p.w, r.disp_h = p.h;
    return r;
}
