// The dialog-driven sub-applications (firmware update, card format, reset settings), the USB
// mass-storage application's roads on the recording fake, and the face and smile detection
// control on a fake image-algorithm service and recorder. The card status, the async requests
// and the dialogs opened are answered or recorded by link-time wrappers.
#include <string.h>

#include <map>

#include "cardv_fixture.h"
#include "cardv/car_card_full.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "recorder/rec_codes.h"

using namespace cardvtest;

namespace {

// The value every card status check answers with, whatever slot is asked; zero stands for a usable
// card and the tests set a negative status before they enter an application.
int card_status = 0;
std::vector<UW> dialogs;
std::vector<std::string> async;
std::string program_path;

}  // namespace

// The linker's wrap option sends calls of dialog_setup to the __wrap_ function and leaves the real
// one reachable as __real_. C linkage keeps the names unmangled, so that they match the symbols
// the linker looks for.
extern "C" int __real_dialog_setup(UW type, UW message, dialog_answer_fn answer);
extern "C" int __wrap_dialog_setup(UW type, UW message, dialog_answer_fn answer)
{
    // Recorded first, then passed on: the dialog really opens, which lets answer() work it by
    // keys, while the list keeps the message numbers in the order asked.
    dialogs.push_back(message);
    return __real_dialog_setup(type, message, answer);
}
extern "C" int __wrap_app_card_status_check(UW) { return card_status; }
extern "C" int __wrap_app_async_card_format(int slot)
{
    // Nothing is formatted and no result is ever posted from here, so a test has to hand the
    // application its ASYNC_OP_CARD_FORMAT result message itself.
    async.push_back("format(" + std::to_string(slot) + ")");
    return 0;
}
extern "C" int __wrap_app_async_program_file(const char *path, UW)
{
    // The path is kept in the record so that a test can check the drive letter the application put
    // in front of the file name.
    async.push_back(std::string("program(") + path + ")");
    return 0;
}

namespace {

// Key codes are added to KEY to form the message, so SET arrives as 0xd8010011.
constexpr UW KEY = 0xd8010000u, KEY_RIGHT = 0x03, KEY_SET = 0x11, KEY_MENU = 0x10;

class CardvMisc : public Cardv {
protected:
    void SetUp() override
    {
        // The fixture's own set-up runs first; the lists and the status are globals that outlive a
        // test, so they are emptied before each one.
        Cardv::SetUp();
        card_status = 0;
        dialogs.clear();
        async.clear();
    }
    static app_descriptor *desc(int id)
    {
        app_descriptor *d = nullptr;
        // A failed lookup is reported but does not stop the helper, which then returns null.
        EXPECT_EQ(app_mgr_get_app(id, &d), 0);
        return d;
    }
    // The answer to the open dialog through the current application's handler: yes moves the
    // cursor first.
    static void answer(bool yes)
    {
        // The descriptor is fetched once, before any key, so both keys reach the same application
        // even if the first were to change the current one. SET without the cursor move gives
        // "no", and the tests also use it to dismiss a result dialog.
        app_descriptor *d = desc(app_mgr.current);
        if (yes) d->on_message(KEY + KEY_RIGHT, 0, 0);
        d->on_message(KEY + KEY_SET, 0, 0);
        // An answer may ask for a switch of application; the queue is emptied so that the caller
        // can check app_mgr.current straight away.
        drain();
    }
    static void to(int id)
    {
        // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
        // after a refused switch.
        ASSERT_EQ(app_util_switch_app(id), 0);
        drain();
    }
};

TEST_F(CardvMisc, FormatAsksTwiceFormatsTheActiveCardAndClearsTheLockedTotal)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        // Remembered before the overlay opens, since leaving it has to lead back to this same
        // application.
        const int rec = app_mgr.current;
        // A total other than zero is needed beforehand, or the zero checked after the format would
        // prove nothing.
        rec_car_video_locked_add(5000);
        to(cardv_ids.overlay1);
        EXPECT_EQ(dialogs, (std::vector<UW>{8}));   // "Format card?"
        answer(true);
        EXPECT_EQ(dialogs, (std::vector<UW>{8, 9}));   // "Caution! Delete All?"
        answer(true);
        ASSERT_EQ(async.size(), 1u);
        // Just the start of the record is compared, which leaves the slot number open.
        EXPECT_EQ(async[0].rfind("format(", 0), 0u);
        // The overlay's keys are held while the format runs.
        EXPECT_EQ(cardfmt_on_message(KEY + 0x0f, 0, 0), 0);
        // The completion message is the operation code combined with HMSG_ASYNC_RESULT, and its
        // first parameter carries the result: 0 here for success, a negative number cast to UW for
        // a failure.
        cardfmt_on_message(ASYNC_OP_CARD_FORMAT | HMSG_ASYNC_RESULT, 0, 0);
        EXPECT_EQ(dialogs.back(), 13u);   // "Format successful!"
        EXPECT_TRUE(logged_has("set_root"));
        EXPECT_EQ(rec_car_video_locked_total(), 0u);
        answer(false);
        drain();
        EXPECT_EQ(app_mgr.current, rec);

        // No to the second question formats nothing; a failure says so.
        dialogs.clear();
        // Emptied again because the first round left its format request here, and the refusal
        // below is shown by the list staying empty.
        async.clear();
        to(cardv_ids.overlay1);
        answer(true);
        answer(false);
        EXPECT_TRUE(async.empty());
        EXPECT_EQ(app_mgr.current, rec);
        to(cardv_ids.overlay1);
        answer(true);
        answer(true);
        // The -3 travels as a large unsigned word; the log text below shows that the handler reads
        // it back as a signed number.
        cardfmt_on_message(ASYNC_OP_CARD_FORMAT | HMSG_ASYNC_RESULT, static_cast<UW>(-3), 0);
        EXPECT_TRUE(logged_has("Format card failed: -3"));
        EXPECT_EQ(dialogs.back(), 12u);   // "Format failed!"
        answer(false);
    });
}

TEST_F(CardvMisc, FormatQuestionByCardStatus)
{
    // One row is a card status with the non-optimum flag on entry, the complete list of dialogs
    // expected and whether the warning blinks instead.
    struct row {
        int status;
        UB non_optimum;
        std::vector<UW> dialogs;
        bool blink;
    };
    const row rows[] = {
        {-2, 0, {8}, false},     // unformatted: still asked
        {-10, 0, {8}, false},
        {0, 1, {10}, false},     // "Card Non-optimum! Format?", the flag cleared
        {-11, 0, {}, true},      // write-protected: "Card Protected" blinks, no question
        {-1, 0, {}, false},      // no card: leaves
    };
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        const int rec = app_mgr.current;
        for (const row &r : rows) {
            SCOPED_TRACE(r.status);
            dialogs.clear();
            // Status and flag have to be in place before the switch, because the application has
            // already chosen its question by the time to() returns.
            card_status = r.status;
            cardv_card_non_optimum = r.non_optimum;
            to(cardv_ids.overlay1);
            EXPECT_EQ(dialogs, r.dialogs);
            EXPECT_EQ(cardv_card_non_optimum, 0);
            // Each kind of row needs its own way out: the blinking warning runs on timers, an
            // application without a question leaves after a short serve, and a question waits for
            // its "no".
            if (r.blink) {
                EXPECT_EQ(app_mgr.current, cardv_ids.overlay1) << "Card Protected blinks first";
                serve(3000);   // five ticks, then it leaves
            } else if (r.dialogs.empty()) {
                serve(200);
            } else {
                answer(false);
            }
            drain();
            // Also the starting point of the next row, which enters the overlay from the recorder
            // again.
            EXPECT_EQ(app_mgr.current, rec);
        }
    });
}

TEST_F(CardvMisc, ResetSettingsClearsThePreferenceVersionForTheNextStart)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        app_pref[PREF_VERSION] = 0x00;
        // The second version byte is the one that starts other than zero, so it is the one that
        // tells a "no" (still 0x10) from a "yes" (0).
        app_pref[PREF_VERSION + 1] = 0x10;
        // A marker value in an ordinary setting, which has to survive the reset until the next
        // start.
        app_pref[PREF_REC_RES] = 9;
        to(cardv_ids.overlay2);
        EXPECT_EQ(dialogs, (std::vector<UW>{14}));   // "Reset settings?"
        answer(false);
        EXPECT_EQ(app_pref[PREF_VERSION + 1], 0x10) << "no: nothing changed";
        EXPECT_EQ(app_mgr.current, app_hook_get_main_app_id());
        to(cardv_ids.overlay2);
        answer(true);
        EXPECT_EQ(dialogs.back(), 15u);   // "Need reboot!"
        EXPECT_EQ(app_pref[PREF_VERSION], 0);
        EXPECT_EQ(app_pref[PREF_VERSION + 1], 0);
        EXPECT_EQ(app_pref[PREF_REC_RES], 9) << "the settings keep working until the next start";
        EXPECT_TRUE(logged_has("ID 0 preference doesn't exist")) << "the save was asked for (no store on this board)";
        answer(false);
        EXPECT_EQ(app_mgr.current, app_hook_get_main_app_id());
    });
}

TEST_F(CardvMisc, FirmwareUpdateShowsStagesAndPercentThenPowersOff)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        ext_fake &f = ext_fake::get();
        // Slot 0 with letter D is what makes the expected path D:\firmware.bin further down.
        f.card_active = 0;
        f.card_letter = 'D';
        to(cardv_ids.fw_update);
        EXPECT_EQ(dialogs, (std::vector<UW>{5}));   // "Firmware update?"
        EXPECT_EQ(f.display_steps(), (std::vector<std::string>{"disp_stop(3,1)"}));   // the video of both channels
        answer(true);
        ASSERT_EQ(async, (std::vector<std::string>{"program(D:\\firmware.bin)"}));
        // The programming layer's followers: stages left, then percentages.
        char t[10];
        // The buffer is an exact fit: "stage 2/6" is nine characters and the terminator makes ten,
        // so a two-digit stage number would not fit.
        fwupdate_stage_text(2, 6, t);
        EXPECT_STREQ(t, "stage 2/6");
        // The number is padded with blanks to three places, so 5, 42 and 100 all give a text of
        // four characters.
        fwupdate_percent_text(5, t);
        EXPECT_STREQ(t, "  5%");
        fwupdate_percent_text(42, t);
        EXPECT_STREQ(t, " 42%");
        fwupdate_percent_text(100, t);
        EXPECT_STREQ(t, "100%");
        // Command 9 takes the percentage as its first parameter, writes the padded text into
        // string 369 and has object 13 show that string.
        fwupdate_gui(9, 42, 0);
        EXPECT_EQ(f.text(369), " 42%");
        EXPECT_EQ(f.string(1, 13), 369u);
        fwupdate_on_message(ASYNC_OP_PROGRAM_FILE | HMSG_ASYNC_RESULT, 0, 0);
        EXPECT_EQ(dialogs.back(), 6u);   // "Firmware update success!"
        EXPECT_EQ(app_status.update_flags & CARDV_UPDATE_FIRMWARE, 0u);
        answer(false);
        drain();
        EXPECT_EQ(app_mgr.current, cardv_ids.power_off);
        // Stopped again at the success, started again as the application stops, before the
        // power-off application's own stops.
        const std::vector<std::string> steps = f.display_steps();
        // Fatal on purpose: begin() + 4 on a shorter list would run past its end. Later steps
        // belong to the power-off application and are not compared.
        ASSERT_GE(steps.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 4),
                  (std::vector<std::string>{"disp_stop(3,1)", "disp_stop(3,1)", "disp_start(3,1)", "disp_stop(3,2)"}));
    });
}

TEST_F(CardvMisc, FirmwareUpdateFailureAndNoCard)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        const int rec = app_mgr.current;
        to(cardv_ids.fw_update);
        answer(true);
        // The card message arrives between the request and its result. It is logged, and the
        // application stays to take the failure that follows.
        fwupdate_on_message(0xf0010101u, 0, 0);
        EXPECT_TRUE(logged_has("Illegal operation: Remove card during IO/busy"));
        fwupdate_on_message(ASYNC_OP_PROGRAM_FILE | HMSG_ASYNC_RESULT, static_cast<UW>(-1), 0);
        EXPECT_TRUE(logged_has("Power firmware update failed: -1"));
        EXPECT_EQ(dialogs.back(), 7u);   // "Firmware update fail!"
        answer(false);
        EXPECT_EQ(app_mgr.current, rec);
        // The failed update's road back gives both channels their video again.
        EXPECT_EQ(ext_fake::get().display_steps(), (std::vector<std::string>{"disp_stop(3,1)", "disp_start(3,1)"}));
        // No card: not asked, back at once.
        dialogs.clear();
        card_status = -1;
        to(cardv_ids.fw_update);
        // No dialog is open, so there is nothing to answer; serving lets the application leave by
        // itself.
        serve(200);
        EXPECT_TRUE(dialogs.empty());
        // Leaving straight after the start must still pass through the regular switching, without
        // its error being logged.
        EXPECT_FALSE(logged_has("App switching flow error"));
        EXPECT_EQ(app_mgr.current, rec);
        // The GUI's undefined commands.
        EXPECT_EQ(fwupdate_gui(14, 0, 0), -1);
        EXPECT_EQ(cardfmt_gui(8, 0, 0), -1);
        EXPECT_TRUE(logged_has("Undefined GUI command"));
    });
}

TEST_F(CardvMisc, UsbApplicationExportsItsUnitsAndLeavesOnCableRemoval)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        ext_fake &f = ext_fake::get();
        // Cleared after the recorder is up, so that the calls found below come from entering the
        // USB application.
        f.calls.clear();
        to(cardv_ids.usb_msc);
        EXPECT_EQ(app_mgr.current, cardv_ids.usb_msc);
        EXPECT_TRUE(logged_has("NO ver.cal  EXISTS  in the D:\\focusing_kelmor.txt!!!"));
        EXPECT_TRUE(f.has("usb_msc(c3001020,0)")) << "the vendor callback set";
        EXPECT_TRUE(f.has("usb_msc(c3001015,0)")) << "the unit list is the application's";
        EXPECT_TRUE(f.has("usb_msc(c3001000,0)"));
        EXPECT_EQ(app_status.msc_active, 1u);
        EXPECT_NE(app_usb_msc.gflags & APP_GF_READY, 0u) << "the photo-player screen is ready at once";
        // The card to the camera and back (drives 0 and 3 exported).
        f.msc_mask = 0x9;
        f.calls.clear();
        // Parameter 1 gives the card to the camera and 0 returns it. The mask 0x9 is binary 1001,
        // hence a call for drive 0 and another for drive 3.
        usb_msc_on_message(0xf0ff0131u, 1, 0);
        EXPECT_TRUE(f.has("usb_msc(c300101e,0)"));
        EXPECT_TRUE(f.has("usb_msc(c300101e,3)"));
        EXPECT_EQ(app_status.msc_active, 0u);
        EXPECT_TRUE(logged_has("[app_usb_msc] release sd card to FIO"));
        usb_msc_on_message(0xf0ff0131u, 0, 0);
        // The list was not cleared in between, but the return uses command c300101d rather than
        // c300101e, so the earlier calls cannot satisfy this check.
        EXPECT_TRUE(f.has("usb_msc(c300101d,3)"));
        EXPECT_EQ(app_status.msc_active, 1u);
        // The cable out: the main application, the class stopped.
        usb_msc_on_message(HMSG_USB_DETECT_REMOVE, 0, 0);
        drain();
        EXPECT_EQ(app_mgr.current, app_hook_get_main_app_id());
        EXPECT_EQ(app_status.msc_active, 0u);
        EXPECT_EQ(usb_msc_gui(10, 0, 0), -1);

        // The plain screen waits for the player's report; a jack before it is only logged.
        app_status.display_mode = 1;
        // The display mode is set before the switch because the ready flag is already decided when
        // the application has started.
        to(cardv_ids.usb_msc);
        EXPECT_EQ(app_usb_msc.gflags & APP_GF_READY, 0u);
        usb_msc_on_message(HMSG_HDMI_IN, 0, 0);
        EXPECT_TRUE(logged_has("[app_usb_msc] System is not ready. Jack event will be handled later"));
        // The player's report: it sets the ready flag, after which the removal below is acted
        // upon.
        usb_msc_on_message(0xc0000001u, 0, 0);
        EXPECT_NE(app_usb_msc.gflags & APP_GF_READY, 0u);
        usb_msc_on_message(HMSG_USB_REMOVED_APP, 0, 0);
        drain();
        EXPECT_EQ(app_mgr.current, app_hook_get_main_app_id());
        // Put back so that the plain screen does not stay selected beyond this part.
        app_status.display_mode = 0;
    });
}

// ---- face and smile ----
std::vector<std::pair<UW, UW>> algo_cmds;
// The first parameter is kept for the two enable commands and replaced by 0 for others, so
// CARDV_IMG_FACE_RESULT compares equal whatever it was given.
int algo_command(UW cmd, UW p1, UW) { algo_cmds.push_back({cmd, cmd == CARDV_IMG_FACE_ENABLE || cmd == CARDV_IMG_SMILE_ENABLE ? p1 : 0}); return 0; }
int rec_handle = 0;
std::vector<std::pair<INT, UW>> enables;
// Registration hands out consecutive handles. Enabling passes the address of two words, the handle
// and then on or off, which are copied at once into the list.
int rec_command(UW cmd, UW, UW p2)
{
    if (cmd == REC_CMD_PREVIEW_PROC_REGISTER) return rec_handle++;
    if (cmd == REC_CMD_ENABLE_PREVIEW_PROC) {
        const UW *r = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
        enables.push_back({static_cast<INT>(r[0]), r[1]});
    }
    return 0;
}
int none() { return 0; }
int none3(UW, UW, UW) { return 0; }
int none1(UW) { return 0; }
// Of the seven entries just the sixth, the command handler, does anything; the stubs fill the
// others with matching signatures. The order must follow mw_component_ops.
const mw_component_ops algo_ops = {none, none, none, none3, none3, algo_command, none1};
const mw_component_ops rec_ops = {none, none, none, none3, none3, rec_command, none1};
int hook_calls;
// A call with both buffers counts 1 and a call lacking one counts 100, so a total below 100 also
// proves that no call came with a null buffer.
void hook(UB *b1, UB *b2) { hook_calls += b1 && b2 ? 1 : 100; }

TEST_F(CardvMisc, FaceAndSmileAreExclusiveAndPolledWhileRunning)
{
    run([&] {
        install();
        // The control keeps its state outside the fixture, so it is reset before the counters are
        // read.
        app_facesmile_reset();
        algo_cmds.clear();
        enables.clear();
        hook_calls = 0;
        // Without the initialiser (the car recorder's case): nothing is sent, the mode recorded.
        app_facesmile_set_mode(1);
        // Setting a mode just records it; apply is the step that sends commands, and here it
        // succeeds without sending any.
        EXPECT_EQ(app_facesmile_apply(), 0);
        EXPECT_EQ(app_facesmile_get_mode(), 1);
        EXPECT_TRUE(algo_cmds.empty());
        app_facesmile_set_mode(0);
        app_facesmile_apply();
        EXPECT_TRUE(algo_cmds.empty()) << "mode 0 with nothing running sends nothing";

        // The fakes have to be registered before app_facesmile_init, which takes its preview
        // handles from the recorder.
        mw_registry_reset();
        int index = -1;
        ASSERT_GE(VQP_system_cmd(0xb000112fu, static_cast<UW>(reinterpret_cast<uintptr_t>(&algo_ops)), 0), 0);
        ASSERT_GE(VQP_system_cmd(MW_SYS_REG_RECORDER, static_cast<UW>(reinterpret_cast<uintptr_t>(&rec_ops)),
                                 static_cast<UW>(reinterpret_cast<uintptr_t>(&index))), 0);
        // Starting at 4 makes the handles recognisable: face gets 4 and smile gets 5, as the
        // enable records below show.
        rec_handle = 4;
        ASSERT_EQ(app_facesmile_init(), 0);
        app_facesmile_set_aux(7);
        EXPECT_EQ(app_facesmile_get_aux(), 7);
        app_face_set_hook(hook);
        app_face_notify_enable(1);
        // A value other than zero is planted before the start so that the clearing can be seen.
        app_facesmile_buffer(1)[6] = 0x55;
        app_facesmile_set_mode(1);
        app_facesmile_apply();
        EXPECT_EQ(algo_cmds, (std::vector<std::pair<UW, UW>>{{CARDV_IMG_FACE_ENABLE, 1}}));
        EXPECT_EQ(enables, (std::vector<std::pair<INT, UW>>{{4, 1}}));
        EXPECT_EQ(app_facesmile_buffer(1)[6], 0) << "the count field cleared at the start";
        // Smile refused while face runs.
        EXPECT_EQ(app_smile_enable(1), 0);
        EXPECT_EQ(algo_cmds.size(), 1u);
        serve(1000);
        // Nine calls within the 1000 served mean an average spacing of no more than about 111.
        EXPECT_GE(hook_calls, 9);
        EXPECT_LT(hook_calls, 100);
        // Mode 2 stops face first, then smile.
        algo_cmds.clear();
        enables.clear();
        app_facesmile_set_mode(2);
        app_facesmile_apply();
        EXPECT_EQ(algo_cmds, (std::vector<std::pair<UW, UW>>{{CARDV_IMG_FACE_ENABLE, 0}, {CARDV_IMG_FACE_RESULT, 0},
                                                             {CARDV_IMG_SMILE_ENABLE, 1}}));
        // Handle 4 goes off before handle 5 comes on, so the two detections never overlap.
        EXPECT_EQ(enables, (std::vector<std::pair<INT, UW>>{{4, 0}, {5, 1}}));
        // Off: the poll is gone.
        app_facesmile_set_mode(0);
        app_facesmile_apply();
        // Sampled after the apply, so a poll left running would raise the count during the serve.
        const int before = hook_calls;
        serve(500);
        EXPECT_EQ(hook_calls, before);
        app_facesmile_reset();
        // Takes the fake components out of the registry again, so that later tests do not reach
        // them.
        mw_registry_reset();
    });
}

}  // namespace
