// Fixture of the application framework tests: a fresh board and kernel, the sector-media
// preference store on a RAM medium, the message queues and the Message Manager, the middleware
// registry with recording fakes, the application queue, and scripted stand-ins (services of the
// application not built yet) that record their calls. Test applications record what the
// manager calls on them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boot_cmdline.h"
#include "sm_fixture.h"

#include "app3/app.h"
#include "app3/applib.h"
#include "app3/standins.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace apptest {

// Calls of the scripted stand-ins, "name(a,b)", in order, and their scripted results.
struct standin_log {
    std::vector<std::string> calls;
    std::map<std::string, std::vector<int>> results;   // consumed front first; 0 when none left
    static standin_log &get()
    {
        static standin_log l;
        return l;
    }
    void reset() { *this = standin_log{}; }
    int call(const std::string &what, const std::string &name)
    {
        calls.push_back(what);
        auto it = results.find(name);
        if (it == results.end() || it->second.empty()) return 0;
        const int r = it->second.front();
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        return r;
    }
    bool has(const std::string &what) const
    {
        for (const std::string &c : calls)
            if (c == what) return true;
        return false;
    }
    size_t count_prefix(const std::string &p) const
    {
        size_t n = 0;
        for (const std::string &c : calls) n += c.compare(0, p.size(), p) == 0;
        return n;
    }
};

// What the manager did to the test applications and what their handlers saw, in order.
struct app_event {
    int app;
    std::string what;   // "start", "stop" or "msg"
    UW msg, p1, p2;
};
inline std::vector<app_event> &events()
{
    static std::vector<app_event> e;
    return e;
}

constexpr int TEST_APPS = 8;
inline app_descriptor &test_app(int n)
{
    static app_descriptor d[TEST_APPS];
    return d[n];
}

template <int N>
struct test_app_ops {
    static int start()
    {
        events().push_back({N, "start", 0, 0, 0});
        test_app(N).gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
        return 0;
    }
    static int stop()
    {
        events().push_back({N, "stop", 0, 0, 0});
        return 0;
    }
    static int msg(UW m, UW p1, UW p2)
    {
        events().push_back({N, "msg", m, p1, p2});
        return 0;
    }
};

template <int N>
inline app_descriptor make_app(int tier, UW gflags)
{
    app_descriptor d{};
    d.tier = tier;
    d.gflags = gflags;
    d.start = test_app_ops<N>::start;
    d.stop = test_app_ops<N>::stop;
    d.on_message = test_app_ops<N>::msg;
    return d;
}

// The messages test application n's handler saw.
inline std::vector<UW> msgs_of(int n)
{
    std::vector<UW> v;
    for (const app_event &e : events())
        if (e.app == n && e.what == "msg") v.push_back(e.msg);
    return v;
}

class App : public smtest::SmTest {
protected:
    std::vector<std::unique_ptr<coretest::task_fn>> keep;

    // Runs body as the application task (priority 10), after the framework's base services.
    void run(std::function<void()> body, const char *cmdline = nullptr, uint64_t ms = 20000)
    {
        smtest::format();
        start([body, cmdline] {
            if (cmdline) coretest::hand_over_cmdline(cmdline);
            ASSERT_EQ(smtest::attach(), 0);
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            mw_registry_reset();
            testsupport::display_fake::get().install();
            testsupport::img_algo_fake::get().install();
            hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
            ASSERT_GT(hcm.msgq, 0);
            standin_log::get().reset();
            events().clear();
            app_pref_attach();
            app_timer_init();
            app_status.busy_slot = APP_BUSY_SLOT_NONE;
            body();
        });
        run_ms(ms);
    }

    // The root and test applications 1..: tiers and flags as given; the car recorder's
    // identifiers point at them as `ids` says.
    static void register_apps(std::initializer_list<std::pair<int, UW>> apps)
    {
        static app_descriptor *table[APP_MGR_CAPACITY];
        app_mgr_init(table, APP_MGR_CAPACITY);
        test_app(0) = make_app<0>(0, APP_GF_INIT | APP_GF_ON | APP_GF_READY);
        app_mgr_register(&test_app(0));
        int n = 1;
        for (const auto &a : apps) {
            switch (n) {
            case 1: test_app(1) = make_app<1>(a.first, a.second); break;
            case 2: test_app(2) = make_app<2>(a.first, a.second); break;
            case 3: test_app(3) = make_app<3>(a.first, a.second); break;
            case 4: test_app(4) = make_app<4>(a.first, a.second); break;
            case 5: test_app(5) = make_app<5>(a.first, a.second); break;
            default: test_app(6) = make_app<6>(a.first, a.second); break;
            }
            app_mgr_register(&test_app(n));
            n++;
        }
        events().clear();
    }

    // Takes every message of the application queue and runs it through the loop's handling.
    static int drain()
    {
        int n = 0;
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            const UW id = m->msg_id, p1 = m->param[0], p2 = m->param[1];
            mq_msg_rel(m);
            app_handle_msg(id, p1, p2);
            n++;
        }
        return n;
    }

    // Starts the application message loop as a task of its own (below the scenario's priority).
    void start_loop(PRI pri = 30) { spawn(pri, [] { app_msg_loop(); }); }

    static const std::vector<std::string> &standins() { return standin_log::get().calls; }
    static void script(const std::string &name, std::vector<int> results) { standin_log::get().results[name] = std::move(results); }
};

}  // namespace apptest
