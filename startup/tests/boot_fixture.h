// Helpers of the start-up tests: boot the firmware on a fresh board and read back what it did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <host/boot.h>
#include <system/startlog.h>

namespace zq4test {

inline std::vector<std::string> call_log()
{
    std::vector<std::string> v;
    for (uint32_t i = 0; i < startlog_count(); i++)
        v.push_back(startlog_get(i));
    return v;
}

// The console lines as text: colour sequences, the time prefix and line ends removed.
inline std::vector<std::string> console_lines(const std::string &raw)
{
    std::string plain;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\x1b') {
            while (i < raw.size() && raw[i] != 'm')
                i++;
            continue;
        }
        if (raw[i] != '\r')
            plain.push_back(raw[i]);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = plain.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string l = plain.substr(start, nl - start);
        if (l.size() >= 10 && l[0] == '[' && l[9] == ']')
            l = l.substr(l.size() > 10 && l[10] == ' ' ? 11 : 10);
        lines.push_back(l);
    }
    return lines;
}

inline host_boot::startup_result boot_params_run(const host_boot::boot_params &p)
{
    host_boot::startup_options o;
    o.boot = p;
    return host_boot::host_boot_run_startup(o);
}

inline host_boot::startup_result boot_line(std::optional<std::string> line)
{
    host_boot::boot_params p;
    p.cmdline = std::move(line);
    return boot_params_run(p);
}

}  // namespace zq4test
