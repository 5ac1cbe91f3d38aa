// Fixture of the adjustment, statistics and 3A store tests: a fresh kernel with the print layer,
// the body run as a task, and what a call printed read back from the log ring.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/adj.h"
#include "core_fixture.h"
#include "log_text.h"

namespace aaatest {

class Aaa : public coretest::Core {
protected:
    void run(std::function<void()> body)
    {
        start([body] {
            aaa_stats_reset();
            img_aaa_store_reset();
            adj_state_init();
            adj_set_blocks(nullptr);
            body();
        });
        for (int t = 0; t < 2000 && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
    }
};

// A printed line: its text and whether it was printed in red.
struct line {
    std::string text;
    bool red;
    bool operator==(const std::string &t) const { return text == t; }
};

// What fn printed, oldest first.
inline std::vector<line> printed_by(const std::function<void()> &fn)
{
    static int n;
    const std::string mark = "-- 3a test mark " + std::to_string(++n) + " --";
    log_printf("%s", mark.c_str());
    fn();
    std::vector<UW> raw(4 + 200);
    const int got = log_get_last_lines(200, raw.data());
    std::vector<line> out;
    bool after = false;
    for (int i = got - 1; i >= 0; i--) {
        const std::string text = logtext::line_of(raw.data(), i);
        std::string body = logtext::body_of(text);
        // (a line's own newlines at its ends are not part of its text)
        while (!body.empty() && body.front() == '\n') body.erase(0, 1);
        while (!body.empty() && body.back() == '\n') body.pop_back();
        if (after) out.push_back({body, text.find("\x1b[0;31m") != std::string::npos});
        if (body == mark) after = true;
    }
    return out;
}

inline std::vector<std::string> texts(const std::vector<line> &v)
{
    std::vector<std::string> t;
    for (const line &l : v) t.push_back(l.text);
    return t;
}

}  // namespace aaatest
