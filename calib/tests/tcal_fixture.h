// Fixture of the specification-table generators: a FAT card as D: (slot 3, the active slot),
// the sensor-image and image-algorithm services replaced by recording fakes, the handler run in
// a task with a shell environment whose output is collected, and the log's last lines readable.
#pragma once

#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "card_drive.h"
#include "core/print.h"
#include "mwsys/syscmd.h"
#include "shell/zelqsh.h"
#include "testsupport/mw_fakes.h"

namespace tcaltest {

using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// A host file's bytes ("" when absent).
inline std::string read_host(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string &shell_out()
{
    static std::string s;
    return s;
}
inline int shell_putc(void *, char c, int)
{
    if (c != '\r') shell_out() += c;
    return 1;
}

// The log's last `lines` lines, oldest first.
inline std::vector<std::string> log_lines(int lines = 200)
{
    std::vector<UW> out(4 + size_t(lines));
    if (!print_ready()) print_init();
    const int got = log_get_last_lines(lines, out.data());
    const char *ring = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[0]));
    const UW size = out[3] - out[0];
    std::vector<std::string> v;
    for (int i = got - 1; i >= 0; i--) {
        const UW off = out[4 + i] - out[0], end = (i == 0 ? out[1] : out[4 + i - 1]) - out[0];
        std::string s;
        for (UW k = 0, len = (end + size - off) % size; k < len; k++) s.push_back(ring[(off + k) % size]);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        v.push_back(s);
    }
    return v;
}

// The still geometry the sensor-image fake reports: start (x, y).
// The still-capture geometry the sensor-image fake answers: the window start, and the size when
// given (0 leaves the size words as the caller's block has them).
inline void answer_still_geo(W x, W y, UW w = 0, UW h = 0)
{
    sensor_img_fake::get().on(SIMG_STILL_GEO, [x, y, w, h](UW, UW p2) {
        const UW *block = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
        UW *res = reinterpret_cast<UW *>(static_cast<uintptr_t>(block[2]));
        res[0] = UW(x), res[1] = UW(y);
        if (w || h) res[2] = w, res[3] = h, res[5] = 1;
        return 0;
    });
}

constexpr const char *run_marker = "@@ tcal run @@";

// The words of a command line split at single blanks.
inline std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> words;
    for (size_t at = 0; at <= line.size();) {
        size_t sp = line.find(' ', at);
        if (sp == std::string::npos) sp = line.size();
        words.push_back(line.substr(at, sp - at));
        at = sp + 1;
    }
    return words;
}

// In a task on the card: the service fakes registered, the card's slot 3 active, the log up.
inline void bench_services()
{
    mw_registry_reset();
    sensor_img_fake::get().install();
    img_algo_fake::get().install();
    UW slot = 3;
    VQP_system_cmd(MW_SYS_ACTIVE_SLOT_SET, static_cast<UW>(reinterpret_cast<uintptr_t>(&slot)), 0);
    if (!print_ready()) print_init();
}

class Tcal : public cardtest::CardDrive {
protected:
    zelqsh_env env{};
    std::vector<std::string> log;   // what the last run logged (its own lines only)
    int result = 0;

    void SetUp() override
    {
        cardtest::CardDrive::SetUp();
        make_card("-F 16", 16384);
    }

    // Copies a host file onto the card (its path from the root).
    void put(const std::string &name, const std::string &content)
    {
        std::string flat = name;
        for (char &c : flat)
            if (c == '/') c = '_';
        const std::string host = dir + "/put_" + flat;
        FILE *f = fopen(host.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        int st = 0;
        const std::string o = cardtest::sh("mcopy -o -i '" + img + "' '" + host + "' '::" + name + "'", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // Runs body on the card, on a fresh board when an earlier run of this test used one.
    void on_card(std::function<void()> body)
    {
        if (ran) {
            power_cycle();
            fatkit::kit_reset();
            if (cardtest::card_fd() >= 0) close(cardtest::card_fd());
            cardtest::card_fd() = -1;
        }
        ran = true;
        with_card(std::move(body));
    }
    bool ran = false;

    // A card file's bytes ("" when absent).
    std::string get(const std::string &name) { return mtype(name); }
    bool exists(const std::string &name)
    {
        int st = 0;
        cardtest::sh("mdir -b -i '" + img + "' '::" + name + "' >/dev/null 2>&1", &st);
        return st == 0;
    }

    // Runs handler on the words of `line` (argv[0] "cal") on the card with the fakes installed;
    // `before` scripts the fakes.
    void run(int (*handler)(void *, int, char **), const std::string &line, std::function<void()> before = nullptr)
    {
        static std::vector<std::string> words;
        static int (*fn)(void *, int, char **);
        static std::function<void()> pre;
        static Tcal *self;
        words = words_of(line);
        fn = handler, pre = std::move(before), self = this;
        on_card([] {
            bench_services();
            if (pre) pre();
            std::vector<char *> argv;
            for (auto &w : words) argv.push_back(w.data());
            self->env = zelqsh_env{};
            self->env.io.out_flags = ZELQSH_IO_CONSOLE;
            self->env.io.putc = shell_putc;
            shell_out().clear();
            log_printf("%s", run_marker);
            self->result = fn(&self->env, int(argv.size()), argv.data());
            const std::vector<std::string> all = log_lines(1000);
            size_t from = 0;
            for (size_t i = 0; i < all.size(); i++)
                if (all[i].find(run_marker) != std::string::npos) from = i + 1;
            self->log.assign(all.begin() + long(from), all.end());
        });
    }

    bool logged(const std::string &text) const
    {
        for (const std::string &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    int count_logged(const std::string &text) const
    {
        int n = 0;
        for (const std::string &l : log) n += l.find(text) != std::string::npos;
        return n;
    }
    // Each message found in what the last run logged and printed, in this order.
    void expect_in_order(const std::vector<std::string> &msgs) const
    {
        const std::string all = log_text() + shell_out();
        size_t at = 0;
        for (const std::string &m : msgs) {
            const size_t f = all.find(m, at);
            EXPECT_NE(f, std::string::npos) << m << "\n" << all;
            if (f != std::string::npos) at = f + m.size();
        }
    }
    std::string log_text() const
    {
        std::string s;
        for (const std::string &l : log) s += l + "\n";
        return s;
    }
};

}  // namespace tcaltest
