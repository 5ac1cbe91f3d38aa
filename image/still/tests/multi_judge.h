// Runs multi_judge.py over lines the test wrote and expects "ok N".
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace multitest {

// The ASSERTs return only from this function, so it must stay void, and the caller runs on after a
// failure.
inline void judge(const std::string &lines, int expected)
{
    char path[] = "/tmp/multi_judge_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
    close(fd);
    // stderr joins the pipe, so a Python traceback lands in `said` and shows in the failed checks.
    const std::string cmd = "/usr/bin/python3 " IMGMULTI_TEST_DIR "/multi_judge.py " + std::string(path) + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    std::string said;
    while (fgets(buf, sizeof buf, p)) said += buf;
    const int rc = pclose(p);
    // pclose has waited for the script, so nothing still reads the file.
    unlink(path);
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said, "ok " + std::to_string(expected) + "\n");
}

}  // namespace multitest
