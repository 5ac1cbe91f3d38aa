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

// A JPEG decoded by djpeg into 8-bit RGB (w x h); false when djpeg refuses it.
inline bool jpeg_to_rgb(const std::vector<unsigned char> &jpeg, std::vector<unsigned char> &rgb, unsigned *w, unsigned *h)
{
    char path[] = "/tmp/tool_judge_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const bool written = write(fd, jpeg.data(), jpeg.size()) == ssize_t(jpeg.size());
    close(fd);
    const auto out = written ? tool_output(std::string("djpeg -pnm ") + path + " 2>/dev/null") : std::pair<int, std::string>{-1, ""};
    unlink(path);
    unsigned mx = 0;
    int used = 0;
    if (out.first != 0 || std::sscanf(out.second.c_str(), "P6 %u %u %u%n", w, h, &mx, &used) != 3 || mx != 255)
        return false;
    const size_t n = size_t(*w) * *h * 3;
    if (out.second.size() < size_t(used) + 1 + n) return false;
    rgb.assign(out.second.begin() + used + 1, out.second.begin() + long(used + 1 + n));
    return true;
}

// The video input's "colour" chart (six patches in a row across the middle half of the
// picture: red, green, blue, cyan, magenta, yellow) judged in a JPEG of the input: each
// patch's centre, decoded by djpeg, within `tol` of the scene's colour in every channel
// (the scene's Y'CbCr values taken as JFIF full-range). "" when all match, else the first miss.
inline std::string judge_chart_colours(const std::vector<unsigned char> &jpeg, int tol = 40)
{
    static const int scene[6][3] = {{72, 99, 209}, {111, 73, 62}, {40, 200, 117},
                                    {151, 157, 47}, {112, 183, 194}, {181, 57, 138}};
    static const char *names[6] = {"red", "green", "blue", "cyan", "magenta", "yellow"};
    std::vector<unsigned char> rgb;
    unsigned w = 0, h = 0;
    if (!jpeg_to_rgb(jpeg, rgb, &w, &h) || w < 48 || h < 16) return "djpeg could not decode the picture";
    for (int i = 0; i < 6; i++) {
        const double y = scene[i][0], cb = scene[i][1] - 128.0, cr = scene[i][2] - 128.0;
        const double want[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
        const unsigned cx = w / 4 + unsigned((2 * i + 1) * w / 24), cy = h / 2, rx = w / 48, ry = h / 16;
        double got[3] = {0, 0, 0};
        unsigned count = 0;
        for (unsigned yy = cy - ry; yy <= cy + ry; yy++)
            for (unsigned xx = cx - rx; xx <= cx + rx; xx++, count++)
                for (int c = 0; c < 3; c++) got[c] += rgb[(size_t(yy) * w + xx) * 3 + size_t(c)];
        for (int c = 0; c < 3; c++) {
            got[c] /= count;
            const double clipped = want[c] < 0 ? 0 : want[c] > 255 ? 255 : want[c];
            if (got[c] < clipped - tol || got[c] > clipped + tol)
                return std::string(names[i]) + " patch: channel " + "RGB"[c] + " is " + std::to_string(int(got[c])) +
                       ", the scene's " + std::to_string(int(clipped));
        }
    }
    return "";
}

}  // namespace testsupport
