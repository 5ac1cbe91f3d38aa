// Fixture of the car file layer's tests: AppCard's FAT32 card image mounted as D:, the layer
// chosen by the kernel command line as the start-up does, and the recording application's part
// of loop recording (the asynchronous operation manager, the preferences, its record); the card
// is judged by mtools and fsck.fat afterwards.
#pragma once

#include <string>

#include <dmf/dcf_util.h>
#include <dmf/dmf_dcf.h>
#include <mqueue/mqueue.h>
#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>

#include "app_card_fixture.h"
#include "boot_cmdline.h"
#include "app3/app.h"
#include "app3/app_dmf.h"
#include "app3/app_msg.h"
#include "app3/applib.h"
#include "cardv/car_card_full.h"
#include "cardv/car_dcf.h"
#include "cardv/cardv.h"

namespace cartest {

using apptest::sh;

inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

class CarCard : public apptest::AppCard {
protected:
    static void set_clock(int y, int mo, int d, int h, int mi, int s)
    {
        rtc_tm tm{};
        tm.year = y;
        tm.mon = mo - 1;
        tm.mday = d;
        tm.hour = h;
        tm.min = mi;
        tm.sec = s;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
    }
    // The start-up's choice of the file layer by `cmdline` and the application's roots (layout
    // kind 4) on slot 3's card.
    static void choose_layer(const char *cmdline)
    {
        coretest::hand_over_cmdline(cmdline);
        ASSERT_EQ(rtc_init(), 0);
        mw_dmf_reset();
        app_dcf_set_active(0);
        mw_set_active_slot(3);
        app_sys_select_storage(3);
        ASSERT_EQ(app_register_dmf_modules(), 0);
        ASSERT_EQ(app_dmf_setup_roots(1, 4), 0);
    }
    // The recording application as loop recording needs it: recording, loop recording set as
    // given, its operations answered by `func`, the card's capacity as the card check computes it.
    static void start_recording(INT auto_delete, int (*func)(UW, UW, UW))
    {
        static UB prefs[512];
        hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
        ASSERT_GT(hcm.msgq, 0);
        ASSERT_EQ(app_async_init(), 0);
        memset(prefs, 0, sizeof prefs);
        app_pref = prefs;
        rec_car_video_card_full_reset();
        rec_car_video.func = func;
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video.delete_busy = 0;
        rec_car_video.auto_delete = auto_delete;
        ff_devinfo dev{};
        ASSERT_EQ(ff_getdev('D', &dev), 0);
        rec_car_video.card_capacity_kb = dev.total_clusters * dev.spc * dev.bps / 1024;
    }
    // The manager's answers so far (at most `most`), handed to the recording application's
    // message handler as the application task does.
    static void complete(size_t most = 1000)
    {
        dly_tsk(50);
        size_t n = 0;
        mq_msg *m = nullptr;
        while (n < most && mq_prcv(hcm.msgq, &m) == 0 && m) {
            n++;
            rec_car_video_on_message(m->msg_id, m->param[0], m->param[1]);
            mq_msg_rel(m);
        }
    }
    std::string names(const std::string &dir = "NORMAL") { return sh("mdir -b -i '" + img + "' ::/" + dir + " 2>&1"); }
    bool on_card(const std::string &n) { return names().find("/" + n) != std::string::npos; }
    // fsck.fat's verdict: "" when the card is clean, else its report.
    std::string fsck()
    {
        int st = 0;
        const std::string o = sh("fsck.fat -n '" + img + "' 2>&1", &st);
        return st == 0 ? "" : o;
    }
};

}  // namespace cartest
