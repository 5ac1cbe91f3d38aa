// What the chart-analysis benchmarks share: the OpenCV side of a round, run as a script that
// prints "FOUND SECONDS", and the rounds' timings after the warm-up.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_drive.h"

namespace chartbench {

// Runs `command` (a python3 script and its arguments); its seconds go to `theirs`.
inline void opencv_round(const std::string &command, int *found, std::vector<double> *theirs)
{
    int st = 0;
    const std::string o = cardtest::sh("/usr/bin/python3 " + command, &st);
    ASSERT_EQ(st, 0) << o;
    double s = 0;
    ASSERT_EQ(sscanf(o.c_str(), "%d %lf", found, &s), 2) << o;
    theirs->push_back(s);
}

// The first round warms up; the others sorted, the fastest first.
inline void drop_warmup(std::vector<double> *ours, std::vector<double> *theirs)
{
    ours->erase(ours->begin()), theirs->erase(theirs->begin());
    std::sort(ours->begin(), ours->end()), std::sort(theirs->begin(), theirs->end());
}

}  // namespace chartbench
