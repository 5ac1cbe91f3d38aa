// The DRAM tuning diagnostic's hold on the car recorder: the operations `t ddr tuner` drives the
// recording application with (messages, the active application, the card-format application, the
// DCF tree's videos, the sensor's resolution check), and the diagnostic's own application
// descriptor, which notes the recorder's and the player's events before its parent sees them.
#include "app3/app_dmf.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "shell/ddr_tuner.h"

namespace {

constexpr UW dcf_video_root = 2;

int active_app_id()
{
    app_descriptor *a = nullptr;
    return app_mgr_get_current(&a) == 0 && a ? a->id : -1;
}

int switch_to_format_app() { return cardv_ids.overlay1 > 0 ? app_util_switch_app(cardv_ids.overlay1) : -1; }
int video_file_amount() { return app_dmf_get_file_amount(dcf_video_root); }
int delete_all_videos() { return app_dmf_del_all_obj(dcf_video_root, 0); }
UW check_video_res(UW res) { return UW(app_sensor_check_video_res(int(res))); }

tddr_app_ops ops = {-1, app_sys_snd_msg, active_app_id, switch_to_format_app, video_file_amount, delete_all_videos,
                    check_video_res};

int tddr_app_start();
int tddr_app_stop() { return 0; }
int tddr_app_on_message(UW msg, UW p1, UW p2);

app_descriptor tddr_app = {.id = 0, .tier = 2, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                           .start = tddr_app_start, .stop = tddr_app_stop, .on_message = tddr_app_on_message};
bool registered = false;

int tddr_app_start()
{
    tddr_app.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return 0;
}

// Notes the events, then hands every message unchanged to the parent application.
int tddr_app_on_message(UW msg, UW p1, UW p2)
{
    tddr_note_app_msg(msg);
    app_descriptor *parent = nullptr;
    if (app_mgr_get_app(tddr_app.parent, &parent) != 0 || !parent || parent == &tddr_app || !parent->on_message)
        return 0;
    return parent->on_message(msg, p1, p2);
}

}  // namespace

// Registers the diagnostic's application and hands the diagnostic its operations on the recording
// application (registered before it).
extern "C" int cardv_register_tddr_app(void)
{
    if (registered)
        return 0;
    const int id = app_mgr_register(&tddr_app);
    if (id < 0)
        return id;
    registered = true;
    ops.video_app_id = cardv_ids.rec;
    tddr_set_app_ops(&ops);
    return 0;
}
