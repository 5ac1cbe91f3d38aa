// The application's audio wrappers: the commands each sends to the component of the audio role
// (a recording fake here; these tests put a double in the place of app_sound_play, which the
// booted camera's key sound covers), the input and output routing chosen from the jack and display state,
// the volume cap; the real component registered by the start-up's set-up, and the audio events
// forwarded into the application's queue.
#include "app_fixture.h"

#include <array>

#include "app3/app_audio.h"
#include "audio/au_api.h"
#include "mw/mw_audio.h"

using namespace apptest;

namespace {

using audio_fake = testsupport::mw_fake<MW_ROLE_AUDIO>;

int chan1_device = 0xff;

std::vector<testsupport::mw_call> sent() { return audio_fake::get().calls; }

}  // namespace

// The display library's answer, scripted.
extern "C" int __wrap_app_disp_get_chan_device(int channel) { return channel == 1 ? chan1_device : 0xff; }

namespace {

class AppAudio : public App {
protected:
    void SetUp() override
    {
        App::SetUp();
        chan1_device = 0xff;
    }
};

TEST_F(AppAudio, EachWrapperSendsItsCommand)
{
    struct row {
        const char *what;
        std::function<int()> call;
        std::vector<testsupport::mw_call> want;
    };
    const std::vector<row> rows = {
        {"set_input", [] { return app_audio_set_input(5); }, {{MW_AUDIO_INPUT, 5, 0}}},
        {"set_output", [] { return app_audio_set_output(4); }, {{MW_AUDIO_OUTPUT, 4, 0}}},
        {"cmd_1002", [] { return app_audio_cmd_1002(7); }, {{MW_AUDIO_VALUE_A, 7, 0}}},
        {"cmd_1003", [] { return app_audio_cmd_1003(8); }, {{MW_AUDIO_VALUE_B, 8, 0}}},
        {"cmd_1006", [] { return app_audio_cmd_1006(1); }, {{MW_AUDIO_SWITCH_A, 1, 0}}},
        {"cmd_1007", [] { return app_audio_cmd_1007(0); }, {{MW_AUDIO_SWITCH_B, 0, 0}}},
        {"cmd_100d", [] { return app_audio_cmd_100d(1); }, {{MW_AUDIO_MONO2STEREO, 1, 0}}},
        {"volume 100 capped", [] { return app_audio_set_volume(100); }, {{MW_AUDIO_VOLUME, 64, 0}}},
        {"volume 30", [] { return app_audio_set_volume(30); }, {{MW_AUDIO_VOLUME, 30, 0}}},
        {"enable on", [] { return app_audio_enable(1); }, {{MW_AUDIO_NOP, 0, 0}}},
        {"enable off", [] { return app_audio_enable(0); }, {}},
        {"cmd", [] { return app_audio_cmd(MW_AUDIO_CLIP, 3, 9); }, {{MW_AUDIO_CLIP, 3, 9}}},
        {"current sound", [] { return app_sound_play_current(); }, {{MW_AUDIO_WAIT_BEEP, 0, 0}}},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            audio_fake::get().install();
            EXPECT_EQ(r.call(), 0);
            EXPECT_EQ(sent(), r.want);
        }
        EXPECT_EQ(app_audio_not_ready(), 0);
    });
    EXPECT_NE(uart_text().find("This API is not ready!"), std::string::npos);
}

TEST_F(AppAudio, TheRoutingFollowsTheJacksAndTheDisplay)
{
    struct row {
        UB b0, b1, b2;
        int chan1;
        UW in, out;
    };
    const row rows[] = {
        {1, 0, 0, 0xff, APP_AUDIO_IN_MIC, APP_AUDIO_OUT_SPEAKER},
        {0, 0, 0, 0xff, APP_AUDIO_IN_LINE, APP_AUDIO_OUT_SPEAKER},
        {1, 0, 1, 0xff, APP_AUDIO_IN_LINE, APP_AUDIO_OUT_SPEAKER},
        {0, 1, 0, 0xff, APP_AUDIO_IN_LINE, APP_AUDIO_OUT_LINE},
        {0, 1, 0, 0, APP_AUDIO_IN_LINE, APP_AUDIO_OUT_LINE},   // the LCD on channel 1
        // HDMI on channel 1 wins over the line output
        {0, 1, 0, 2, APP_AUDIO_IN_LINE, APP_AUDIO_OUT_HDMI},
        {1, 0, 0, 2, APP_AUDIO_IN_MIC, APP_AUDIO_OUT_HDMI},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << int(r.b0) << int(r.b1) << int(r.b2) << " device " << r.chan1);
            audio_fake::get().install();
            app_audio_set_jack_b0(r.b0);
            app_audio_set_jack_b1(r.b1);
            app_audio_set_jack_b2(r.b2);
            chan1_device = r.chan1;
            EXPECT_EQ(app_audio_update_routing(), 0);
            EXPECT_EQ(sent(), (std::vector<testsupport::mw_call>{{MW_AUDIO_INPUT, r.in, 0}, {MW_AUDIO_OUTPUT, r.out, 0}}));
        }
        app_audio_set_jack_b3(9);
        app_audio_set_jack_b4(4);
        EXPECT_EQ(app_audio_get_jack_b1(), 0);
        EXPECT_EQ(app_audio_get_jack_b2(), 0);
        EXPECT_EQ(app_audio_get_jack_b3(), 9);
        app_audio_set_out_option(0x40);
        EXPECT_EQ(app_audio_get_out_option(), 0x40);
    });
}

// The start-up's set-up registers the firmware's own component for the audio role (commands
// before it fail with the dispatcher's message) and attaches the event forwarder once, however
// often it runs: an audio event reaches the application's queue with its parameters.
TEST_F(AppAudio, TheSetUpRegistersTheComponentAndForwardsAudioEvents)
{
    int before = 0, nop = -9, unknown = 0;
    std::vector<std::array<UW, 3>> got;
    run([&] {
        before = app_audio_set_volume(10);
        ASSERT_EQ(app_audio_setup(), 0);
        ASSERT_EQ(app_audio_setup(), 0);
        nop = app_audio_cmd(MW_AUDIO_NOP, 0, 0);
        unknown = app_audio_cmd(0xc200100eu, 0, 0);
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) mq_msg_rel(m);
        audio_event_send(AUDIO_EV_PWR_BEEP_DONE, 1, 2);
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            got.push_back({m->msg_id, m->param[0], m->param[1]});
            mq_msg_rel(m);
        }
        EXPECT_EQ(audio_event_callback_detach(app_audio_event_fwd), 0);
        EXPECT_EQ(audio_event_callback_detach(app_audio_event_fwd), -1) << "attached twice";
    });
    const std::string u = uart_text();
    EXPECT_NE(u.find("No audio was registered"), std::string::npos);
    EXPECT_EQ(before, 0);   // the wrapper's own result; the dispatcher refused
    EXPECT_EQ(nop, 0);
    EXPECT_EQ(unknown, -1);
    EXPECT_NE(u.find("ZELV_AUDIO: unknown command C200100E"), std::string::npos);
    EXPECT_EQ(got, (std::vector<std::array<UW, 3>>{{AUDIO_EV_PWR_BEEP_DONE, 1, 2}}));
}

}  // namespace
