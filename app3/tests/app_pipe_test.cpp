// The pipes: made through the recorder, player and editor entries (recording stand-ins of those
// middleware services that hand out distinct handles and trace every call in one list), found
// by pipe-type bit, and the set-up switch's order of commands.
#include <algorithm>

#include <mwsys/syscmd.h>
#include <player/plyr_core.h>
#include <player/plyr_photo.h>
#include <player/plyr_thumb.h>
#include <player/plyr_video.h>
#include <recorder/rec_codes.h>
#include <system/mw_startup.h>

#include "app_fixture.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"

using namespace apptest;

namespace {

struct traced {
    char who;   // 'r' recorder, 'p' player, 'e' editor
    UW cmd, p1, p2;
    bool operator==(const traced &o) const { return who == o.who && cmd == o.cmd && p1 == o.p1 && p2 == o.p2; }
};
std::ostream &operator<<(std::ostream &os, const traced &t)
{
    return os << t.who << std::hex << " 0x" << t.cmd << " 0x" << t.p1 << " 0x" << t.p2 << std::dec;
}

std::vector<traced> &trace()
{
    static std::vector<traced> t;
    return t;
}
std::map<UW, int> &states()   // recorder pipe -> its answer to 0xba001057
{
    static std::map<UW, int> s;
    return s;
}

constexpr UW REC_REGISTER = 0xba0010b3u, REC_CREATE = 0xba0010b4u, PLYR_REGISTER = 0xc0001006u,
             PLYR_CREATE = 0xc0001001u, EDT_CREATE = 0xbb001001u;

// A middleware service that hands out handles (recorder from 1, player from 11) and traces.
template <char Who, int Role>
struct service {
    static int command(UW cmd, UW p1, UW p2)
    {
        static INT next = Who == 'r' ? 1 : 11;
        trace().push_back({Who, cmd, p1, p2});
        if (cmd == REC_REGISTER || cmd == REC_CREATE || cmd == PLYR_REGISTER || cmd == PLYR_CREATE) {
            *reinterpret_cast<INT *>(static_cast<uintptr_t>(p2)) = next++;
            return 0;
        }
        if (cmd == EDT_CREATE) return 7;
        if (cmd == REC_CMD_GET_STATE) return states()[p1];
        return 0;
    }
    static int zero() { return 0; }
    static int three(UW, UW, UW) { return 0; }
    static int status(UW) { return 0; }
    static void install()
    {
        static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three,
                                             .get = three, .command = command, .status = status};
        int idx = -1;
        mw_role_register(Role, &ops, &idx);
    }
};

std::vector<traced> calls_since(size_t n) { return std::vector<traced>(trace().begin() + n, trace().end()); }

class AppPipe : public App {
protected:
    void pipes(std::function<void()> body, bool player = true)
    {
        run([body, player] {
            trace().clear();
            states().clear();
            app_pipe_reset();
            app_pipe_set_services(nullptr);
            service<'r', MW_ROLE_RECORDER>::install();
            if (player) {
                service<'p', MW_ROLE_PLAYER>::install();
                service<'e', MW_ROLE_EDITOR>::install();
            }
            body();
        });
    }
};

}  // namespace

TEST_F(AppPipe, RecorderPipesAreMadeOnceAndFoundByTheirBits)
{
    pipes([&] {
        ASSERT_EQ(app_pipe_create_rec_pipes(), 0);
        const int av = app_pipe_get_rec_pipe(APP_PIPE_REC_AV), photo = app_pipe_get_rec_pipe(APP_PIPE_REC_PHOTO),
                  pccam = app_pipe_get_rec_pipe(APP_PIPE_REC_PCCAM);
        EXPECT_GE(av, 0);
        EXPECT_GE(photo, 0);
        EXPECT_GE(pccam, 0);
        EXPECT_NE(av, photo);
        EXPECT_NE(photo, pccam);
        EXPECT_EQ(app_pipe_get_rec_pipe(APP_PIPE_REC_CURRENT), photo);   // the photo pipe first
        EXPECT_EQ(app_pipe_get_rec_pipe(APP_PIPE_REC_VOICE), -1);        // not made by the library
        EXPECT_EQ(app_pipe_rec_created(), 1);
        // The system knows where the AV, photo and second AV handles live.
        EXPECT_EQ(mw_get_sys_callback(0x65), &app_pipe_handles[APP_PH_AV]);
        EXPECT_EQ(mw_get_sys_callback(0x66), &app_pipe_handles[APP_PH_PHOTO]);
        EXPECT_EQ(mw_get_sys_callback(0x67), &app_pipe_handles[APP_PH_AV2]);
        // The AV recorder's own descriptor is registered; the services not built say so.
        EXPECT_EQ(trace()[0].cmd, REC_REGISTER);
        EXPECT_NE(trace()[0].p1, 0u);
        // Without a free-space monitor of the application's own, the recorder's storage watch is
        // switched on for the AV pipe on the timer-based monitor.
        const traced watch{'r', 0xba0010f9u, static_cast<UW>(av), get_mw_monitor(0)};
        EXPECT_NE(std::find(trace().begin(), trace().end(), watch), trace().end());
        EXPECT_FALSE(logged_has("card_space_mon not built"));
        // Again: nothing more is made.
        const size_t n = trace().size();
        EXPECT_EQ(app_pipe_create_rec_pipes(), -1);
        EXPECT_EQ(trace().size(), n);
        // Unknown bits.
        EXPECT_EQ(app_pipe_get_rec_pipe(0x40), -1);
        EXPECT_TRUE(logged_has("No such recorder pipe"));
        EXPECT_EQ(app_pipe_get_plyr_pipe(0x1000), -1);
        EXPECT_TRUE(logged_has("No such player pipe"));
        EXPECT_EQ(app_pipe_get_editor_pipe(APP_PIPE_REC_AV), -1);
        EXPECT_TRUE(logged_has("No such editor pipe"));
        states()[static_cast<UW>(av)] = 6;
        EXPECT_EQ(app_pipe_rec_state(APP_PIPE_REC_AV), 6);
        app_pipe_rec_state(0x40);
        EXPECT_EQ(trace().back(), (traced{'r', REC_CMD_GET_STATE, 0xffffffffu, 0}));
    });
}

TEST_F(AppPipe, AFailedRegistrationLeavesItsHandleMissingAndTheOthersAreTried)
{
    pipes([&] {
        app_pipe_services s{};
        s.rec_impl[0] = nullptr;   // refused by this recorder
        app_pipe_set_services(&s);
        mw_registry_reset();
        // A recorder that refuses the AV descriptor (null) but takes the others.
        struct refusing {
            static int command(UW cmd, UW p1, UW p2)
            {
                trace().push_back({'r', cmd, p1, p2});
                static INT next = 1;
                if (cmd == REC_REGISTER && p1 == 0 && trace().size() == 1) return -5;
                if (cmd == REC_REGISTER || cmd == REC_CREATE) *reinterpret_cast<INT *>(static_cast<uintptr_t>(p2)) = next++;
                return 0;
            }
            static int zero() { return 0; }
            static int three(UW, UW, UW) { return 0; }
            static int status(UW) { return 0; }
        };
        static const mw_component_ops ops = {.init = refusing::zero, .lock = refusing::zero, .unlock = refusing::zero,
                                             .set = refusing::three, .get = refusing::three,
                                             .command = refusing::command, .status = refusing::status};
        int idx = -1;
        mw_role_register(MW_ROLE_RECORDER, &ops, &idx);
        app_pipe_create_rec_pipes();
        EXPECT_EQ(app_pipe_get_rec_pipe(APP_PIPE_REC_AV), -1);
        EXPECT_GE(app_pipe_get_rec_pipe(APP_PIPE_REC_PHOTO), 0);
        EXPECT_GE(app_pipe_get_rec_pipe(APP_PIPE_REC_PCCAM), 0);
        EXPECT_TRUE(logged_has("[RiviZoz - Pipe] <create_rec_av_pipe> Registered fail : rval = -5"));
    });
}

TEST_F(AppPipe, NoRecorderOrPlayerRegistered)
{
    run([&] {
        app_pipe_reset();
        EXPECT_EQ(app_pipe_create_rec_pipes(), -1);
        EXPECT_TRUE(logged_has("No any Recorder registered"));
        EXPECT_EQ(create_plyr_video_pipe(), -1);
        EXPECT_TRUE(logged_has("No any Player registered"));
        EXPECT_EQ(app_pipe_rec_created(), 0);
        EXPECT_EQ(app_pipe_plyr_created(), 0);
    });
}

TEST_F(AppPipe, PlayerPipesAndTheEditorPipe)
{
    pipes([&] {
        ASSERT_EQ(create_plyr_video_pipe(), 0);
        const int video = app_pipe_get_plyr_pipe(APP_PIPE_PLYR_VIDEO), photo = app_pipe_get_plyr_pipe(APP_PIPE_PLYR_PHOTO),
                  thumb = app_pipe_get_plyr_pipe(APP_PIPE_PLYR_THUMB);
        EXPECT_GE(video, 0);
        EXPECT_NE(video, photo);
        EXPECT_NE(photo, thumb);
        EXPECT_GE(app_pipe_get_rec_pipe(APP_PIPE_REC_PBCAP), 0);
        EXPECT_EQ(app_pipe_get_editor_pipe(APP_PIPE_EDITOR), 7);
        // Each new player pipe configured once, with its record.
        std::vector<std::vector<UW>> cfgs;
        for (const traced &t : trace()) {
            if (t.cmd != 0xc000121cu) continue;
            const UW *r = reinterpret_cast<const UW *>(static_cast<uintptr_t>(t.p2));
            cfgs.push_back({t.p1, r[0], r[1], r[2]});
        }
        const std::vector<std::vector<UW>> want = {{static_cast<UW>(video), 0xffffffffu, 0x01010101u, 1},
                                                   {static_cast<UW>(photo), 0xffffffffu, 1, 0x80000u},
                                                   {static_cast<UW>(thumb), 0xffffffffu, 1, 1}};
        EXPECT_EQ(cfgs, want);
        // The video, photo and thumbnail pipe types are the player's own.
        std::vector<UW> types;
        for (const traced &t : trace())
            if (t.cmd == PLYR_CMD_REGISTER_TYPE) types.push_back(t.p1);
        EXPECT_NE(std::find(types.begin(), types.end(), static_cast<UW>(reinterpret_cast<uintptr_t>(&plyr_video_pipe_ops))),
                  types.end());
        EXPECT_NE(std::find(types.begin(), types.end(), static_cast<UW>(reinterpret_cast<uintptr_t>(&plyr_photo_pipe_ops))),
                  types.end());
        EXPECT_NE(std::find(types.begin(), types.end(), static_cast<UW>(reinterpret_cast<uintptr_t>(&plyr_thumb_pipe_ops))),
                  types.end());
        // The board's audio value (2: none given) to the sound and video pipes.
        size_t board = 0;
        for (const traced &t : trace()) board += t.cmd == 0xc0001225u && t.p2 == 2;
        EXPECT_EQ(board, 2u);
        EXPECT_EQ(app_pipe_plyr_created(), 1);
        EXPECT_EQ(create_plyr_video_pipe(), -1);
    });
}

TEST_F(AppPipe, SetUpSwitchOrder)
{
    pipes([&] {
        ASSERT_EQ(app_pipe_create_rec_pipes(), 0);
        ASSERT_EQ(create_plyr_video_pipe(), 0);
        const UW av = static_cast<UW>(app_pipe_get_rec_pipe(APP_PIPE_REC_AV));
        const UW photo = static_cast<UW>(app_pipe_get_rec_pipe(APP_PIPE_REC_PHOTO));
        const UW video = static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_VIDEO));
        const UW thumb = static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_THUMB));
        // The photo library's capture memory for the pipe in use: the recorder type 0x20's own
        // count, else the library's layout.
        const UW mem_cb = UW(uintptr_t(app_photo_rec_cap_mem)), dsc_cb = UW(uintptr_t(app_photo_rec_dsc_cap_mem));
        // Movie preview: the photo pipe (current, active) goes to idle first.
        states()[photo] = 1;
        size_t n = trace().size();
        app_pipe_setup_rec s = {APP_PIPE_REC_AV, 0};
        EXPECT_EQ(app_pipe_setup(&s, 0), 0);
        EXPECT_EQ(calls_since(n), (std::vector<traced>{
                                      {'r', REC_CMD_GET_STATE, photo, 0},
                                      {'r', 0xba091041u, photo, 0},
                                      {'r', REC_CMD_CAP_MEM_CB, 0, mem_cb},
                                      {'r', REC_CMD_DISPLAY_DEFAULT, av, 0},
                                      {'r', REC_CMD_BS_CREATE, 0, 0},
                                      {'r', REC_CMD_EXEC_PREVIEW, av, 0},
                                  }));
        EXPECT_EQ(app_pipe_get_rec_pipe(APP_PIPE_REC_CURRENT), static_cast<int>(av));
        // Slots lent for the AV pipe are forgotten when the recorder type changes.
        app_dsp_mem_util.reg_num = 1;
        app_dsp_mem_util.slot[0].registered = 1;
        // Photo with the thumbnail and video players, waiting for the preview.
        states()[av] = 6;
        n = trace().size();
        s = {APP_PIPE_REC_PHOTO, APP_PIPE_PLYR_VIDEO | APP_PIPE_PLYR_THUMB};
        app_pipe_setup(&s, APP_PIPE_FLAG_WAIT);
        EXPECT_EQ(calls_since(n), (std::vector<traced>{
                                      {'r', REC_CMD_GET_STATE, av, 0},
                                      {'r', 0xba091041u, av, 0},
                                      {'r', REC_CMD_CAP_MEM_CB, 0, mem_cb},
                                      {'r', REC_CMD_DISPLAY_DEFAULT, photo, 0},
                                      {'r', REC_CMD_EXEC_PREVIEW | REC_OPT_WAIT, photo, 0},
                                      {'r', REC_CMD_BS_DELETE, 0, 0},
                                      {'p', 0xc0001101u, thumb, APP_PIPE_FLAG_WAIT},
                                      {'p', 0xc0001102u, video, APP_PIPE_FLAG_WAIT},
                                  }));
        EXPECT_EQ(app_dsp_mem_util.reg_num, 0u);
        // The same recorder type: only the players and the preview; the thumbnails stop.
        n = trace().size();
        s = {APP_PIPE_REC_PHOTO, APP_PIPE_PLYR_VIDEO};
        app_pipe_setup(&s, 0);
        EXPECT_EQ(calls_since(n), (std::vector<traced>{
                                      {'p', 0xc0001100u, thumb, 0x80080000u},
                                      {'r', REC_CMD_DISPLAY_DEFAULT, photo, 0},
                                      {'r', REC_CMD_BS_CREATE, 0, 0},
                                      {'r', REC_CMD_EXEC_PREVIEW, photo, 0},
                                      {'r', REC_CMD_BS_DELETE, 0, 0},
                                  }));
        app_pipe_setup_rec got{};
        ASSERT_EQ(app_pipe_get_setup(&got), 0);
        EXPECT_EQ(got.rec_type, APP_PIPE_REC_PHOTO);
        EXPECT_EQ(got.plyr_mask, APP_PIPE_PLYR_VIDEO);
        // An unknown recorder type gives none: no current pipe, no preview.
        n = trace().size();
        s = {0x40, 0};
        app_pipe_setup(&s, 0);
        EXPECT_EQ(app_pipe_get_rec_pipe(APP_PIPE_REC_CURRENT), -1);
        for (const traced &t : calls_since(n)) EXPECT_NE(t.cmd & 0xffff00ffu, REC_CMD_EXEC_PREVIEW & 0xffff00ffu) << t;
        n = trace().size();
        s = {APP_PIPE_REC_AV2, 0};
        app_pipe_setup(&s, 0);
        const std::vector<traced> to_av2 = calls_since(n);
        EXPECT_NE(std::find(to_av2.begin(), to_av2.end(), traced{'r', REC_CMD_CAP_MEM_CB, 0, dsc_cb}), to_av2.end());
    });
}

TEST_F(AppPipe, ExecOptionsDefaultConfigurationAndThePlayersSizeStep)
{
    run([&] {
        EXPECT_EQ(app_pipe_exec_options(0x80000000u), 0x10000u);
        EXPECT_EQ(app_pipe_exec_options(1u << 16 | 1u << 17 | 1u << 19 | 1u << 20), 0x1e0000u);
        EXPECT_EQ(app_pipe_exec_options(1u << 18), 0u);
        UB rec[APP_PIPE_CFG_BYTES];
        memset(rec, 0xaa, sizeof rec);
        EXPECT_EQ(app_pipe_default_cfg(rec), 0);
        auto h16 = [&](int o) { return static_cast<UH>(rec[o] | rec[o + 1] << 8); };
        EXPECT_EQ(rec[0], 5);
        EXPECT_EQ(rec[1], 0xff);
        EXPECT_EQ(rec[2], 0);
        EXPECT_EQ(rec[3], 0xaa);   // not one of the defaults: kept
        EXPECT_EQ(rec[4], 1);
        EXPECT_EQ(h16(16), 720);
        EXPECT_EQ(h16(18), 480);
        EXPECT_EQ(h16(20), 160);
        EXPECT_EQ(h16(22), 120);
        EXPECT_EQ(h16(32), 720);
        EXPECT_EQ(h16(34), 480);
        const struct {
            UW a, b, c, size, want;
        } steps[] = {
            {4, 16, 32, 256, 1},          // up to 256: 1
            {4, 16, 32, 512, 2},          // q = 2 divides 4
            {4, 16, 32, 768, 4},          // q = 3 does not divide 4: a
            {4, 16, 32, 256 * 7, 16},     // q = 7 < b/2 = 8: b
            {4, 16, 32, 256 * 10, 32},    // q = 10 < c/2 = 16: c
            {4, 16, 32, 256 * 40, 96},    // 32 x ceil(40 / 16)
        };
        for (const auto &s : steps) EXPECT_EQ(app_pipe_plyr_step(s.a, s.b, s.c, s.size), s.want) << s.size;
    });
}
