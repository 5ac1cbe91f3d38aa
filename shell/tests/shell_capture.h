// What the tests of single shell commands share: a command handler run on one line, in a fresh
// shell environment whose output is collected in a string instead of reaching the console.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "shell/zelqsh.h"

namespace shelltest {

// What the last command printed, carriage returns left out.
inline std::string g_out;

inline int capture_putc(void *, char c, int)
{
    if (c != '\r') g_out += c;
    return 1;
}

// Runs `fn` on the words of `line` (split at single blanks; argument 0 is the first word) and
// returns its status; g_out holds what it printed.
inline int run_captured(zelqsh_cmd_fn fn, const std::string &line)
{
    static zelqsh_env env;
    std::memset(&env, 0, sizeof env);
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = capture_putc;
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        size_t sp = line.find(' ', at);
        if (sp == std::string::npos) sp = line.size();
        words.push_back(line.substr(at, sp - at));
        at = sp + 1;
    }
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    g_out.clear();
    return fn(&env, int(argv.size()), argv.data());
}

}  // namespace shelltest
