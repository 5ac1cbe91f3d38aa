// The device tests of "t" on a board with a FAT card as D:: the audio codec's registers and a
// burst file judged by the codec model's I2C log, the HDMI sink's E-EDID saved as ".edi" and
// judged by edid-decode (hostile E-EDIDs too), the sensor driver's requests traced by a recording
// driver, and the mass-storage test without a cable.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include <audio/aucodec.h>
#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>
#include <arch/mmu.h>

#include "board_fixture.h"
#include "card_drive.h"
#include "core/util.h"
#include "dev_tests.h"
#include "system/startup.h"
#include "shell_capture.h"
#include "soc/audio.h"
#include "soc/edid_writer.h"
#include "soc/hdmi_tx.h"
#include "soc/idc.h"
#include "aaa/sensor.h"
#include "testsupport/tool_judge.h"
#include "vout/hdmi_tx.h"

namespace {

using shelltest::g_out;

// Runs the shell's test commands on a simulated board and judges each by its status, its captured
// output and what it leaves behind: codec register writes, files on the card, requests seen by a
// sensor driver. A board test hands its body to with_board, which brings up the card and the
// drivers first; checks on the card's files and the serial text come after that run has ended.
// g_out holds the output of the latest t call alone, so it has to be read before the next one. The
// recording sensor driver answers from globals that a test sets before each command.
int t(zelqsh_cmd_fn fn, const std::string &line) { return shelltest::run_captured(fn, line); }
bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class DevCmds : public cardtest::CardDrive {
protected:
    void SetUp() override {
        cardtest::CardDrive::SetUp();
        make_card("-F 16", 16384);
    }
    // The card as D: and the current drive, the board's drivers up; then body.
    void with_board(std::function<void()> body) {
        // Static so that the lambda given to with_card can reach the body without capturing
        // anything.
        static std::function<void()> b;
        b = std::move(body);
        // The second function is the set-up, in this order: board, idc, start-up flag, current
        // drive. 'd' - 'a' is 3, the number of D:. A failed ASSERT leaves just the lambda it
        // stands in.
        with_card([] { b(); }, [] {
            periphtest::board_init();
            ASSERT_EQ(idc_init(), 0);
            util_startup_done_set();
            ASSERT_EQ(ff_set_cur_drive('d' - 'a'), 0);
        });
    }
};

// ---- t aucodec ----

// The codec model's writes grouped by transfer (one STOP each): the sizes.
std::vector<size_t> write_bursts(const std::vector<soc::es8388_txn> &log) {
    std::vector<size_t> sizes;
    // No transfer is expected to carry this time, so the first write opens a group and
    // sizes.back() below has an element to count in.
    uint64_t at = ~0ull;
    for (const auto &x : log) {
        if (!x.write) continue;
        // Writes with the same time stamp belong to one transfer. Writes stamped 5, 5, 9 give the
        // sizes 2 and 1. The entry is pushed as 0 because the next line counts the write itself.
        if (x.t_ns != at) sizes.push_back(0), at = x.t_ns;
        sizes.back()++;
    }
    return sizes;
}

TEST_F(DevCmds, AucodecRegistersAndABurstFileInTransfersOf128) {
    with_board([] {
        // Both resets come before the board registers its codec, so that nothing from an earlier
        // test is left at index 0.
        aucodec_reset();
        aucodec_queue_reset();
        board_audio_codec_setup();
        ASSERT_NE(aucodec_get(0), nullptr);
        ASSERT_EQ(aucodec_init_all(), 0);   // the chip's enable line up
        // 130 values, one a line, the last line without its end.
        std::string text;
        // Even i is its own value and odd i is 0x10 plus its last decimal digit: 12 gives 12, 13
        // gives 0x13. The largest value is 128, so each fits the one byte a register takes.
        const auto value = [](int i) { return i % 2 ? 0x10 + i % 10 : i; };
        for (int i = 0; i < 130; i++) {
            char line[16];
            // Odd lines are written in hex and even ones in decimal, so one file covers both
            // number forms as well as CR LF line ends.
            std::snprintf(line, sizeof line, i % 2 ? "0x%x%s" : "%d%s", value(i), i < 129 ? "\r\n" : "");
            text += line;
        }
        ff_file *f = ff_fopen("d:\\burst.txt", "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ff_fwrite(text.data(), 1, UW(text.size()), f), UW(text.size()));
        // The file is closed before the command opens it by name, so that the whole text is on the
        // card by then.
        ff_fclose(f);
        f = ff_fopen("d:\\bad.txt", "w");
        // Two good values stand before the bad one, so the empty log checked below shows that the
        // file is parsed to its end before any value is sent. The 9 counts the characters without
        // the closing null.
        ff_fwrite("1\n2\nzz\n4\n", 1, 9, f);
        ff_fclose(f);

        // Clearing drops the writes made by aucodec_init_all, leaving the command's own in the
        // log.
        soc::es8388_log_clear();
        EXPECT_EQ(t(test_aucodec, "aucodec wrau_burst 0 0x10 d:\\burst.txt"), 0);
        const auto log = soc::es8388_log();
        // 130 values are cut into a full transfer of 128 and a rest of 2.
        EXPECT_EQ(write_bursts(log), (std::vector<size_t>{128, 2}));
        ASSERT_EQ(log.size(), 130u);
        for (size_t i = 0; i < 130; i++) {
            // The register address runs on across the cut: value 128, the first of the second
            // transfer, goes to 0x10 + 128 = 0x90. The last is 0x91, so the 8-bit address does not
            // wrap.
            EXPECT_EQ(log[i].reg, uint8_t(0x10 + i)) << i;
            EXPECT_EQ(log[i].value, uint8_t(value(int(i)))) << i;
        }
        // A line that is no number: the usage, -1, nothing written.
        soc::es8388_log_clear();
        EXPECT_EQ(t(test_aucodec, "aucodec wrau_burst 0 0x10 d:\\bad.txt"), -1);
        EXPECT_TRUE(has(g_out, "Usage : t aucodec wrau [inst_idx] [reg_addr] [filename]")) << g_out;
        EXPECT_TRUE(soc::es8388_log().empty());
        EXPECT_EQ(t(test_aucodec, "aucodec wrau_burst 0 0x10 d:\\none.txt"), -1);

        // One register written and read back through the codec's own operations.
        EXPECT_EQ(t(test_aucodec, "aucodec wrau 0 0x1a 0x21"), 0);
        EXPECT_EQ(soc::es8388_reg(0x1a), 0x21);
        EXPECT_EQ(t(test_aucodec, "aucodec rdau 0 0x1a 2"), 0);
        const struct { const char *line; const char *usage; } refused[] = {
            {"aucodec rdau 0 0x1a", "Usage : t aucodec rdau"},    {"aucodec rdau x 0x1a 1", "Usage : t aucodec rdau"},
            {"aucodec wrau 0 reg 1", "Usage : t aucodec wrau"},   {"aucodec setoutput", "Usage : t aucodec setoutput"},
            {"aucodec setinput in", "Usage : t aucodec setinput"}, {"aucodec", "Audio CODEC test command list:\n\trdau\n"},
        };
        // Each refused line is judged inside the loop, because the next run replaces g_out.
        for (const auto &r : refused) {
            EXPECT_EQ(t(test_aucodec, r.line), -1) << r.line;
            EXPECT_TRUE(has(g_out, r.usage)) << r.line << ": " << g_out;
        }
        // A codec that is not installed.
        EXPECT_EQ(t(test_aucodec, "aucodec wrau 5 0x1a 1"), -1);
        EXPECT_EQ(t(test_aucodec, "aucodec setinput 1"), 0);
        EXPECT_EQ(t(test_aucodec, "aucodec setoutput 0x7"), -1);   // the board's codec has no output 1b
    });
}

// ---- t hdmi edid ----

class HdmiEdidSave : public DevCmds {
protected:
    // Held by the fixture, so the device the bus is given lives through the whole test.
    std::shared_ptr<soc::i2c_edid_device> sink;
    void plug(const edidw::bytes &e) {
        sink = std::make_shared<soc::i2c_edid_device>(e);
        // In E-DDC, address 0x30 takes the segment number and 0x50 the data. One object sits at
        // both, so a segment chosen through the first can steer the reads through the second. A
        // segment spans two 128-byte blocks; block 7, for example, is the upper half of segment 3.
        soc::idc_attach(1, 0x30, false, sink);
        soc::idc_attach(1, 0x50, false, sink);
        soc::hdmi_sink_set_hotplug(true);
    }
    // Runs the command on the board; its status and output.
    std::pair<int, std::string> run(const std::string &line) {
        // The statics carry the line into the body and its results out again, since the lambda
        // captures nothing.
        static std::string l, out;
        static int rc;
        l = line;
        with_board([] {
            // The DDC channel has to be up before the command, which reads the sink through it.
            ASSERT_EQ(hdmitx_ddc_init(), 0);
            rc = t(test_hdmi, l);
            out = g_out;
        });
        return {rc, out};
    }
    // The data lines of a saved file turned back into bytes by xxd.
    edidw::bytes data_of(const std::string &file) {
        const std::string text = mtype(file);
        std::string hex;
        std::istringstream in(text);
        std::string line;
        // Turns true at the line [DATA]. The comparison takes the whole line, so the earlier
        // [DATA_INFO] does not start the copying. After it, empty lines and lines that begin with
        // a semicolon, such as the column ruler, are left out.
        bool data = false;
        while (std::getline(in, line)) {
            if (line == "[DATA]") data = true;
            else if (data && !line.empty() && line[0] != ';') hex += line + "\n";
        }
        const std::string path = dir + "/edid.hex";
        FILE *f = fopen(path.c_str(), "w");
        fputs(hex.c_str(), f);
        fclose(f);
        // With -r -p xxd reads plain hex and skips the line breaks, so the bytes are recovered by
        // a tool that shares no code with the writer of the file.
        const auto [st, bin] = testsupport::tool_output("xxd -r -p '" + path + "'");
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(st, 0);
        return edidw::bytes(bin.begin(), bin.end());
    }
};

TEST_F(HdmiEdidSave, SavedFileTurnedBackIntoBytesIsTheSinksEdidForEdidDecode) {
    edidw::sink s = edidw::hdmi_1080p_sink();
    // The space tests the file name too: it is dropped, which makes ZQ4TESTSINK.edi.
    s.name = "ZQ4 TESTSINK";
    const edidw::bytes e = edidw::build(s);
    // One base block and one extension of 128 bytes each, which is the block_count=2 expected in
    // the file.
    ASSERT_EQ(e.size(), 256u);
    // The input is judged before it is used, so a badly built E-EDID is not blamed on the save
    // command.
    ASSERT_EQ(testsupport::judge_bytes("edid-decode --check", e).first, 0);
    plug(e);
    const auto [rc, out] = run("hdmi edid save");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has(out, "Save E-EDID raw data\n")) << out;
    EXPECT_TRUE(has(out, "d:\\ZQ4TESTSINK.edi\n")) << out;
    EXPECT_TRUE(has(out, "There is/are another 0x01 block need to read")) << out;
    EXPECT_FALSE(has(out, "checksum error")) << out;
    const std::string text = mtype("ZQ4TESTSINK.edi");
    // rfind with position 0 looks at the start of the text only, so this asks whether the file
    // begins with exactly this header.
    EXPECT_EQ(text.rfind("[HEADER]\nva_type=VA-1809\nfw_ver=2.00\nComment=\n[DATA_INFO]\nblock_count=2\n[DATA]\n"
                         ";0-1-2-3-4-5-6-7-8-9-A-B-C-D-E-F\n", 0), 0u) << text;
    const edidw::bytes back = data_of("ZQ4TESTSINK.edi");
    EXPECT_EQ(back, e);
    const auto [dst, dtext] = testsupport::judge_bytes("edid-decode --check", back);
    EXPECT_EQ(dst, 0) << dtext;
    EXPECT_TRUE(has(dtext, "Block 1, CTA-861 Extension Block")) << dtext;
}

TEST_F(HdmiEdidSave, WithoutHotPlugNothingIsReadOrWritten) {
    plug(edidw::build(edidw::hdmi_1080p_sink()));
    // Has to follow plug, which raises the hot-plug signal itself.
    soc::hdmi_sink_set_hotplug(false);
    const auto [rc, out] = run("hdmi edid save");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "Save E-EDID raw data\nHPD is not in high state, E-EDID cannot be read!\n"
                   "Please make sure the HDMI cable is connected\nand HPD signal is in high state.\n");
    // The card is listed as well, since the printed refusal alone would not show that no file was
    // created.
    EXPECT_FALSE(has(cardtest::sh("mdir -b -i '" + img + "' ::"), ".edi"));
}

TEST_F(HdmiEdidSave, AnExtensionCountOf255IsBoundedAndABadSumReported) {
    edidw::bytes e = edidw::build(edidw::hdmi_1080p_sink());
    // Byte 126 of the base block is its extension count. Changing it breaks that block's checksum,
    // so fix_sum follows; otherwise block 0 would be faulty too and the test would no longer
    // isolate the count.
    e[126] = 255;
    edidw::fix_sum(e.data());
    e[128 + 20] ^= 0x5a;   // the extension's sum no longer holds
    // The sink really holds 10 blocks, more than are read, so it is the command's own limit that
    // ends the reading and not a lack of data. The filler blocks have bad sums as well: 128 times
    // 0x11 is 2176, which leaves 128 modulo 256 and not 0.
    e.resize(128 * 10, 0x11);
    plug(e);
    const auto [rc, out] = run("hdmi edid save");
    // A bad checksum is reported but does not fail the command; the block is still saved.
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has(out, "E-EDID names 0xff extension blocks, only 7 are read")) << out;
    EXPECT_TRUE(has(out, "E-EDID block 1 checksum error")) << out;
    const std::string text = mtype("ZQ4TESTSINK.edi");
    EXPECT_TRUE(has(text, "block_count=8\n")) << text;
    const edidw::bytes back = data_of("ZQ4TESTSINK.edi");
    // The base block and 7 extensions make 8 blocks, or 1024 bytes. They are compared with the
    // altered input, so the file has to hold the faulty block as it was read, without a repair.
    EXPECT_EQ(back, edidw::bytes(e.begin(), e.begin() + 128 * DEV_EDID_BLOCKS));
}

TEST(HdmiEdidName, TheMonitorNameKeepsOnlySafeCharacters) {
    // The name comes from the sink and becomes a file name, so dots, slashes, colons, wildcards,
    // spaces and bytes outside printable ASCII are dropped, while the minus and the underscore
    // stay. "..\..\boot" shrinks to "boot", and a name with nothing left, like "....", becomes
    // EDID_DATA. The 13-character case fills a monitor-name descriptor completely.
    const struct { std::string name; const char *file; } cases[] = {
        {"ZQ4 TESTSINK", "ZQ4TESTSINK"}, {"..\\..\\boot", "boot"},   {"a:b/c*d", "abcd"},
        {"\x01\x7f\xff-_x", "-_x"},     {"....", "EDID_DATA"},       {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},
    };
    for (const auto &c : cases) {
        edidw::sink s = edidw::hdmi_1080p_sink();
        s.name = c.name;
        const edidw::bytes e = edidw::build(s);
        char out[20];
        hdmi_edid_file_name(e.data(), out, sizeof out);
        EXPECT_STREQ(out, c.file) << c.name;
    }
    UB none[128] = {};   // no monitor-name descriptor at all
    char out[20];
    hdmi_edid_file_name(none, out, sizeof out);
    EXPECT_STREQ(out, "EDID_DATA");
}

// ---- t sensor ----

struct call {
    UW cmd;
    std::vector<UW> in;   // the request's first words
};
// The requests in the order the driver received them. Tests clear it before a command whose
// requests they count.
std::vector<call> g_calls;
// One entry for each 16-bit address, so an address read as UH cannot index past the end.
UH g_regs[0x10000];
// What the fake driver answers to a mode-switch query; a test fills it before the command.
sensor_mode_switch_ans g_ans;
// The status returned with that answer. It stays set until changed, so a test that makes the query
// fail puts it back to 0.
int g_query_rc;
UW g_vin_word;

// Copies the request word by word with memcpy, since the pointer is untyped and its alignment
// unknown. The caller must not ask for more words than the request has. A null pointer records the
// command with no words.
void rec(UW cmd, const void *in, size_t words) {
    call c{cmd, {}};
    for (size_t i = 0; in && i < words; i++) {
        UW w;
        std::memcpy(&w, static_cast<const UB *>(in) + 4 * i, 4);
        c.in.push_back(w);
    }
    g_calls.push_back(c);
}
int f_reg_read(const sensor_drv *, UW, UW cmd, const void *in, void *out) {
    UH a;
    std::memcpy(&a, in, 2);
    rec(cmd, nullptr, 0);
    // The request is a 2-byte address, too short for a word copy by rec. It is therefore recorded
    // empty first and the address put into the entry just pushed.
    g_calls.back().in = {a};
    std::memcpy(out, &g_regs[a], 2);
    return 0;
}
int f_reg_write(const sensor_drv *, UW, UW cmd, const void *in, void *) {
    rec(cmd, in, 2);
    sensor_reg_write_rec w;
    std::memcpy(&w, in, sizeof w);
    // The mask keeps the index inside the table, and the value is cut to 16 bits. A later read of
    // the same address gets this value back.
    g_regs[w.addr & 0xffff] = UH(w.value);
    return 0;
}
int f_set(const sensor_drv *, UW, UW cmd, const void *in, void *) {
    rec(cmd, in, 1);
    return 0;
}
int f_mode_get(const sensor_drv *, UW, UW cmd, const void *in, void *out) {
    rec(cmd, in, 3);
    // The query is answered with g_ans and g_query_rc; the answer is copied out even when the
    // status is an error. Other requests to this slot get a message that is zero except for its
    // first reserved word.
    if (cmd == SENSOR_CMD_MODE_REQUEST_MODE_SWITCH) {
        std::memcpy(out, &g_ans, sizeof g_ans);
        return g_query_rc;
    }
    sensor_mode_switch_msg m{};
    m.reserved[0] = g_vin_word;
    std::memcpy(out, &m, sizeof m);
    return 0;
}
int f_cfg_get(const sensor_drv *, UW, UW cmd, const void *, void *out) {
    rec(cmd, nullptr, 0);
    if (cmd == SENSOR_CMD_CFG_GET_STATUS) {
        sensor_status s{};
        s.mode = 3;
        std::memcpy(out, &s, sizeof s);
    }
    // The mode info is refused and its output left untouched, which is what -brief meets below,
    // while the status succeeds with mode 3.
    return cmd == SENSOR_CMD_CFG_GET_MODE_INFO ? SENSOR_ERR_ARG : 0;
}
int f_cfg_set(const sensor_drv *, UW, UW cmd, const void *in, void *) {
    rec(cmd, in, cmd == SENSOR_CMD_CFG_SET_DEBUG_FLAGS ? 1 : 3);   // the debug flags are one word
    return 0;
}
int f_none(const sensor_drv *, UW, UW, const void *, void *) { return SENSOR_ERR_UNKNOWN_CMD; }
// The entries are positional, so their order has to follow the members of sensor_drv. Slots the
// tests do not need get f_none, which refuses any command, and f_set serves several slots because
// the recorded command tells them apart.
const sensor_drv k_fake = {"shell_fake_sensor", nullptr, nullptr, f_none, f_set, f_reg_read, f_reg_write, f_none, f_set,
                           f_none, f_set, f_mode_get, f_set, f_cfg_get, f_cfg_set};

std::vector<UW> cmds() {
    std::vector<UW> v;
    for (const auto &c : g_calls) v.push_back(c.cmd);
    return v;
}

TEST_F(DevCmds, SensorRegistersSubChannelDebugAndTheStagedModeChange) {
    with_board([] {
        // The driver is put into the list first, because sensor_select_driver finds it there by
        // name and binds it to channel 0.
        sensor_get_drv_list()->drv[1] = &k_fake;
        ASSERT_EQ(sensor_select_driver(0, "shell_fake_sensor"), 0);
        g_regs[0x3500] = 0x12;
        g_regs[0x3501] = 0x34;
        // Both forms read a single register: a count of 0 is treated like no count at all.
        for (const char *line : {"sensor 0x3500", "sensor -r 0x3500 0"}) {
            g_calls.clear();
            EXPECT_EQ(t(test_sensor, line), 0) << line;
            EXPECT_EQ(g_out, " 0x3500h: 0x0012 (18)\n") << line;
            ASSERT_EQ(g_calls.size(), 1u) << line;
            EXPECT_EQ(g_calls[0].cmd, UW(SENSOR_CMD_REG_READ));
        }
        EXPECT_EQ(t(test_sensor, "sensor -r 0x3500 2"), 0);
        EXPECT_EQ(g_out, " 0x3500h: 0x0012 (18)\n 0x3501h: 0x0034 (52)\n");
        EXPECT_EQ(t(test_sensor, "sensor -w 0x3502 0x56"), 0);
        EXPECT_EQ(g_out, " 0x3502h: 0x0056 (86), response 0x0056 (86)\n");
        EXPECT_EQ(t(test_sensor, "sensor -w 0x3502"), -1);
        EXPECT_EQ(g_out, "Usage: t sensor -w <reg_addr> <data>\n");

        // The sub-channel: an id out of range is refused and the channel stays.
        EXPECT_EQ(t(test_sensor, "sensor -sub_chan 4"), -1);
        EXPECT_EQ(g_out, "sub_chan id is invalid\n");
        EXPECT_EQ(t(test_sensor, "sensor -sub_chan x1"), -1);
        g_calls.clear();
        EXPECT_EQ(t(test_sensor, "sensor 0x3500"), 0);   // still channel 0, whose driver answers
        EXPECT_EQ(g_calls.size(), 1u);

        // Debug groups: an unknown group or an enable other than 0/1 does nothing.
        g_calls.clear();
        EXPECT_EQ(t(test_sensor, "sensor -debug FOO 1"), 0);
        EXPECT_EQ(t(test_sensor, "sensor -debug MODE 2"), 0);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(t(test_sensor, "sensor -debug MODE 1"), 0);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].cmd, UW(SENSOR_CMD_CFG_SET_DEBUG_FLAGS));
        // The mask fills the low half of the word and the switch starts at bit 16, so this is
        // 0x10010.
        EXPECT_EQ(g_calls[0].in[0], 16u | 1u << 16);   // mask 16, on 1
        EXPECT_EQ(t(test_sensor, "sensor -debug MODE"), -1);

        // -mode: the query, the script from its answer, one prepare step per stage; the VIN
        // window posted again when the driver asks.
        g_ans = {1, 3, 0, {}};
        g_calls.clear();
        EXPECT_EQ(t(test_sensor, "sensor -mode 2"), 0);
        const UW Q = SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, S = SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT,
                 M = SENSOR_CMD_MODE_SWITCH, F = SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG;
        // One query and one script, then three requests for each of the 3 stages: 11 in all.
        std::vector<UW> want = {Q, S};
        for (int i = 0; i < 3; i++) want.insert(want.end(), {M, F, F});   // the layer reads the message too
        EXPECT_EQ(cmds(), want);
        EXPECT_EQ(g_calls[0].in[0], UW(SENSOR_SWITCH_MODE));
        EXPECT_EQ(g_calls[1].in[0], 3u);   // the script's stages
        for (const auto &c : g_calls) {
            if (c.cmd == M) {
                EXPECT_EQ(c.in[0], UW(SENSOR_EVENT_PREPARE));
            }
        }
        // -fps: every stage after the first is preceded by a stage event.
        g_ans = {1, 2, 1, {}};
        g_calls.clear();
        EXPECT_EQ(t(test_sensor, "sensor -fps 15000 1001"), 0);
        std::vector<UW> events;
        for (const auto &c : g_calls)
            if (c.cmd == M) events.push_back(c.in[0]);
        // Two stages give two prepare events with one stage event between them; the first stage
        // has none before it.
        EXPECT_EQ(events, (std::vector<UW>{SENSOR_EVENT_PREPARE, SENSOR_EVENT_STAGE, SENSOR_EVENT_PREPARE}));
        EXPECT_EQ(g_calls[0].in[1], 15000u);
        // A switch that needs the VIN reprogrammed, and a refused query.
        g_ans = {0, 1, 0, {}};
        EXPECT_EQ(t(test_sensor, "sensor -mode 2"), SENSOR_ERR_ARG);
        EXPECT_EQ(g_out, "Cannot switch mode without reprogramming vin\n");
        g_query_rc = SENSOR_ERR_ARG;
        EXPECT_EQ(t(test_sensor, "sensor -dzoom 3"), SENSOR_ERR_ARG);
        EXPECT_EQ(g_out, "Cannot switch mode for dzoom change\n");
        // Put back to 0, or the later commands would meet a refused query too.
        g_query_rc = 0;
        EXPECT_EQ(t(test_sensor, "sensor -mode"), -1);
        EXPECT_EQ(g_out, "Usage: t sensor -mode <mode>\n");

        // -brief: a mode query that fails is said and the status printed with zeros.
        EXPECT_EQ(t(test_sensor, "sensor -brief"), 0);
        EXPECT_TRUE(has(g_out, "Cannot query mode info, rval = -5")) << g_out;
        EXPECT_TRUE(has(g_out, "       sensor_mode: 3\n")) << g_out;
        // The help: without an option -1, with an unknown one 0.
        EXPECT_EQ(t(test_sensor, "sensor"), -1);
        EXPECT_TRUE(has(g_out, "\nSYNOPSIS\n\tt sensor ")) << g_out;
        EXPECT_EQ(t(test_sensor, "sensor -nosuch"), 0);
        // Released before its list entry is cleared, so channel 0 does not keep a driver that is
        // no longer listed. The list outlives this test, and the entry would otherwise be visible
        // to the next one.
        sensor_release_driver(0);
        sensor_get_drv_list()->drv[1] = nullptr;
    });
}

// ---- t rec ----

// "t rec" as the start-up registers it.
int test_rec(zelqsh_env *env, int argc, char **argv) {
    // Finds the handler by name in the registered list, so the test also covers the registration.
    // rec_test_cmd_register has to run first; entries without a name are passed over before strcmp
    // sees them.
    for (const test_cmd *c = test_cmd_list(); c; c = c->next)
        if (c->name && std::strcmp(c->name, "rec") == 0) return c->handler(env, argc, argv);
    // A value of its own, so a missing registration cannot be taken for the -1 of a usage error.
    return -99;
}

TEST_F(DevCmds, RecSnapSwitchesCheckTheirNumbersAndMemdumpStaysInDram) {
    with_board([] {
        mem_map_virtual.total = 0x10000000u;   // the whole DRAM, as the start-up's map has it
        rec_test_cmd_register();
        // The command takes an offset into the DRAM: 0x1000 there is 0xc0001000 here, the address
        // the serial text prints. Sixteen different bytes make a shifted or repeated dump visible.
        for (UW i = 0; i < 16; i++) reinterpret_cast<volatile UB *>(uintptr_t(0xc0001000u))[i] = UB(0xa0 + i);
        EXPECT_EQ(t(test_rec, "rec memdump d:\\m.bin 0x1000 16"), 0) << g_out;
        // Past the end of the DRAM, a length of 0, words that are no numbers: the usage, nothing written.
        for (const char *line : {"rec memdump d:\\n.bin 0xfffff00 0x200", "rec memdump d:\\n.bin 0x1000 0",
                                 "rec memdump d:\\n.bin 0x10zz 16", "rec memdump d:\\n.bin 0x1000"}) {
            EXPECT_EQ(t(test_rec, line), -1) << line;
            EXPECT_EQ(g_out, "Usage: t rec memdump <filename> <address> <length>\n") << line;
        }
        // A number has to be a number to its last character, so 1x is refused, and cap_prof needs
        // both of its values. Zero and negative numbers are accepted.
        const struct { const char *line; int rc; } snaps[] = {
            {"rec snap cap_prof 1 3", 0}, {"rec snap cap_prof 0 0", 0}, {"rec snap cap_prof x", -1},
            {"rec snap cap_prof 1", -1},  {"rec snap msg -1", 0},       {"rec snap msg 0", 0},
            {"rec snap sh_lag 1x", -1},   {"rec snap help", 0},         {"rec snap nosuch 1", -1},
        };
        for (const auto &c : snaps) {
            EXPECT_EQ(t(test_rec, c.line), c.rc) << c.line;
            if (c.rc < 0) {
                EXPECT_TRUE(has(g_out, "Usage: t rec snap cap_prof [en] [mode]")) << c.line << g_out;
            }
        }
        EXPECT_EQ(t(test_rec, "rec"), -1);
        EXPECT_EQ(g_out, "Recorder test command list:\n\tsnap\n");
        EXPECT_EQ(t(test_rec, "rec snap dump_msg"), -1);
        EXPECT_EQ(g_out, "no path_file_name\n");
    });
    // These messages go to the serial port and not to g_out, so they are read from there after the
    // run.
    const std::string uart = uart_text();
    EXPECT_TRUE(has(uart, " Still capture profiling On=1, mode=3")) << uart;
    EXPECT_TRUE(has(uart, " Snap message On=255")) << uart;   // -1: its low 8 bits
    EXPECT_TRUE(has(uart, "Dumping C0001000 L 16 to d:\\m.bin")) << uart;
    std::string want;
    for (int i = 0; i < 16; i++) want += char(0xa0 + i);
    EXPECT_EQ(mtype("m.bin"), want);
    // The refused dumps all name n.bin, so its absence shows that the arguments are checked before
    // the file is created.
    EXPECT_FALSE(has(cardtest::sh("mdir -b -i '" + img + "' ::"), "N.BIN"));
}

// ---- t msc ----

TEST_F(DevCmds, MscWithoutTheCableDoesNothing) {
    with_board([] {
        for (const char *line : {"msc mount", "msc unmount"}) {
            EXPECT_EQ(t(test_msc, line), 0) << line;
            EXPECT_EQ(g_out, "") << line;
        }
        // Without a further word this command prints its help and answers 0, where sensor and rec
        // answer -1.
        EXPECT_EQ(t(test_msc, "msc"), 0);
        EXPECT_EQ(g_out, "__mass storage class test command __\nmsc mount\nmsc unmount\n");
    });
}

}  // namespace
