// The library's own services that the record library and the card manager reach through their
// service tables (the pipes, the stream registry, the format library's muxer slots, the audio
// layer's frame size, the DCF configuration), registered with them when the framework starts.
#include <aaa/sensor.h>
#include <audio/aujob.h>
#include <mw/format.h>
#include <system/mw_startup.h>

#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_image.h"
#include "app3/app_lib_ext.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "app3/card.h"

namespace {

int itm_enabled() { return static_cast<int>(app_dmf_get_itm_enable()); }

// The DMF (index manager) and format-manager handles: words 0 and 1 of the module table.
int module_handles(UB *dmf, UB *fmgr)
{
    uint32_t index_mgr = 0, format_mgr = 0;
    get_mw_module_base(&index_mgr, &format_mgr);
    *dmf = static_cast<UB>(index_mgr);
    *fmgr = static_cast<UB>(format_mgr);
    return 0;
}

// A format command to a format module with its three-word parameter record.
int format_cmd(UW module, UW cmd, const UW *param)
{
    return VQP_format_cmd(cmd, module, static_cast<UW>(reinterpret_cast<uintptr_t>(param)));
}

// The image library's HDR switch reads the HDR flag itself; its 0xc5001060 forwarder takes the
// selector as its second argument.
int img_hdr_switch(UW) { return app_image_hdr_switch(); }
int img_cmd_1060(UW v) { return app_img_cmd_1060(0, v); }

// The sensor layer's device set takes its value by address.
int sensor_dev_set_value(UW ch, UW cmd, UW value) { return sensor_dev_set(ch, cmd, &value); }

constexpr app_lib_ext_ops ext_ops = {
    .sensor_select_driver = sensor_select_driver,
    .sensor_cfg_get = sensor_cfg_get,
    .sensor_dev_set = sensor_dev_set_value,
    .sensor_dev_get = sensor_dev_get,
    .rec_pipe = app_pipe_get_rec_pipe,
    .stream_id = app_stream_get_id,
    .format_mux_id = app_format_get_mux_id,
    .mw_handles = module_handles,
    .card_drive = app_card_get_active_slot_status,   // the drive letter of the active card
    .video_colour_range = app_image_video_colour_range,
    .img_hdr_switch = img_hdr_switch,
    .img_cmd_1060 = img_cmd_1060,
    .audio_get_enc_needed_size = audio_get_enc_needed_size,
    .format_cmd = format_cmd,
};

constexpr app_card_lib_ops card_ops = {
    .dcf_mode = app_dmf_get_root_type,
    .itm_enabled = itm_enabled,
    .set_dcf_drive = app_dmf_itm_set_db_name,
    .format_cmd_110c = app_format_cmd_110c,
    .playlist_set_root = nullptr,   // the playlist layer is not part of this firmware yet
};

}  // namespace

extern "C" void app_lib_wire(void)
{
    app_lib_ext_register(&ext_ops);
    app_card_set_lib_ops(&card_ops);
}
