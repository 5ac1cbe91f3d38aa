// Whole host files for tests that compare what the firmware wrote with what they fed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be opened.
inline std::vector<unsigned char> read_host_file(const std::string &path)
{
    std::vector<unsigned char> b;
    if (std::FILE *fp = std::fopen(path.c_str(), "rb")) {
        unsigned char tmp[65536];
        for (size_t n; (n = std::fread(tmp, 1, sizeof tmp, fp)) > 0;) b.insert(b.end(), tmp, tmp + n);
        std::fclose(fp);
    }
    return b;
}

}  // namespace testsupport
