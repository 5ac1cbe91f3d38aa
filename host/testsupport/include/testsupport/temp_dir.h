// A temporary folder that lives as long as its owner (a test fixture's member): made with
// mkdtemp under /tmp when constructed, removed with everything in it when destroyed. A folder
// that cannot be made throws, so the fixture's construction fails and the test does not run.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

class temp_dir {
public:
    // The folder is /tmp/<prefix>XXXXXX.
    explicit temp_dir(std::string_view prefix) {
        std::string t = "/tmp/" + std::string(prefix) + "XXXXXX";
        if (!mkdtemp(t.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make the temporary folder " + t);
        path_ = t;
    }
    ~temp_dir() {
        std::error_code ec;   // a folder already gone is no error at the end of a test
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::string &path() const { return path_; }
    // The path of `name` in the folder.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

}  // namespace testsupport
