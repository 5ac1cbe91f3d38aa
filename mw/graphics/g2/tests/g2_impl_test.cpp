// The G2 command entry, the settings, the start-up order check and the command handler task,
// with the test pipe in place of the buffer pipes and a fake display middleware.
#include "g2_fixture.h"

#include <cstring>

using namespace g2test;
using logtext::printed;

namespace {

TEST_F(G2, NothingRegisteredFailsTheCall) {
    go([] { EXPECT_EQ(cmd(0xb5001351u, 0, 0), -1); });
}

TEST_F(G2, TypesOutsideTheFrameworkAreRefused) {
    go([] {
        serve();
        instances(1);
        started(0);
        struct { UW code; const char *msg; } rows[] = {
            {0xb5000051u, "G_IMPL_ERR unknown cmd type 0x0"},
            {0xb5000151u, "G_IMPL_ERR g2 dose not support g1 cmd serial no 0x51"},
            {0xb5000951u, "G_IMPL_ERR unknown cmd type 0x900"},
            {0xb5000c51u, "G_IMPL_ERR unknown cmd type 0xC00"},
            {0xb5000f51u, "G_IMPL_ERR unknown cmd type 0xF00"},
            {0xb5001399u, "G_IMPL_ERR unknown cmd call  0xb5001399"},
            {0xb5001299u, "G_IMPL_ERR unknown operation serial no 153"},
        };
        for (const auto &r : rows) {
            EXPECT_EQ(cmd(r.code, 0, 0), -1) << std::hex << r.code;
            EXPECT_TRUE(printed(r.msg)) << r.msg;
        }
    });
}

TEST_F(G2, InstancesAndPipelines) {
    go([] {
        serve();
        EXPECT_EQ(cmd(0xb5001301u, 0, 1), -1);
        EXPECT_TRUE(printed("G_IMPL_ERR instance 0 is not used"));
        UW out = 0;
        EXPECT_EQ(cmd(G2_OPR_REG_PIPE, 0, u(&out)), -1);
        EXPECT_TRUE(printed("G_IMPL_ERR NULL pipeline pointer"));
        instances(4);
        UW id = 0;
        EXPECT_EQ(cmd(G2_OPR_CREATE_INST, 0, u(&id)), -1);
        EXPECT_TRUE(printed("G_IMPL_ERR too many pipeline."));
        EXPECT_EQ(cmd(G2_OPR_RELEASE_INST, 2), 0);
        EXPECT_EQ(calls_of("release").at(0).a, 12u);
        EXPECT_EQ(cmd(G2_OPR_RELEASE_INST, 2), -1);
        EXPECT_TRUE(printed("G_IMPL_ERR release non active instance 2"));
        tp().refuse_create = true;
        id = 0;
        EXPECT_EQ(cmd(G2_OPR_CREATE_INST, 0, u(&id)), -1);
        EXPECT_EQ(id, UW(-1));
        EXPECT_TRUE(printed("G_IMPL_ERR create pipeline error."));
        tp().refuse_create = false;
        EXPECT_EQ(cmd(G2_OPR_CREATE_INST, 0, u(&id)), 12);   // the freed slot is taken again
        EXPECT_EQ(id, 2u);
        // every create was handed the settings record
        for (const pipe_call &c : calls_of("create")) EXPECT_NE(c.b, 0u);
    });
}

TEST_F(G2, QueuedContentIsCopiedAndTheSerialWraps) {
    go([] {
        serve();
        instances(1);
        started(0);
        tp().calls.clear();
        tp().contents.clear();
        UW rec[3] = {7, 8, 9};
        EXPECT_EQ(cmd(0xb5001304u, 0, u(rec)), 0);   // queued: returns before the handler runs
        rec[0] = rec[1] = rec[2] = 0xdead;
        for (int i = 0; i < 32; i++) EXPECT_EQ(cmd(0xb5011324u + 0 * i, 0, UW(i)), 0);   // bits 23-16 ignored
        dly_tsk(10);
        auto ex = calls_of("exec");
        ASSERT_EQ(ex.size(), 33u);
        EXPECT_EQ(tp().contents[0], (std::vector<UW>{7, 8, 9}));
        EXPECT_NE(ex[0].c, u(rec));   // the handler read a copy
        EXPECT_NE(ex[0].task, 1);     // and ran in its own task
        std::vector<UW> serials;
        for (const pipe_call &c : ex) serials.push_back((c.b & G2_P1_SERIAL_MASK) >> G2_P1_SERIAL_SHIFT);
        // the start-up used none; serial 1 for the first queued command, then 2 ... 31, 0, 1
        EXPECT_EQ(serials[0], 1u);
        EXPECT_EQ(serials[30], 31u);
        EXPECT_EQ(serials[31], 0u);
        EXPECT_EQ(serials[32], 1u);
        EXPECT_EQ(ex[0].b & 0xfu, 10u);   // bits 3-0: the pipe handle
        // a bit 16 that is set makes the command waited
        EXPECT_EQ(calls_of("wait").size(), 32u);
    });
}

TEST_F(G2, WaitedCommandReturnsAfterTheSignal) {
    go([] {
        serve();
        instances(1);
        started(0);
        tp().calls.clear();
        UW rec[3] = {1, 2, 3};
        EXPECT_EQ(cmd(0xb5001332u, 0, u(rec)), 0);
        // wait, exec (in the handler task), signal, in that order, the pattern 32 + serial
        ASSERT_EQ(tp().calls.size(), 3u);
        EXPECT_EQ(tp().calls[0].op, "wait");
        EXPECT_EQ(tp().calls[1].op, "exec");
        EXPECT_EQ(tp().calls[2].op, "signal");
        EXPECT_EQ(tp().calls[0].b, 33u);
        EXPECT_EQ(tp().calls[2].b, 33u);
        EXPECT_EQ(tp().calls[0].c, 30000u);
        EXPECT_EQ(tp().calls[1].c, u(rec));   // read in place
        EXPECT_EQ(G_g2_last_sync.cmd & 0xffffu, 0x1332u);
        EXPECT_EQ(G_g2_last_sync.pattern, 33u);
    });
}

TEST_F(G2, WaitTimeoutFailsAndTheLateSignalSatisfiesNoLaterWait) {
    go([] {
        serve();
        instances(1);
        started(0);
        ASSERT_EQ(g2_impl_set(G2_CFG_ID_TIMEOUT, 50, 0), 0);
        // serials 1 and 2 queued; the signal of serial 3 (pattern 35 = bits 0, 1, 5) comes late
        EXPECT_EQ(cmd(0xb5001351u, 0), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0), 0);
        dly_tsk(5);
        tp().drop_signal = true;
        EXPECT_EQ(cmd(0xb5001309u, 0), -1);   // timed out: -1, not 0
        set_flg(tp().flag, tp().signal_later.at(0));
        tp().drop_signal = false;
        // serial 4 ... 32 + 1 = 33 is a subset of 35: without clearing, its wait would pass at once
        for (int i = 0; i < 29; i++) EXPECT_EQ(cmd(0xb5001351u, 0), 0);
        tp().drop_signal = true;
        const auto before = calls_of("wait").size();
        EXPECT_EQ(cmd(0xb5001309u, 0), -1);   // pattern 33: bits 0 and 5 were left set
        EXPECT_EQ(calls_of("wait").size(), before + 1);
        EXPECT_EQ(calls_of("wait").back().b, 33u);
        tp().drop_signal = false;
    });
}

TEST_F(G2, FullMessagePoolQueuesNothing) {
    go([] {
        serve();
        instances(1);
        started(0);
        const size_t before = calls_of("exec").size();
        tp().hold_exec = true;   // the handler stops in the first command
        UW rec[3] = {1, 2, 3};
        int ok = 0, failed = 0;
        const uint32_t t0 = coretest::now_ms();
        for (int i = 0; i < 400 && failed == 0; i++) (cmd(0xb5001304u, 0, u(rec)) == 0 ? ok : failed)++;
        EXPECT_EQ(failed, 1);
        EXPECT_GT(ok, 20);
        EXPECT_TRUE(printed("G_IMPL_ERR get mpl fail !!"));
        EXPECT_GE(coretest::now_ms() - t0, 1000u);   // about a second of retries
        tp().hold_exec = false;
        sig_sem(tp().hold_sem);
        dly_tsk(50);
        // exactly the accepted commands ran, each with its own copy
        EXPECT_EQ(calls_of("exec").size() - before, size_t(ok));
        EXPECT_EQ(tp().contents.back(), (std::vector<UW>{1, 2, 3}));
    });
}

TEST_F(G2, HandlersMayQueueButNotWait) {
    go([] {
        serve();
        instances(1);
        started(0);
        static int queued, waited;
        queued = waited = 99;
        const T_CCYC cc = {TA_STA, 0, reinterpret_cast<FP>(+[](VP_INT) {
                               if (queued != 99) return;
                               queued = g2_impl_cmd(0xb5001351u, 0, 0);
                               waited = g2_impl_cmd(0xb5001309u, 0, 0);
                           }),
                           5, 0};
        const ER_ID c = acre_cyc(&cc);
        ASSERT_GT(c, 0);
        dly_tsk(20);
        stp_cyc(ID(c));
        EXPECT_EQ(queued, 0);
        EXPECT_EQ(waited, -1);
        EXPECT_EQ(calls_of("exec").back().a & 0xffffu, 0x1351u);
    });
}

TEST_F(G2, SettingsByIdReachTheirService) {
    static std::vector<std::pair<std::string, UW>> told;
    told.clear();
    static const g2_services svc = {
        .gui_cfg = [](const g2_cfg *c) { return told.push_back({"gui", c->w[3]}), 0; },
        .gda_cfg = [](const g2_cfg *c) { return told.push_back({"gda", c->w[3]}), 0; },
        .render_cfg = [](const g2_cfg *c) { return told.push_back({"render", c->w[3]}), 0; },
        .anim_cfg = [](const g2_cfg *c) { return told.push_back({"anim", c->w[3]}), 0; },
        .demux_cfg = [](const g2_cfg *c) { return told.push_back({"demux", c->w[3]}), 0; },
    };
    g2_impl_set_services(&svc);
    go([] {
        serve();
        // start-up: animator, demux, GDA, GUI, (resource,) render
        ASSERT_EQ(told.size(), 5u);
        EXPECT_EQ(told[0].first, "anim");
        EXPECT_EQ(told[1].first, "demux");
        EXPECT_EQ(told[2].first, "gda");
        EXPECT_EQ(told[3].first, "gui");
        EXPECT_EQ(told[4].first, "render");
        told.clear();
        UW v = 0;
        EXPECT_EQ(g2_impl_get(0xb5002004u, u(&v), 0), 0);
        EXPECT_EQ(v, 128u);
        EXPECT_EQ(g2_impl_set(0xb5002004u, 77, 0), 0);
        EXPECT_EQ(g2_impl_set(0xb5002009u, 5, 0), 0);
        EXPECT_EQ(g2_impl_set(0xb500200bu, 5, 0), 0);
        EXPECT_EQ(g2_impl_set(0xb5002012u, 5, 0), 0);
        EXPECT_EQ(g2_impl_set(0xb5002013u, 5, 0), 0);
        EXPECT_EQ(g2_impl_set(0xb500200du, 5, 0), 0);   // told to nobody
        // each service got the whole record (word 3 holds the members-per-layer setting)
        using P = std::pair<std::string, UW>;
        EXPECT_EQ(told, (std::vector<P>{{"gui", 77}, {"gda", 77}, {"render", 77}, {"anim", 77}, {"demux", 77}}));
        EXPECT_EQ(g2_impl_set(0xb5002002u, 2, 0), 0);   // the resource service keeps the extra-id count
        EXPECT_EQ(G_g2_res.bmp.n_extra, 2u);
        EXPECT_EQ(g2_impl_get(0xb5002004u, u(&v), 0), 0);
        EXPECT_EQ(v, 77u);
        for (UW bad : {0xb5002003u, 0xb5002000u, 0xb5002014u}) {
            EXPECT_EQ(g2_impl_set(bad, 1, 0), -1);
            EXPECT_EQ(g2_impl_get(bad, u(&v), 0), -1);
        }
        EXPECT_EQ(g2_impl_get(0xb5002013u, u(&v), 0), -1);
        // the same through the system command's module set and get
        UW args[3] = {0xb5002005u, 9, 0};
        EXPECT_EQ(mw_module_set(UW(mw_role_word[MW_ROLE_6]), args), 0);
        EXPECT_EQ(g2_impl_get(0xb5002005u, u(&v), 0), 0);
        EXPECT_EQ(v, 9u);
    });
    g2_impl_set_services(nullptr);
}

TEST_F(G2, StartUpSequencesRunInTheCallersTask) {
    static std::vector<UW> rendered;
    rendered.clear();
    static const g2_services svc = {.render_cmd = [](UW c, UW, UW) { return rendered.push_back(c), 0; }};
    g2_impl_set_services(&svc);
    go([] {
        serve();
        instances(3);
        static UW fcb[5] = {};
        static const UW none[3] = {0, 0, 0};
        static const UW open[3] = {0, G2_RES_SRC_TABLE, 0};
        // the resource sequence: fonts' callbacks, the glyph callback, two opens
        EXPECT_EQ(cmd(0xb5001608u, 0, u(fcb)), -1);
        EXPECT_EQ(cmd(0xb5001503u, 0, u(none)), -1);
        EXPECT_EQ(cmd(0xb5001601u, 0, u(open)), -1);
        EXPECT_EQ(cmd(0xb5001601u, 0, u(open)), -1);
        EXPECT_EQ(rendered, std::vector<UW>{0xb5001503u});
        EXPECT_FALSE(printed("[G2 check] User use BMP font"));
        // instance 2 (UDF): one wrong command moves its sequence one entry on
        static const UW w[3] = {4, 5, 6};
        for (UW c : {0x1302u, 0x1341u, 0x1305u, 0x1309u}) EXPECT_EQ(cmd(G2_CMD_PREFIX | c, 2, u(w)), -1);
        // instance 0: all seven in order
        for (UW c : {0x1301u, 0x1302u, 0x1341u, 0x1304u, 0x1306u, 0x1303u, 0x1309u})
            EXPECT_EQ(cmd(G2_CMD_PREFIX | c, 0, u(w)), -1);
        const ID me = self();
        std::vector<UW> ran;
        for (const pipe_call &c : calls_of("exec")) {
            EXPECT_EQ(c.task, me);
            ran.push_back(c.a & 0xffffu);
        }
        EXPECT_EQ(ran, (std::vector<UW>{0x1302, 0x1341, 0x1309, 0x1301, 0x1302, 0x1341, 0x1304, 0x1306, 0x1303, 0x1309}));
        EXPECT_EQ(calls_of("exec").at(0).b, 12u);    // p1: the pipe handle
        EXPECT_EQ(calls_of("exec").at(0).c, u(w));   // p2 unchanged
        // instance 0 is through: queued now; instance 1 is still starting
        EXPECT_EQ(cmd(0xb5001351u, 0), 0);
        EXPECT_EQ(cmd(0xb5001351u, 1), -1);
        dly_tsk(5);
        EXPECT_EQ(calls_of("exec").back().a & 0xffffu, 0x1351u);
        EXPECT_NE(calls_of("exec").back().task, me);
    });
    g2_impl_set_services(nullptr);
}

TEST_F(G2, BitmapFontStartAndOutOfOrderResourceCommands) {
    go([] {
        serve();
        instances(2);
        static const UW open[3] = {0, G2_RES_SRC_TABLE, 0};
        EXPECT_EQ(cmd(0xb5001601u, 0, u(open)), -1);
        EXPECT_TRUE(printed("[G2 check] User use BMP font"));
        for (UW c : {0x1301u, 0x1302u, 0x1341u, 0x1304u, 0x1306u, 0x1303u, 0x1309u}) cmd(G2_CMD_PREFIX | c, 0, u(open));
        EXPECT_EQ(cmd(0xb5001605u, 0, 0), 0);   // complete: queued
    });
}

TEST_F(G2, ResourceCommandOutOfOrderStopsTheStartUp) {
    go([] {
        serve();
        instances(1);
        static const UW w[5] = {};
        EXPECT_EQ(cmd(0xb5001606u, 0, u(w)), -1);   // entry 0 expects 0x1608: mismatch
        EXPECT_EQ(cmd(0xb5001503u, 0, u(w)), -1);
        EXPECT_TRUE(printed("[G2 check] Something wrong, please make sure g2 cmd is right!!!"));
        for (UW c : {0x1301u, 0x1302u, 0x1341u, 0x1304u, 0x1306u, 0x1303u, 0x1309u, 0x1351u, 0x1601u, 0x1503u}) {
            EXPECT_EQ(cmd(G2_CMD_PREFIX | c, 0, u(w)), -1);
        }
        EXPECT_EQ(logtext::last(64).size() > 0, true);
        int wrong = 0;
        for (const std::string &s : logtext::last(64))
            wrong += s == "[G2 check] Something wrong, please make sure g2 cmd is right!!!";
        EXPECT_EQ(wrong, 3);   // the first mismatch and both later resource and render commands
        EXPECT_EQ(cmd(0xb5001401u, 0, 0), -1);   // GDA during start-up: dropped
        EXPECT_EQ(cmd(0xb5001801u, 0, u(w)), -1);
    });
}

TEST_F(G2, DisplayModeChangeNoticeReachesEveryUsedInstance) {
    go([] {
        serve();
        // the listener record handed to the display middleware (0xb700101b)
        auto &disp = testsupport::display_fake::get();
        ASSERT_EQ(disp.count(0xb700101bu), 1u);
        const UW *l = reinterpret_cast<const UW *>(disp.calls_of(0xb700101bu)[0].p1);
        EXPECT_EQ(l[3], u(reinterpret_cast<const void *>(g2_disp_notify)));
        EXPECT_EQ(l[9], u(reinterpret_cast<const void *>(g2_disp_notify)));
        EXPECT_EQ((std::vector<UW>{l[1], l[2], l[4], l[5], l[7], l[8], l[10], l[11], l[12]}),
                  (std::vector<UW>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
        instances(3);
        started(0);
        started(2);
        EXPECT_EQ(cmd(G2_OPR_RELEASE_INST, 1), 0);
        tp().calls.clear();
        std::vector<UB> note(8 + 700);
        const UW chan = 1, reason = 1, mode = 5;
        std::memcpy(note.data(), &chan, 4);
        std::memcpy(note.data() + 4, &reason, 4);
        std::memcpy(note.data() + 8 + 656, &mode, 4);
        EXPECT_EQ(g2_disp_notify(note.data()), 0);   // reason 1: nothing
        EXPECT_TRUE(calls_of("exec").empty());
        const UW reason2 = 2;
        std::memcpy(note.data() + 4, &reason2, 4);
        EXPECT_EQ(g2_disp_notify(note.data()), 0);
        auto ex = calls_of("exec");
        ASSERT_EQ(ex.size(), 2u);   // instances 0 and 2
        EXPECT_EQ(ex[0].a & 0xffffu, 0x13f1u);
        EXPECT_EQ(ex[0].b & 0xfu, 10u);
        EXPECT_EQ(ex[1].b & 0xfu, 12u);
    });
}

}  // namespace
