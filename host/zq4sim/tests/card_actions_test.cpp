// The SD card board actions as a person types them: eject, insert, write protection, and the
// refusals that say why and leave the socket as it was. The socket is read back through the
// shell's readl of the controller's present-state register.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr uint32_t CARD_INSERTED = 1u << 18, WRITE_ENABLED = 1u << 19;

using zq4sim_test::read_file;

class CardActions : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir_ + "/b.img", std::ios::binary).close();
        ASSERT_EQ(truncate((dir_ + "/b.img").c_str(), 64 << 20), 0);
        std::ofstream(dir_ + "/tiny.img", std::ios::binary) << "not a card";
    }

    // Runs zq4sim on `input`; returns the present-state words the readl lines printed, in order.
    std::vector<uint32_t> run(const std::string &input, std::string *err) {
        std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
        std::string cmd = "cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast < in.txt > out.txt 2> err.txt";
        int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir_ + "/err.txt");
        *err = read_file(dir_ + "/err.txt");
        std::string out = read_file(dir_ + "/out.txt");
        std::vector<uint32_t> words;
        // (log lines may come between the command's echo and its answer, even inside either: the
        // answer is the first word that ends a line after the echo)
        // (a plain scan: a lazy regex over the whole boot log is slow, above all when instrumented)
        const auto answer_at = [&](size_t p) {
            if (out.compare(p, 2, "0x") != 0 || p + 10 > out.size()) return false;
            for (size_t k = p + 2; k < p + 10; k++)
                if (!std::isxdigit(static_cast<unsigned char>(out[k])) || std::isupper(static_cast<unsigned char>(out[k])))
                    return false;
            size_t q = p + 10;
            if (q < out.size() && out[q] == '\r') q++;
            return q < out.size() && out[q] == '\n';
        };
        for (size_t at = out.find("readl 0xf0002024"); at != std::string::npos;) {
            size_t p = at + 16;
            while ((p = out.find("0x", p)) != std::string::npos && !answer_at(p)) p++;
            if (p == std::string::npos) break;
            words.push_back(uint32_t(std::stoul(out.substr(p, 10), nullptr, 16)));
            at = out.find("readl 0xf0002024", p + 10);
        }
        return words;
    }

    testsupport::temp_dir tmp_{"zq4sim-card-"};
    std::string dir_ = tmp_.path();
};

struct action_case {
    const char *actions;      // lines typed after the boot, "@sim " added; "|" separates them
    const char *err_has;      // what the monitor said ("" when nothing was refused)
    bool inserted, writable;  // the socket afterwards
};

TEST_F(CardActions, EjectInsertProtectAndRefusals) {
    const action_case cases[] = {
        {"card eject", "", false, true},
        {"card eject|card insert", "", true, true},        // the last card goes back in
        {"card eject|card insert b.img", "", true, true},
        {"card protect on", "", true, false},
        {"card protect on|card protect off", "", true, true},
        {"card eject|card eject", "no card in the socket", false, true},
        {"card insert b.img", "a card is already in the socket", true, true},
        {"card eject|card insert missing.img", "cannot open card image missing.img", false, true},
        {"card eject|card insert tiny.img", "card image tiny.img is smaller than 1 MB", false, true},
        {"card eject|card protect on", "no card in the socket", false, true},
        {"card protect maybe", "usage: card eject | card insert [FILE] | card protect on|off", true, true},
        {"card", "usage: card eject", true, true},
    };
    for (const action_case &c : cases) {
        SCOPED_TRACE(c.actions);
        // (after the first boot's own work: its log lines would come between a command and its answer)
        std::string input = zq4sim_test::start_up_done + "readl 0xf0002024\n", line;
        std::stringstream ss(c.actions);
        while (std::getline(ss, line, '|')) input += "@sim " + line + "\n";
        input += "@sim wait 100ms\nreadl 0xf0002024\n";
        std::string err;
        std::vector<uint32_t> w = run(input, &err);
        ASSERT_EQ(w.size(), 2u) << err;
        EXPECT_EQ(w[0] & (CARD_INSERTED | WRITE_ENABLED), CARD_INSERTED | WRITE_ENABLED);
        EXPECT_EQ(bool(w[1] & CARD_INSERTED), c.inserted);
        EXPECT_EQ(bool(w[1] & WRITE_ENABLED), c.writable);
        if (*c.err_has) EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
        else EXPECT_EQ(err.find("card"), std::string::npos) << err;
    }
}

}  // namespace
