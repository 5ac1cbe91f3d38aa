// For the host tests that prepare or check card images as a PC does (mkfs.fat, mtools,
// fsck.fat, ...): running a command line, and making sure the tools are installed.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace hosttools {

// Runs `cmd` in sh; its output and error output. *status: its exit code, -1 if it did not exit.
inline std::string sh(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 4096> b;
    size_t n;
    while ((n = fread(b.data(), 1, b.size(), p)) > 0) out.append(b.data(), n);
    const int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// A fatal failure when one of `tools` is not installed. mtools are told not to insist on
// geometry a PC's card would have: test images are small.
inline void require(std::initializer_list<const char *> tools) {
    for (const char *tool : tools) {
        int st;
        sh(std::string("command -v ") + tool, &st);
        ASSERT_EQ(st, 0) << tool << " is missing: run tools/setup.sh";
    }
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
}

}  // namespace hosttools
