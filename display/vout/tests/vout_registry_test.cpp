// The vout device registry's wrappers, the LCD panel registry with the built-in panel's hooks,
// the LCD picture settings, and the panel timing routine's background colours.
#include <gtest/gtest.h>

#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>

#include "vout/hdmi_dev.h"
#include "vout/lcd_panel.h"
#include "vout/vout_dev.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

// A recording device: which operation got which value.
std::vector<std::pair<std::string, int>> calls;
// The four recorders ignore the device pointer and append to the shared calls list, so the list
// keeps both the order and the values in which the wrappers reached the device. Nothing empties it
// between tests; a test that compares it clears it first.
void rec_brightness(vout_dev *, int v) { calls.push_back({"brightness", v}); }
void rec_contrast(vout_dev *, int v) { calls.push_back({"contrast", v}); }
void rec_colour(vout_dev *, int v) { calls.push_back({"colour", v}); }
void rec_flip(vout_dev *, int v) { calls.push_back({"flip", v}); }

// Puts the recorder into slot ch. The record is a local whose life ends here, while the tests call
// its operations afterwards, so they depend on the registry holding its own copy. ASSERT_EQ leaves
// this helper alone on failure; the calling test body goes on.
void register_recorder(int ch)
{
    vout_dev d = {};
    d.id = ch;
    // Four operations are filled in and the rest stay null from the = {} above. That is why a stop
    // on a registered recorder still answers -1.
    d.ops.brightness = rec_brightness;
    d.ops.contrast = rec_contrast;
    d.ops.colour = rec_colour;
    d.ops.flip = rec_flip;
    ASSERT_EQ(vout_dev_register(ch, &d), 0);
}

// Indexed by application channel, which runs from 1 to 2 here; entry 0 is not read, because
// chan_device answers 255 for anything outside that range.
int device_of_app_channel[3];
int system_type;
int chan_device(int app_ch) { return app_ch >= 1 && app_ch <= 2 ? device_of_app_channel[app_ch] : 255; }
int sys_type() { return system_type; }
constexpr lcd_app_services fake_app = {.chan_device = chan_device, .system_type = sys_type};

// The results are static so that the captureless lambda given to go() can fill them and the checks
// after it can read them. The tests below use the same scheme.
TEST_F(VoutPicture, EmptySlotsAnswerMinusOneOr255AndCallNothing)
{
    static std::vector<int> rv;
    go([] {
        calls.clear();
        vout_dev_clear(0);
        vout_dev_clear(1);
        // A braced list is evaluated left to right, so these fourteen answers line up with the
        // first fourteen entries of want. The eleventh, vout_dev_op11, is the one that reports an
        // empty slot as 255. The last two cover index 2 and a null record, both answered with -1.
        rv = {vout_dev_spare(0, 1, 2), vout_dev_config(0, 34, 0x1009), vout_dev_set_brightness(0, 1),
              vout_dev_set_contrast(1, 1), vout_dev_set_colour(0, 1), vout_dev_stop(1), vout_dev_set_flip(0, 1),
              vout_dev_spare8(0, 1), vout_dev_spare9(1, 1), vout_dev_op10(0, nullptr), vout_dev_op11(0, nullptr),
              vout_dev_set_mode(1, 34, 0x1009), vout_dev_set_brightness(2, 1), vout_dev_register(0, nullptr)};
        register_recorder(1);
        rv.push_back(vout_dev_set_brightness(1, 7));   // a registered operation: 0 after the call
        rv.push_back(vout_dev_stop(1));                // not in the record: -1
    });
    const std::vector<int> want = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 255, -1, -1, -1, 0, -1};
    EXPECT_EQ(rv, want);
    // One entry in total: the calls on empty slots and the missing stop operation left no trace.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"brightness", 7}}));
}

TEST_F(VoutPicture, TheBuiltInPanelIsSelectedWithItsLinesAndItsHooksFollowTheSystemType)
{
    static int sel, ntsc_mode, pal_mode, aspect, variant_rv, value, init_rv, after_variant;
    static std::string log;
    static UH w, h;
    static int flags[4], defaults[4];
    static bool lcd_registered;
    go([] {
        // Set before the panel is used, since its mode hook depends on the system type that these
        // services supply.
        lcd_set_app_services(&fake_app);
        sel = lcd_panel_select(0);
        // Taken straight after the selection, before the bus and panel start-up can push the two
        // wanted lines out of the tail.
        log = log_tail(2);
        gpio_init();
        ASSERT_EQ(spi_init(), 0);
        vout_dev_clear(0);
        init_rv = lcd_panel_init(0);
        // The slot was cleared just before lcd_panel_init, so a name found here comes from that
        // call. The && keeps a null slot from being dereferenced.
        lcd_registered = vout_dev_get(0) && std::string(vout_dev_get(0)->name) == "GIANTPLUS GPG96244QS1";
        // The hook asks for the system type on each call rather than once at start-up: the same
        // hook gives 34 with type 0 and 41 with type 1, with no new initialisation between.
        system_type = 0;
        ntsc_mode = lcd_panel_call_hook1(0);
        system_type = 1;
        pal_mode = lcd_panel_call_hook1(0);
        aspect = lcd_panel_call_hook2(0);
        variant_rv = lcd_panel_select_variant(0, 0);
        after_variant = lcd_panel_call_hook1(0);   // still variant 2
        value = lcd_panel_value_hook(0);
        lcd_panel_get_size(0, &w, &h);
        flags[0] = lcd_panel_has_flag0(0), flags[1] = lcd_panel_has_flag1(0), flags[2] = lcd_panel_has_flag2(0),
        flags[3] = lcd_panel_has_flag3(0);
        defaults[0] = lcd_panel_get_brightness(0), defaults[1] = lcd_panel_get_contrast(0),
        defaults[2] = lcd_panel_get_colour(0), defaults[3] = lcd_panel_get_on_delay(0);
        // The services pointer outlives the test, so it is taken back here to keep the fake from
        // answering in a later test.
        lcd_set_app_services(nullptr);
    });
    EXPECT_EQ(sel, 0);
    EXPECT_NE(log.find("LCD panel selected: gpg96244\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Registered LCD[0] gpg96244qs1"), std::string::npos) << log;
    EXPECT_EQ(init_rv, 0);
    EXPECT_TRUE(lcd_registered);
    EXPECT_EQ(ntsc_mode, 34);
    EXPECT_EQ(pal_mode, 41);
    EXPECT_EQ(aspect, 0x1009);
    EXPECT_EQ(variant_rv, 0);
    EXPECT_EQ(after_variant, 41);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 240);
    EXPECT_EQ((std::vector<int>(flags, flags + 4)), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ((std::vector<int>(defaults, defaults + 4)), (std::vector<int>{65, 65, 125, 100}));
}

// The recorder stands in slot 0 while the fake services decide which device the channel shows. The
// refused flip leaves no entry in the recorded sequence, so the first one is the brightness of 0
// sent with the backlight off.
TEST_F(VoutPicture, TheLcdSettingsStoreAndReachTheDeviceAsTheBacklightAndTheChannelsDeviceSay)
{
    static int flip_not_lcd, flip_kept, flip_lcd;
    static UB stored_brightness;
    go([] {
        calls.clear();
        lcd_set_app_services(&fake_app);
        register_recorder(0);
        device_of_app_channel[2] = 1;   // index 0's application channel shows the TV
        // Answers -1 because the channel is on another device, yet the value is stored: the getter
        // returns 1 on the next line, and that 1 is what reaches the LCD later.
        flip_not_lcd = lcd_set_flip(0, 1);
        flip_kept = lcd_get_flip(0);
        lcd_set_brightness(0, 0);       // stored as 1; the backlight is off: the device gets 0
        stored_brightness = lcd_settings(0)[2];
        // Switching the backlight on sends the stored brightness, which is 1 and not the 0 that
        // was asked for, because zero was raised to 1 when it was stored.
        lcd_set_backlight(0, 1);        // now the brightness
        lcd_set_brightness(0, 80);
        // A value of -1 keeps the stored setting but still sends it: the device receives the
        // default contrast of 65.
        lcd_set_contrast(0, -1);        // kept
        device_of_app_channel[2] = 0;   // the LCD
        // The same -1 rule for the flip: the 1 stored during the refused call goes out now that
        // the channel shows the LCD, and the answer is 0.
        flip_lcd = lcd_set_flip(0, -1);
        lcd_set_backlight(0, 0);
        // Sends all four settings in the order flip, brightness, contrast, colour. Brightness goes
        // out as 0, although 80 was set last, because the backlight is off.
        lcd_apply_settings(0);
        lcd_set_app_services(nullptr);
    });
    EXPECT_EQ(flip_not_lcd, -1);
    EXPECT_EQ(flip_kept, 1);
    EXPECT_EQ(stored_brightness, 1);
    EXPECT_EQ(flip_lcd, 0);
    const std::vector<std::pair<std::string, int>> want = {
        {"brightness", 0}, {"brightness", 1}, {"brightness", 80}, {"contrast", 65}, {"flip", 1}, {"brightness", 0},
        {"flip", 1},       {"brightness", 0}, {"contrast", 65},   {"colour", 125},
    };
    EXPECT_EQ(calls, want);
}

// The timing routine's background: seven packed colours, black for any other.
TEST_F(VoutPicture, ThePanelTimingsBackgroundWordGivesItsColourOrBlack)
{
    static std::vector<UW> got;
    go([this] {
        up();
        layer_up();
        // The first seven words come back unchanged. 0x123456 is not among them and becomes
        // 0x108080, which is black with luma 16 and both chroma values 128. The last word is that
        // black itself, so it gives the same result.
        for (UW packed : {0x29F06Eu, 0x515AF0u, 0x6ACADEu, 0x913622u, 0xAAA610u, 0xD21092u, 0xEB8080u, 0x123456u, 0x108080u}) {
            W t[VOUT_LCD_TIMING_WORDS] = {};
            t[4] = 1716, t[5] = t[6] = 263, t[26] = 2, t[33] = 27000000, t[25] = W(packed);
            ASSERT_EQ(vout_lcd_apply_timing(0, t), 0);
            // Register names are byte offsets while the display image is an array of 32-bit words,
            // hence the division by 4.
            got.push_back(dsp_vout_display_image(0)[VOUT_REG_BG_COLOR / 4]);
        }
        // The loop above passes the same t[26] = 2 with t[1] = 0 and is accepted, so the scan
        // value alone is not what gets this table refused.
        W bad[VOUT_LCD_TIMING_WORDS] = {};
        bad[1] = 1, bad[26] = 2;   // a digital video path with a progressive scan
        ASSERT_EQ(vout_lcd_apply_timing(0, bad), -1);
    });
    const std::vector<UW> want = {0x29f06e, 0x515af0, 0x6acade, 0x913622, 0xaaa610, 0xd21092, 0xeb8080, 0x108080, 0x108080};
    EXPECT_EQ(got, want);
    EXPECT_NE(log_tail(4).find("The format 2 is not supported"), std::string::npos);
}

}  // namespace

namespace {

int checks, modes_set;
// Returning the id of the record it was handed shows that the wrapper passes on the registered
// device, here 1. Mode 99 gives -2, a value the wrappers do not use for an empty slot, so a
// device's own error can be told from a missing device.
int hdmi_set_mode(hdmi_dev *d, int mode, int) { modes_set++; return mode == 99 ? -2 : d->id; }
// Hands back the running count, so an answer of 1 shows both that the result is passed through and
// that the operation ran once.
int hdmi_check(hdmi_dev *, void *) { return ++checks; }
UH hdmi_encoding(hdmi_dev *, int e) { return UH(e + 1); }
void listener(int) {}

TEST_F(Dsp, TheHdmiSlotOneIsFoundThoughUnalignedAndAFifthListenerIsRefused)
{
    static int rv_mode, rv_bad, rv_check, empty[6], listeners[5], info_rv;
    static UH enc, enc_empty;
    static uintptr_t slot1;
    static UB info[HDMI_SINK_INFO_SIZE];
    go([] {
        // Static because the record holds a pointer to this table and not the bytes; the table has
        // to outlive the local d.
        static const UB sink_info[HDMI_SINK_INFO_SIZE] = {1, 2, 3};
        hdmi_dev d;
        memset(&d, 0, sizeof d);
        strcpy(d.name, "ZELV");
        d.id = 1;
        d.output_type = 2;
        d.ops.set_mode = hdmi_set_mode;
        d.ops.check = hdmi_check;
        d.ops.encoding = hdmi_encoding;
        d.sink_info = sink_info;
        // Slot 0 is emptied to serve as the missing device for the refusals below, while slot 1
        // takes the record.
        hdmi_dev_clear(0);
        ASSERT_EQ(hdmi_dev_register(1, &d), 0);
        slot1 = uintptr_t(hdmi_dev_get(1));
        rv_mode = hdmi_dev_set_mode(1, 16, 0x1009);
        rv_bad = hdmi_dev_set_mode(1, 99, 0x1009);
        rv_check = hdmi_dev_check(1);
        enc = hdmi_dev_set_encoding(1, 4);
        info_rv = hdmi_dev_get_sink_info(1, info);
        empty[0] = hdmi_dev_set_mode(0, 16, 0x1009);
        empty[1] = hdmi_dev_stop(1);   // no stop operation
        empty[2] = hdmi_dev_check(0);
        empty[3] = int(hdmi_dev_get_3d_caps(1, 16, 0x1009));
        empty[4] = hdmi_dev_get_sink_info(0, info);
        empty[5] = hdmi_dev_register(1, nullptr);
        // The encoding wrapper returns an unsigned 16-bit value, so its -1 for an empty slot shows
        // up as 0xffff.
        enc_empty = hdmi_dev_set_encoding(0, 4);
        // The same function is added each time and duplicates are not merged: four additions fill
        // the places and the fifth answers -1.
        for (int i = 0; i < 5; i++) listeners[i] = hdmi_dev_add_listener(1, listener);
    });
    // The slot's address is not a multiple of four, so code that reaches a slot by pointer must
    // not assume word alignment.
    EXPECT_NE(slot1 % 4, 0u);
    EXPECT_EQ(rv_mode, 1);
    EXPECT_EQ(rv_bad, -2);
    EXPECT_EQ(rv_check, 1);
    EXPECT_EQ(enc, 5);
    EXPECT_EQ(info_rv, 0);
    EXPECT_EQ(info[2], 3);
    EXPECT_EQ((std::vector<int>(empty, empty + 6)), (std::vector<int>{-1, -1, -1, 0, -1, -1}));
    EXPECT_EQ(enc_empty, 0xffff);
    EXPECT_EQ((std::vector<int>(listeners, listeners + 5)), (std::vector<int>{0, 0, 0, 0, -1}));
}

}  // namespace
