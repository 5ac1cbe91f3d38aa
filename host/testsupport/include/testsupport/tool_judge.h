// Runs a host tool (jpeginfo, djpeg, ...) on bytes a test produced, for tests that let a real
// tool judge their output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What `cmd` (a shell command line) writes on its standard output, and its exit status; -1 when
// it could not be started.
inline std::pair<int, std::string> tool_output(const std::string &cmd)
{
    std::FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return {pclose(p), out};
}

// `cmd` with the path of a temporary file holding the bytes: the tool's exit status and its
// output (stdout and stderr). -1 when the file or the tool could not be set up.
inline std::pair<int, std::string> judge_bytes(const std::string &cmd, const std::vector<unsigned char> &bytes)
{
    char path[] = "/tmp/tool_judge_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {-1, "mkstemp failed"};
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::string out;
    int rc = -1;
    if (written) {
        if (std::FILE *p = popen((cmd + " " + path + " 2>&1").c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            rc = pclose(p);
        }
    }
    unlink(path);
    return {rc, out};
}

// A JPEG judged by `jpeginfo -c` (which must find it whole, of `size`, e.g. "320 x 240") and by
// djpeg: "" when both accept it, else what they said.
inline std::string judge_jpeg(const std::vector<unsigned char> &jpeg, const std::string &size)
{
    const auto info = judge_bytes("jpeginfo -c", jpeg);
    std::string line;   // its columns with single spaces
    for (char c : info.second)
        if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
    if (info.first != 0 || line.find(size) == std::string::npos || line.find(" OK") == std::string::npos)
        return "jpeginfo: " + info.second;
    const auto dj = judge_bytes("djpeg -outfile /dev/null", jpeg);
    if (dj.first != 0) return "djpeg: " + dj.second;
    return "";
}

}  // namespace testsupport
