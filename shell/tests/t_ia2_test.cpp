// "t ia2" against recording image-algorithm and sensor-image managers: what each option sends,
// prints and returns; the warp and CA test tables read back from a card image by a reader of
// this test's own.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aaa/aaa_service.h"
#include "core/byteorder.h"
#include "aaa/aaa_shell.h"
#include "aaa/aaa_store.h"
#include "aaa/lens.h"
#include "imgvig/fpn.h"
#include "imgvig/vignette.h"
#include "aaa/img_exp.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_dzoom.h"
#include "imgeis/eis.h"
#include "imgwarp/warp_post.h"
#include "peripheral/gyro.h"
#include "aaa/adj_shell.h"
#include "aaa/scene.h"
#include "aaa3a_fixture.h"
#include "fatkit/kit.h"
#include "host_tools.h"
#include "mwsys/registry.h"
#include "shell_capture.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "t_ia2.h"
#include "testsupport/temp_dir.h"

#include <prfile2.h>

namespace {

// One command as it reached a fake manager. The struct holds copies and plain numbers, so a test
// can look at it after the command has returned and the record behind p1 has gone; p1 and p2
// themselves may be addresses or plain values, depending on the command.
struct call {
    std::string who;
    UW cmd, p1, p2;
    std::vector<W> words;   // the record p1 points to, as far as the test asked to copy it
    // The priority of the task that issued the command, taken while the command runs. The
    // frame-rate test needs it, since the command raises or lowers the priority and puts it back
    // before it returns, so reading the priority afterwards would show nothing.
    PRI pri;
};

// Commands to both managers go into this one list in the order they arrive, which is what lets the
// stabilisation test check that the status is read before the enable is sent. Tests clear it
// between steps so that the counts start from zero.
std::vector<call> g_calls;
// What each manager does for a command: the function gets the two parameters, may fill the record
// behind them and gives the return code. A command without an entry returns 0 and leaves the
// caller's record as it was, so a test only sets the answers it depends on.
std::map<UW, std::function<int(UW, UW)>> g_algo_answer, g_simg_answer;
std::map<UW, int> g_copy_words;   // how many words of p1 to keep per command

// Priority of the calling task. It is 0 if get_pri leaves the variable alone.
PRI my_pri()
{
    PRI p = 0;
    get_pri(TSK_SELF, &p);
    return p;
}

// Common body of both fakes. It notes the call first and answers second, and that order matters:
// the words are copied before the answer can write to the same record, so the list shows what the
// command sent, not what came back.
int record(const char *who, std::map<UW, std::function<int(UW, UW)>> &answers, UW cmd, UW p1, UW p2)
{
    call c{who, cmd, p1, p2, {}, my_pri()};
    auto n = g_copy_words.find(cmd);
    // A command listed in g_copy_words must pass a readable address in p1 with at least that many
    // words behind it. A null p1 is recorded without words, so a test that indexes words should
    // check the size or know that a record was sent.
    if (n != g_copy_words.end() && p1)
        for (int i = 0; i < n->second; i++) c.words.push_back(reinterpret_cast<const W *>(uintptr_t(p1))[i]);
    g_calls.push_back(c);
    auto a = answers.find(cmd);
    return a == answers.end() ? 0 : a->second(p1, p2);
}

int algo_cmd(UW cmd, UW p1, UW p2) { return record("algo", g_algo_answer, cmd, p1, p2); }
int simg_cmd(UW cmd, UW p1, UW p2) { return record("simg", g_simg_answer, cmd, p1, p2); }

int no_init() { return 0; }
// Component tables for the two roles. They provide an init that succeeds and a command entry; the
// other slots stay null, so a test that makes the module use one of them needs to fill it first.
const mw_component_ops k_algo{no_init, nullptr, nullptr, nullptr, nullptr, algo_cmd, nullptr};
const mw_component_ops k_simg{no_init, nullptr, nullptr, nullptr, nullptr, simg_cmd, nullptr};

// The calls with this command code, in order of arrival, from both managers alike. The result is a
// copy, so it stays usable after g_calls is cleared or grows.
std::vector<call> calls_to(UW cmd)
{
    std::vector<call> v;
    for (const call &c : g_calls)
        if (c.cmd == cmd) v.push_back(c);
    return v;
}

// Commands carry addresses in 32-bit words. This and at() below are the two directions of that
// conversion, and the round trip holds only for objects whose address fits in a UW.
UW ptr_of(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

template <typename T>
T &at(UW p) { return *reinterpret_cast<T *>(uintptr_t(p)); }

// Runs one console line through test_ia2 and gives its return code. What the command prints on the
// shell ends up in shelltest::g_out; what it logs goes elsewhere and is collected with logged().
int ia2(const std::string &line) { return shelltest::run_captured(test_ia2, line); }

// The video input: 1920 x 1080 at 30 frames per second.
void answer_video_info(UW w = 1920, UW h = 1080, UW scale = 30000, UW units = 1000)
{
    // The values are captured by copy because the answer is called long after this function has
    // returned. The rate is scale divided by units: 30000 / 1000 gives 30 frames per second, and
    // the sweep test passes 60000 / 1000 for 60.
    g_simg_answer[IA2_SI_VIDEO_INFO] = [=](UW p1, UW) {
        UW *v = &at<UW>(p1);
        v[0] = w;
        v[1] = h;
        v[2] = scale;
        v[3] = units;
        return 0;
    };
}

// The card in slot 3 (D:), an image made by mkfs.fat.
int g_fd = -1;
// Describes the open image as a present card. The size comes from the file itself: 64 MiB gives
// 131072 sectors of 512 bytes. Moving the file position with lseek does no harm, since the read
// and write functions below pass their own offsets. g_fd has to be open.
int card_status(scardmgr_status *s)
{
    *s = scardmgr_status{};
    s->present = 1;
    s->fs_type = 0x0c;
    s->sector_size = 512;
    s->total_sectors = static_cast<UW>(lseek(g_fd, 0, SEEK_END) / 512);
    return 0;
}
int card_read(void *buf, UW start, UW count)
{
    // A short read counts as a failure, so a request past the end of the image gives -1 and not a
    // partly filled buffer. The 512ull and 512ll factors make the products 64 bits wide before
    // they are used, so a large sector number does not wrap.
    return pread(g_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
int card_write(const void *buf, UW start, UW count)
{
    // Same rule as for reading: anything less than the full count is an error. The data goes
    // straight to the image file, which the host tools read once the body has finished.
    return pwrite(g_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
// The mounted disk. It lives at file scope because the file system keeps a pointer to its drv
// member from pf_attach until the unmount; with() assigns a fresh object before each mount.
fatkit::file_disk g_disk;

class Ia2 : public aaatest::Aaa {
protected:
    testsupport::temp_dir tmp{"ia2"};
    // Path of the card image, empty until make_card() has run. with() makes a card only when this
    // is empty, so a test that wants files on the card calls make_card() itself, copies them in
    // with mcopy and then calls with(..., true).
    std::string img;

    // Runs body with both managers recording and, when `card`, a FAT card mounted as D:.
    void with(std::function<void()> body, bool card = false)
    {
        // These maps and the list are globals that outlive a test, so they are emptied here. A
        // body therefore starts without answers from an earlier one and has to set its own, which
        // is why the answers are installed inside the bodies.
        g_calls.clear();
        g_algo_answer.clear();
        g_simg_answer.clear();
        g_copy_words.clear();
        // The function handed to run() below captures nothing, so the body, the image path, the
        // driver table and the card flag reach it through statics. Being static also keeps drv
        // alive for as long as the card manager holds the pointer given to it.
        static std::function<void()> b;
        static std::string path;
        static scardmgr_drv drv;
        static bool with_card;
        b = std::move(body);
        with_card = card;
        if (card) {
            // An image prepared by the test is kept. A failed ASSERT inside make_card() leaves
            // only make_card(), so the wrapper is needed to leave with() too and not go on to open
            // a card that was not made.
            if (img.empty()) {
                ASSERT_NO_FATAL_FAILURE(make_card());
            }
            g_fd = open(img.c_str(), O_RDWR);
            ASSERT_GE(g_fd, 0);
            path = img;
            fatkit::kit_reset();
        }
        run([] {
            // The registry is emptied before the fakes are registered, so that the two roles lead
            // to them and to nothing left from elsewhere. The indices are written by the
            // registration and not needed afterwards.
            mw_registry_reset();
            int idx = -1;
            mw_role_register(MW_ROLE_IMG_ALGO, &k_algo, &idx);
            mw_role_register(MW_ROLE_SENSOR_IMG, &k_simg, &idx);
            if (with_card) {
                g_disk = fatkit::file_disk{};
                drv = scardmgr_drv{};
                drv.status = card_status;
                drv.read_sectors = card_read;
                drv.write_sectors = card_write;
                // The storage layers come up from the bottom: card manager, slot driver, disk
                // manager, file system, then the image attached as D: and last the ff layer the
                // commands open files through. An ASSERT that fails here leaves the task function,
                // so the body does not run on a half-mounted card.
                ASSERT_EQ(scardmgr_init(), 0);
                ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
                ASSERT_EQ(pdm_init_diskmanager(), 0);
                ASSERT_EQ(pf_init_prfile2(), 0);
                ASSERT_EQ(fatkit::file_disk_open(&g_disk, path, false, 'D'), 0);
                // pf_attach takes a list of drives ended by a null pointer.
                PF_DRV_TBL *list[] = {&g_disk.drv, nullptr};
                ASSERT_EQ(pf_attach(list), 0);
                ASSERT_EQ(ff_init(), 0);
            }
            // A failed ASSERT in the body returns from the body alone, so the release and the
            // unmount below still run. The release comes after the body because tests follow the
            // table addresses found in the recorded commands while those tables are still loaded.
            b();
            ia2_tables_release();
            if (with_card) {
                // The unmount goes through the disk's driver and may still write to the image, so
                // the disk is closed after it. The read-back with mcopy and fsck.fat that follows
                // in the tests relies on this order.
                pf_unmount('D', 1);
                fatkit::file_disk_close(&g_disk);
            }
        });
        // (the flicker detector's bound runs 5 s of virtual time)
        for (int t = 0; t < 10000 && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
        // Reached when the body is done, the kernel has stopped or 10 s of virtual time have gone
        // by in 10 ms steps. The descriptor belongs to with() and is closed here, after the last
        // sector access of a finished body.
        if (card) close(g_fd);
    }

    // Makes an empty FAT32 image in the temporary directory. With -C mkfs.fat creates the file
    // itself, and its size argument counts blocks of 1024 bytes, so 65536 means 64 MiB. The tool's
    // output is shown if it fails.
    void make_card()
    {
        img = tmp.path() + "/card.img";
        int st;
        std::string o = hosttools::sh("mkfs.fat -C -F 32 -n CARD '" + img + "' 65536", &st);
        ASSERT_EQ(st, 0) << o;
    }

    // The lines that fn logs, one string per entry. Command output goes two ways in this module,
    // to the log and to the shell, so tests look here for messages and in shelltest::g_out for
    // usage texts and reports.
    std::vector<std::string> logged(const std::function<void()> &fn) { return aaatest::texts(aaatest::printed_by(fn)); }
};

// True if some line contains s. It is a substring match, so a leading tab or trailing text in the
// line does not matter, while an empty s matches as soon as there is one line.
bool has(const std::vector<std::string> &v, const std::string &s)
{
    for (const std::string &l : v)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

TEST_F(Ia2, DispatcherReturnsTheOptionsResult)
{
    with([] {
        // Without an option, and with one it does not know, the command prints the general usage
        // and returns -1. The check on the first part of the text fixes the heading and the first
        // option; the one on -rotate shows that the list goes on to later options.
        EXPECT_EQ(ia2("ia2"), -1);
        EXPECT_NE(shelltest::g_out.find("Usage: t ia2 [OPTION] VALUE....\nSupported options:\n\t-3a: AAA function\n"),
                  std::string::npos);
        EXPECT_NE(shelltest::g_out.find("\t-rotate: simulate EIS rotation\n"), std::string::npos);
        EXPECT_EQ(ia2("ia2 -nope"), -1);
        EXPECT_NE(shelltest::g_out.find("Usage: t ia2 [OPTION]"), std::string::npos);
        EXPECT_EQ(ia2("ia2 -rsc"), 0);
        // A failing option is the command's failure (a script's `if` sees it).
        g_algo_answer[IA2_AAA_SET] = [](UW, UW) { return -1; };
        EXPECT_EQ(ia2("ia2 -3a on"), -1);
        // "%s" of a usage text is the command's name.
        EXPECT_EQ(ia2("ia2 -ssh"), -1);
        // Compared as a whole, so the option's own usage is expected here without the general list
        // in front of it.
        EXPECT_EQ(shelltest::g_out, "t ia2 -ssh [upsmp] : Set slow shutter with upsampling rate upsmp.\n");
        EXPECT_EQ(ia2("ia2 -ae"), -1);
    });
}

TEST_F(Ia2, ThreeAOptions)
{
    with([this] {
        // One word is enough: the four switches are one byte each and fill exactly the first word
        // of the record.
        g_copy_words[IA2_AAA_SET] = 1;
        struct row {
            const char *line;
            int rc;
            W sent;   // the record's first word as sent, -1 when nothing is sent
        };
        // The bytes from low to high are ae, awb, af and adj, as the "info" check further down
        // confirms. "1 0 1 1" is thus 01 00 01 01 in memory, the word 0x01010001. "off" sends a
        // real word 0, which is why a row that sends nothing is marked with -1.
        const row rows[] = {
            {"ia2 -3a 1 0 1 1", 0, 0x01010001},
            {"ia2 -3a on", 0, 0x01010101},
            {"ia2 -3a off", 0, 0},
            {"ia2 -3a x 0 1 1", -1, -1},
            {"ia2 -3a", -1, -1},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.line);
            g_calls.clear();
            EXPECT_EQ(ia2(r.line), r.rc);
            auto sets = calls_to(IA2_AAA_SET);
            if (r.sent < 0) {
                EXPECT_TRUE(sets.empty());
                EXPECT_NE(shelltest::g_out.find("-3a"), std::string::npos);
            } else {
                ASSERT_EQ(sets.size(), 1u);
                EXPECT_EQ(sets[0].words[0], r.sent);
            }
        }
        // "info" names each part.
        g_algo_answer[IA2_AAA_GET] = [](UW p1, UW) {
            // Fills the record with awb alone switched off. With one byte unlike the others, a
            // mix-up of awb with its neighbours would show in the printed names.
            UB *b = &at<UB>(p1);
            b[0] = 1, b[1] = 0, b[2] = 1, b[3] = 1;
            return 0;
        };
        auto lines = logged([] { ia2("ia2 -3a info"); });
        EXPECT_TRUE(has(lines, "ae :on") && has(lines, "awb:off") && has(lines, "af :on") && has(lines, "adj:on"));
        // "raw" twice returns the flag to its first value.
        static UW raw = 0;
        // The getter returns the flag as its result and the setter takes it as a value in p1, so
        // neither parameter is an address here. The variable is static so that both answers share
        // it and the checks below can read it.
        g_algo_answer[IA2_RAW_GET] = [](UW, UW) { return int(raw); };
        g_algo_answer[IA2_RAW_SET] = [](UW p1, UW) {
            raw = p1;
            return 0;
        };
        lines = logged([] { EXPECT_EQ(ia2("ia2 -3a raw"), 0); });
        // The command reads the flag and sends back its opposite: 0 becomes 1 on the first run and
        // 1 becomes 0 on the second.
        EXPECT_EQ(raw, 1u);
        EXPECT_TRUE(has(lines, "aaa_raw:on"));
        ia2("ia2 -3a raw");
        EXPECT_EQ(raw, 0u);
        // "3d_wb 0 2000 10": offsets not both below 1024 become 0 and 0 (the sensor layer has no
        // driver here, so only the messages are seen).
        lines = logged([] { ia2("ia2 -3a 3d_wb 0 2000 10"); });
        EXPECT_TRUE(has(lines, "----Set gain offset for L sensor"));
        EXPECT_TRUE(has(lines, "----sensor_multiview_set_cmd_t finish!"));
    });
}

TEST_F(Ia2, AfOptionsReadAndWriteTheFocusConfiguration)
{
    with([this] {
        // Seven words reach up to the single-shot time-out, which is checked as word 6. The rows
        // below refer to the configuration by word index, so a change in the layout of aaa_af_cfg
        // has to be followed there.
        g_copy_words[AAA_CMD_FOCUS_SET] = 7;
        g_copy_words[IA2_AAA_SET] = 1;
        // The store's configuration: every AF on, CAF range INF, area Center, SAF time out 500.
        g_algo_answer[AAA_CMD_FOCUS_GET] = [](UW p1, UW) {
            // The same configuration is given back on each read and a write does not change it, so
            // the rows do not depend on one another. The values also serve "capinfo": 7 prints as
            // Full, range 2 as INF, area 1 as Center, and 9 lies outside the named ranges and
            // prints as Unknown.
            aaa_af_cfg &c = at<aaa_af_cfg>(p1);
            c.enable = 7, c.caf_range = 2, c.caf_area = 1, c.saf_range = 9, c.saf_time_out = 500;
            return 0;
        };
        g_algo_answer[IA2_AAA_GET] = [](UW p1, UW) {
            at<UB>(p1 + 2) = 1;
            return 0;
        };
        struct row {
            const char *line;
            int rc;
            int word;   // the word of the written configuration to check, -1 when none is written
            W value;
        };
        // Range and area share a word, with the area in the upper half: "3 2" gives 3 + (2 << 16)
        // = 0x00020003. For the single shot, 4 and 65535 give 0xffff0004, cast because the
        // recorded words are signed. 48879 is 0xbeef in decimal.
        const row rows[] = {
            {"ia2 -af cap 3", 0, 0, 3},
            {"ia2 -af cst 3 2 5 48879", 0, 1, 0x00020003},   // range, area
            {"ia2 -af cst 3 2 5 48879", 0, 2, 5},            // parameter word
            {"ia2 -af cst 3 2 5 48879", 0, 3, 0xbeef},       // debug word
            {"ia2 -af sst 4 65535 6 1800", 0, 4, W(0xffff0004u)},
            {"ia2 -af sst 4 65535 6 1800", 0, 6, 1800},
            {"ia2 -af cst 1 2", -1, -1, 0},
            {"ia2 -af cap x", -1, -1, 0},
            {"ia2 -af", -1, -1, 0},
            {"ia2 -af nonsense", -1, -1, 0},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.line);
            g_calls.clear();
            shelltest::g_out.clear();
            EXPECT_EQ(ia2(r.line), r.rc);
            auto sets = calls_to(AAA_CMD_FOCUS_SET);
            if (r.word < 0) {
                EXPECT_TRUE(sets.empty());
                EXPECT_NE(shelltest::g_out.find("-af [cmd]"), std::string::npos);
            } else {
                ASSERT_EQ(sets.size(), 1u);
                EXPECT_EQ(sets[0].words[size_t(r.word)], r.value);
                // The commands read the configuration, change their part and write the whole back.
                // Word 0 must then still be the 7 from the getter, except for "cap 3", whose
                // purpose is to change it.
                if (r.word != 0) {
                    EXPECT_EQ(sets[0].words[0], 7) << "the rest of the record is kept";
                }
            }
        }
        for (const char *line : {"ia2 -af on", "ia2 -af off"}) {
            g_calls.clear();
            EXPECT_EQ(ia2(line), 0);
            auto sets = calls_to(IA2_AAA_SET);
            ASSERT_EQ(sets.size(), 1u);
            // Autofocus is byte 2 of the switch record, hence the shift by 16. Character 9 of the
            // line is the second letter of the last word, 'n' for "on" and 'f' for "off", which
            // saves a second column of expected values.
            EXPECT_EQ((sets[0].words[0] >> 16) & 0xff, line[9] == 'n' ? 1 : 0) << line;
        }
        auto lines = logged([] { EXPECT_EQ(ia2("ia2 -af capinfo"), 0); });
        EXPECT_TRUE(has(lines, "\tAF enable:ON"));
        EXPECT_TRUE(has(lines, "\tAF capability:  Full"));
        EXPECT_TRUE(has(lines, "\tfocus range: INF"));
        EXPECT_TRUE(has(lines, "\tfocus area: Center"));
        EXPECT_TRUE(has(lines, "\tfocus range: Unknown"));
        EXPECT_TRUE(has(lines, "\ttime out: 500"));
        // This sub-command is recognised but has nothing behind it: it logs so and fails, and the
        // test holds it to both.
        lines = logged([] { EXPECT_EQ(ia2("ia2 -af show"), -1); });
        EXPECT_TRUE(has(lines, "t ia2 -af show not built"));
    });
}

TEST_F(Ia2, FpnDebugSetsBothSwitches)
{
    with([] {
        // The switches are module state that outlives a test, so they are reset before the rows
        // and again after them.
        img_fpn_reset();
        const struct {
            const char *line;
            int rc;
            UW state;
        } rows[] = {
            {"ia2 -fpn debug 1", 0, 3}, {"ia2 -fpn debug 0", 0, 0}, {"ia2 -fpn debug 7", 0, 3},
            {"ia2 -fpn debug", -1, 3},  {"ia2 -fpn", -1, 3},        {"ia2 -fpn error_handle 1", -1, 3},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.line);
            shelltest::g_out.clear();
            EXPECT_EQ(ia2(r.line), r.rc);
            EXPECT_EQ(img_fpn_debug_state(), r.state);
            if (r.rc < 0) {
                EXPECT_NE(shelltest::g_out.find("-fpn debug [0/1]"), std::string::npos);
            }
        }
        img_fpn_reset();
    });
}

TEST_F(Ia2, FlickerPollsUntilAnswerOrGivesUp)
{
    with([this] {
        static int polls;
        polls = 0;
        g_algo_answer[IA2_FLK_RESULT] = [](UW p1, UW) {
            UB *r = &at<UB>(p1);
            // The first four polls leave the record as the command prepared it, which it has to
            // take as "no answer yet". The fifth writes the result, with 60 in the third byte as
            // the frequency that is printed.
            if (++polls == 5) {
                r[1] = 0;
                r[2] = 60;
            }
            return 0;
        };
        const UW t0 = coretest::now_ms();
        auto lines = logged([] { EXPECT_EQ(ia2("ia2 -3a flk"), 0); });
        EXPECT_EQ(polls, 5);
        // Five polls take 50 ms, so the command waits 10 ms for each. The comparison can be exact
        // because the clock is virtual and advances only as the kernel simulation is run.
        EXPECT_EQ(coretest::now_ms() - t0, 50u);
        EXPECT_TRUE(has(lines, "------------flicker : 60Hz------------"));
        auto starts = calls_to(IA2_FLK_START);
        // One detection sends the start command twice, first with 0 and then with 1. The count is
        // taken before the second detection below adds its own.
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[0].p1, 0u);
        EXPECT_EQ(starts[1].p1, 1u);
        // A detector that never answers: the command gives up after 5 s with -1.
        g_algo_answer[IA2_FLK_RESULT] = [](UW, UW) { return 0; };
        const UW t1 = coretest::now_ms();
        lines = logged([] { EXPECT_EQ(ia2("ia2 -3a flk"), -1); });
        // At 10 ms a poll this is the limit of 5000 ms. A body that uses this path needs about 5 s
        // of virtual time, which is within the 10 s that with() allows.
        EXPECT_EQ(coretest::now_ms() - t1, 5000u);
        EXPECT_TRUE(has(lines, "flicker detection gave no answer in 5000 ms"));
    });
}

TEST_F(Ia2, FrameRateReadoutVignetteAndSof)
{
    with([this] {
        // -frc runs the frame-rate command at priority 41 and restores the task's own.
        const PRI before = my_pri();
        // Success is stated outright, so that the failing answer set later in this test stands out
        // as the one change between the two runs.
        g_algo_answer[IA2_FRATE_CHANGE] = [](UW, UW) { return 0; };
        EXPECT_EQ(ia2("ia2 -frc 15"), 0);
        auto frc = calls_to(IA2_FRATE_CHANGE);
        ASSERT_EQ(frc.size(), 1u);
        EXPECT_EQ(frc[0].p1, 15u);
        // The recorded priority is that of the moment the command arrived, 41, while the next line
        // checks that the task is back at the priority it had before.
        EXPECT_EQ(frc[0].pri, 41);
        EXPECT_EQ(my_pri(), before);
        g_algo_answer[IA2_FRATE_CHANGE] = [](UW, UW) { return -1; };
        EXPECT_EQ(ia2("ia2 -frc 15"), -1);
        EXPECT_NE(shelltest::g_out.find("Usage: t ia2 -frc [frate]"), std::string::npos);
        EXPECT_EQ(ia2("ia2 -frc"), -1);

        // -readout: hexadecimal after 0x, the value in the record's fourth word.
        g_copy_words[IA2_SI_READOUT_SET] = 4;
        // The same number three times: 0x1f is 31. Both spellings of the prefix have to be taken
        // as hexadecimal, and a number without a prefix as decimal.
        for (const char *v : {"0x1f", "0X1F", "31"}) {
            g_calls.clear();
            std::string line = std::string("ia2 -readout ") + v;
            auto lines = logged([&] { EXPECT_EQ(ia2(line), 0); });
            auto s = calls_to(IA2_SI_READOUT_SET);
            ASSERT_EQ(s.size(), 1u) << v;
            EXPECT_EQ(s[0].words[3], 0x1f) << v;
            EXPECT_TRUE(has(lines, "set sensor_readout_mode to 0x0001F")) << v;
        }

        // -vnc chan_sel.
        auto lines = logged([] { EXPECT_EQ(ia2("ia2 -vnc chan_sel 5"), -1); });
        // The channel number 5 is refused with a message. After 2 has been accepted, "show" still
        // reports GREEN, so the selection is kept in the module between commands.
        EXPECT_TRUE(has(lines, "Incorrect input value!"));
        lines = logged([] { EXPECT_EQ(ia2("ia2 -vnc chan_sel 2"), 0); });
        EXPECT_TRUE(has(lines, "Select color channel: GREEN"));
        lines = logged([] { ia2("ia2 -vnc chan_sel show"); });
        EXPECT_TRUE(has(lines, "Current vignette color channel is GREEN"));

        // -hdr and -sof.
        EXPECT_EQ(ia2("ia2 -hdr tone_curve alpha 7"), 0);
        auto hdr = calls_to(IA2_HDR_ALPHA);
        ASSERT_EQ(hdr.size(), 1u);
        EXPECT_EQ(hdr[0].p1, 7u);
        // An unknown -sof word prints the help but counts as success, unlike the options above
        // that return -1 with their usage.
        EXPECT_EQ(ia2("ia2 -sof what"), 0);
        EXPECT_NE(shelltest::g_out.find("t ia2 -sof debug [msg_cnt]"), std::string::npos);
    });
}

// The test's own reader of a table file: the header words and the points.
struct table_file {
    std::vector<UW> head;
    std::vector<std::pair<int, int>> points;
};

// Copies the file off the card with mcopy and decodes it without using the module's code, so an
// error in the writer cannot hide behind the same error in a reader. If the copy fails the table
// comes back empty, which callers catch by asserting the number of header words or points.
table_file read_table(const std::string &image, const std::string &name)
{
    const std::string out = image + ".out";
    int st;
    hosttools::sh("mcopy -o -i '" + image + "' '::" + name + "' '" + out + "'", &st);
    table_file t;
    if (st != 0) return t;
    std::FILE *f = std::fopen(out.c_str(), "rb");
    // Room for 16 bytes more than a table file should have. A file that is too long then shows up
    // as up to four extra points, and the check on the number of points fails.
    std::vector<UB> b(IA2_TABLE_FILE_BYTES + 16);
    const size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    b.resize(n);
    // Little-endian by hand, whatever the host's byte order. The bytes are widened to UW before
    // the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
    auto le = [&](size_t i) { return UW(b[i]) | UW(b[i + 1]) << 8 | UW(b[i + 2]) << 16 | UW(b[i + 3]) << 24; };
    // At most 16 words, the 64 bytes before the points. A shorter file gives fewer words, and this
    // is what the size checks on head look for.
    for (int i = 0; i < 16 && size_t(i * 4 + 4) <= n; i++) t.head.push_back(le(size_t(i) * 4));
    // Points start at byte 64, four bytes apiece, horizontal before vertical. The cast restores
    // the sign: bytes 01 fe make 0xfe01, which as int16_t is -511.
    for (size_t at = 64; at + 4 <= n; at += 4)
        t.points.push_back({int16_t(b[at] | b[at + 1] << 8), int16_t(b[at + 2] | b[at + 3] << 8)});
    return t;
}

TEST_F(Ia2, WarpAndCaTestTables)
{
    with(
        [this] {
            ASSERT_EQ(ia2_warp_table_gen("d:\\w1080.warp", 0, nullptr), -1);   // no video input yet: refused
            answer_video_info();
            ASSERT_EQ(ia2_warp_table_gen("d:\\w1080.warp", 0, nullptr), 0);
            // The size given here takes the place of the video input's. With points 64 pixels
            // apart, 4416 / 64 = 69 intervals give 70 columns, and 3288 / 64 rounds up to 52
            // intervals and 53 rows, as checked after the body.
            ia2_warp_params big{0, 0, 4416, 3288};
            ASSERT_EQ(ia2_warp_table_gen("d:\\wbig.warp", IA2_WARP_SIZED, &big), 0);
            // A constant shift of 3 across and -2 down, with the vertical part switched off.
            // Offsets are stored in sixteenths of a pixel, so the points should read 3 * 16 = 48
            // and 0.
            ia2_warp_params k{3, -2, 640, 480};
            ASSERT_EQ(ia2_warp_table_gen("d:\\wk.warp", IA2_WARP_CONSTANT | IA2_WARP_NO_VER, &k), 0);
            ASSERT_EQ(ia2_ca_table_gen("d:\\c.ca", 0), 0);
            // A grid of more than 4,800 points is refused, nothing written.
            ia2_warp_params huge{0, 0, 8000, 6000};
            auto lines = logged([&] { EXPECT_EQ(ia2_warp_table_gen("d:\\huge.warp", IA2_WARP_SIZED, &huge), -1); });
            EXPECT_TRUE(has(lines, "more than 4800"));
        },
        true);
    table_file t = read_table(img, "w1080.warp");
    ASSERT_EQ(t.head.size(), 16u);
    EXPECT_EQ(t.head[0], IA2_WARP_FORMAT);
    // Words 1 and 2 are the points across and down, words 3 and 4 the spacing. 1920 / 32 = 60
    // intervals need 61 points; 1080 / 32 = 33.75 is rounded up to 34 intervals and 35 points, so
    // that the grid covers the last rows of the picture.
    EXPECT_EQ(t.head[1], 61u);
    EXPECT_EQ(t.head[2], 35u);
    EXPECT_EQ(t.head[3], 32u);
    EXPECT_EQ(t.head[4], 32u);
    EXPECT_EQ(t.head[5], 1920u);
    EXPECT_EQ(t.head[6], 1080u);
    // The file has its full length whatever the grid: 61 x 35 uses 2135 of the points, packed row
    // after row from the start.
    ASSERT_EQ(t.points.size(), size_t(IA2_TABLE_POINTS));
    // hc and hr are the middle column and row of the 61 x 35 grid, where the pattern changes sign.
    const int cols = 61, rows = 35, hc = 30, hr = 17;
    for (int r = 0; r < rows; r++) {
        EXPECT_EQ(t.points[r * cols + hc].first, 0) << r;
        for (int c = 0; c < cols; c++) {
            // Integer division, rounding towards zero as in the generator, so both sides mirror
            // exactly. At the top left corner the horizontal offset is 17 * 17 * 30 / 3 = 2890 and
            // at the top right it is -2890; the vertical one there is 30 * 30 * 17 / 16 = 956.
            EXPECT_EQ(t.points[r * cols + c].first, ((r - hr) * (r - hr) * (hc - c)) / 3);
            EXPECT_EQ(t.points[r * cols + c].second, ((c - hc) * (c - hc) * (hr - r)) / 16);
        }
    }
    for (int c = 0; c < cols; c++) EXPECT_EQ(t.points[hr * cols + c].second, 0) << c;
    t = read_table(img, "wbig.warp");
    ASSERT_EQ(t.head.size(), 16u);
    EXPECT_EQ(t.head[1], 70u);
    EXPECT_EQ(t.head[2], 53u);
    EXPECT_EQ(t.head[3], 64u);
    t = read_table(img, "wk.warp");
    ASSERT_EQ(t.points.size(), size_t(IA2_TABLE_POINTS));
    EXPECT_EQ(t.points[0], std::make_pair(48, 0));
    // The 640 x 480 grid has 640 / 32 + 1 = 21 columns and 480 / 32 + 1 = 16 rows, so this index
    // is its last point. The constant has to reach that far.
    EXPECT_EQ(t.points[21 * 16 - 1], std::make_pair(48, 0));
    t = read_table(img, "c.ca");
    ASSERT_EQ(t.head.size(), 16u);
    EXPECT_EQ(t.head[0], IA2_CA_FORMAT);
    // The grid is 80 points wide. Points 39 and 40 stand on either side of the middle of the first
    // row, where the pattern flips from its positive to its negative values; the third index is
    // the last point of row 59.
    EXPECT_EQ(t.points[39], std::make_pair(511, 127));
    EXPECT_EQ(t.points[40], std::make_pair(-511, -127));
    EXPECT_EQ(t.points[59 * 80 + 79], std::make_pair(-511, -127));
    int st;
    // mdir fails when the name does not exist, which is the expected result here. fsck.fat with -n
    // then checks the file system without changing it.
    hosttools::sh("mdir -i '" + img + "' ::huge.warp", &st);
    EXPECT_NE(st, 0);
    hosttools::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0);
}

TEST_F(Ia2, WarpEnableSweepAndLoaderChecks)
{
    const std::string dir = tmp.path();
    // Hostile table files: a header whose grid needs more bytes than the file holds, a short file.
    {
        // Zeros apart from two low bytes: byte 4 starts header word 1 and byte 8 header word 2,
        // the points across and down. 200 x 200 points would take 160000 bytes, against the 400
        // after the header.
        std::vector<UB> f(64 + 400, 0);
        f[4] = 200, f[8] = 200;   // 200 x 200 points in 400 bytes
        std::FILE *o = std::fopen((dir + "/liar.warp").c_str(), "wb");
        std::fwrite(f.data(), 1, f.size(), o);
        std::fclose(o);
        o = std::fopen((dir + "/short.warp").c_str(), "wb");
        // Twenty bytes of the same data, less than the 64-byte header, so the loader must check
        // the length before it looks at the grid.
        std::fwrite(f.data(), 1, 20, o);
        std::fclose(o);
    }
    // Made here and not left to with(), because the two files have to be on the card before it is
    // mounted.
    ASSERT_NO_FATAL_FAILURE(make_card());
    int st;
    hosttools::sh("mcopy -i '" + img + "' '" + dir + "/liar.warp' '" + dir + "/short.warp' ::", &st);
    ASSERT_EQ(st, 0);
    with(
        [this] {
            answer_video_info();
            // The warp record as these tests read it: word 0 the channel, words 1 and 2 the two
            // tables, word 3 the blend, where 0x10000 stands for 1.
            g_copy_words[IA2_WARP_INFO] = 5;
            // [en]: the test table (E: has no card: D:) on both channels.
            auto lines = logged([] { EXPECT_EQ(ia2("ia2 -warp 1"), 0); });
            EXPECT_TRUE(has(lines, "ff_fopen e:\\test.warp fail."));
            auto info = calls_to(IA2_WARP_INFO);
            ASSERT_EQ(info.size(), 2u);
            EXPECT_EQ(info[0].words[0], 0);
            EXPECT_EQ(info[1].words[0], 1);
            EXPECT_NE(info[0].words[1], 0);
            EXPECT_EQ(info[0].words[3], 0x10000);
            // The recorded word is signed. Going through UW first keeps an address with the top
            // bit set from being sign-extended to 64 bits. The pair it points to is still loaded
            // here, since with() releases the tables only after the body.
            const auto *pair = reinterpret_cast<const ia2_table_pair *>(uintptr_t(UW(info[0].words[1])));
            EXPECT_EQ(pair->grid, pair->header + 64);
            EXPECT_EQ(at<UW>(ptr_of(pair->header)), IA2_WARP_FORMAT);
            // The same file again is not read again.
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp 1"), 0); });
            // Two separate shortcuts: the file is on the card, so it is not generated again, and
            // its name equals that of the loaded table, so it is not read again. A changed file
            // under the same name would thus not be picked up by this command.
            EXPECT_TRUE(has(lines, "d:\\test.warp exist. No need to generate."));
            EXPECT_TRUE(has(lines, "Warp 1 d:\\test.warp remains the same. No need to reload."));
            // Off: records without tables.
            g_calls.clear();
            EXPECT_EQ(ia2("ia2 -warp 0"), 0);
            info = calls_to(IA2_WARP_INFO);
            // Switching off is also two records, one for each channel, but with both table words
            // 0.
            ASSERT_EQ(info.size(), 2u);
            EXPECT_EQ(info[0].words[1], 0);
            EXPECT_EQ(info[1].words[2], 0);

            // The blend sweep: select 1, 4 steps, ceil(30 / 30) = 1 frame per step.
            g_calls.clear();
            const UW t0 = coretest::now_ms();
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp test 1 4"), 0); });
            info = calls_to(IA2_WARP_INFO);
            ASSERT_EQ(info.size(), 5u);
            // Four steps need five records, both ends included: 65536 * (4 - i) / 4 runs from 1.0
            // down to 0. Both tables are sent with each, and it is the blend alone that moves the
            // picture from one to the other.
            const W blends[5] = {65536, 49152, 32768, 16384, 0};
            for (int i = 0; i < 5; i++) EXPECT_EQ(info[i].words[3], blends[i]) << i;
            EXPECT_NE(info[0].words[1], info[0].words[2]);   // test and zero tables
            EXPECT_TRUE(has(lines, "vcap_dly 1"));
            // At 30 frames per second a frame is counted as 34 ms, 33.3 rounded up, and five
            // records take at least five of them. It is a lower bound because the table work is
            // not part of the wait.
            EXPECT_EQ(coretest::now_ms() - t0 >= 5 * 34u, true);
            // 60 frames per second: two frames a step.
            answer_video_info(1920, 1080, 60000, 1000);
            lines = logged([] { ia2("ia2 -warp test 2 2"); });
            EXPECT_TRUE(has(lines, "vcap_dly 2"));

            // Hostile files: refused, nothing sent.
            g_calls.clear();
            lines = logged([] { EXPECT_EQ(ia2_warp_table_load("d:\\liar.warp", ""), -1); });
            EXPECT_TRUE(has(lines, "grid 200 x 200 does not fit in its 464 bytes"));
            lines = logged([] { EXPECT_EQ(ia2_warp_table_load("d:\\short.warp", ""), -1); });
            EXPECT_TRUE(has(lines, "20 bytes is not a table file"));
            // The same bad file given to the command itself. The load fails before a record is
            // built, so the fake manager sees no warp command at all.
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp d:\\liar.warp d:\\liar.warp 0.5 0 0"), -1); });
            EXPECT_TRUE(calls_to(IA2_WARP_INFO).empty());
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp d:\\test.warp d:\\zero.warp 1.5 0 0"), -1); });
            EXPECT_TRUE(has(lines, "blend 1.500000 > 1"));

            // CA: enable through its own commands, the halves of its test table.
            g_calls.clear();
            EXPECT_EQ(ia2("ia2 -ca 1"), 0);
            EXPECT_EQ(calls_to(IA2_CA_INFO).size(), 2u);
            EXPECT_EQ(calls_to(IA2_CA_SETUP).size(), 2u);
        },
        true);
}

TEST_F(Ia2, ZoomAndStabilisationForms)
{
    with([this] {
        g_algo_answer[IA2_DZ_INFO] = [](UW p1, UW) {
            // Step count first, then the largest ratio in 16.16 fixed point, so 4 * 65536 prints
            // as 4.000000.
            at<UW>(p1) = 20;
            (&at<UW>(p1))[1] = 4 * 65536;
            return 0;
        };
        EXPECT_EQ(ia2("ia2 -dzoom info"), 0);
        EXPECT_EQ(shelltest::g_out, "total steps: 20\nmax ratio: 4.000000x\n");
        g_copy_words[IA2_DZ_MOVE] = 4;
        EXPECT_EQ(ia2("ia2 -dzoom 0 3 100"), 0);
        auto mv = calls_to(IA2_DZ_MOVE);
        ASSERT_EQ(mv.size(), 1u);
        // The zoom component's move request: {direction, pad, speed}, distance, pan x, pan y.
        EXPECT_EQ(mv[0].words, (std::vector<W>{3 << 16, 100, 0, 0}));
        // Direction 2 means stop: it goes out as the stop command, while 0 sent a move.
        EXPECT_EQ(ia2("ia2 -dzoom 2 3 100"), 0);
        EXPECT_EQ(calls_to(IA2_DZ_STOP).size(), 1u);
        EXPECT_EQ(ia2("ia2 -dzoom 0 x 100"), -1);

        g_copy_words[IA2_SI_DZOOM_PAIR] = 8;
        EXPECT_EQ(ia2("ia2 -dzoom_2ch 1 131072 5 6"), 0);
        auto z = calls_to(IA2_SI_DZOOM_PAIR);
        ASSERT_EQ(z.size(), 1u);
        // The zoom factor 131072, or 2.0 in 16.16, is entered once and sent twice, in words 1 and
        // 2. The two offsets follow, and the remaining words are expected to be 0.
        EXPECT_EQ(z[0].words, (std::vector<W>{0, 131072, 131072, 5, 6, 0, 0, 0}));
        auto calc = calls_to(IA2_SI_WARP_CALC);
        ASSERT_EQ(calc.size(), 1u);
        EXPECT_EQ(calc[0].p1, IA2_PATH_CH1);
        EXPECT_EQ(calc[0].p2, 9u);
        g_calls.clear();
        auto lines = logged([] { ia2("ia2 -dzoom_2ch 2 65536 0 0"); });
        EXPECT_EQ(calls_to(IA2_SI_DZOOM_PAIR).size(), 1u);
        EXPECT_TRUE(calls_to(IA2_SI_WARP_CALC).empty());
        EXPECT_TRUE(has(lines, "Invalid chan_ id 2;  should be 0 or 1"));

        g_algo_answer[IA2_DZ_ADV_STATUS] = [](UW p1, UW) {
            // 0x18000 is 1.5 in 16.16. The two shifts are signed, and the text must show -65536 as
            // such.
            at<img_dzoom_status>(p1) = img_dzoom_status{0, 0, 3, 0x18000, -65536, 32768};
            return 0;
        };
        EXPECT_EQ(ia2("ia2 -dzoom adv_status"), 0);
        EXPECT_EQ(shelltest::g_out, "current step: 3\ncurrent zoom factor: 1.500000\ndigital region: 1\n"
                                    "adv_sft_x: -65536\nadv_sft_y: 32768\n");
        EXPECT_EQ(ia2("ia2 -dzoom s3d_dft 4 -4"), 0);
        auto dft = calls_to(IA2_DZ_S3D_DRIFT);
        ASSERT_EQ(dft.size(), 1u);
        EXPECT_EQ(dft[0].p1, 4u);
        // Parameters travel unsigned, so a negative drift arrives in two's complement and is
        // compared in that form.
        EXPECT_EQ(dft[0].p2, UW(-4));

        // The stabilisation switch reads the status first.
        g_calls.clear();
        EXPECT_EQ(ia2("ia2 -eis on"), 0);
        ASSERT_EQ(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[0].cmd, IA2_EIS_STATUS);
        EXPECT_EQ(g_calls[1].cmd, IA2_EIS_ENABLE);
        EXPECT_EQ(g_calls[1].p1, 1u);

        lines = logged([] { ia2("ia2 -eis gyro_read 0 15"); });
        EXPECT_TRUE(has(lines, "Can't read larger than 14 bytes."));
        EXPECT_EQ(ia2("ia2 -eis log f 0 1"), -1);
        EXPECT_EQ(shelltest::g_out, "ERROR: [sec] can't be zero!\n");
    });
}

}  // namespace

namespace {

// The resampler's output against a bilinear resampling in real numbers at the same positions:
// each value within the two truncations of the fixed-point form.
TEST_F(Ia2, ResamplerMatchesBilinearAndRefusesWrongSizes)
{
    const std::string dir = tmp.path();
    // gw and gh count intervals, ic and ir the points that bound them: 36 x 28 intervals are 37 x
    // 29 points. The command line below takes the interval counts, the file holds the points.
    const int gw = 36, gh = 28, ic = gw + 1, ir = gh + 1;   // spacing exponents 3 and 3
    std::vector<int16_t> in(size_t(ic * ir));
    // The product term makes the surface bend in both directions, and the terms after it break its
    // symmetry. Swapped axes, a shifted row or a constant result would therefore differ from the
    // reference.
    for (int r = 0; r < ir; r++)
        for (int c = 0; c < ic; c++) in[size_t(r * ic + c)] = int16_t((c - 18) * (r - 14) * 3 + c * 7 - 200);
    {
        std::FILE *o = std::fopen((dir + "/ex1").c_str(), "wb");
        for (int16_t v : in) {
            // Written low byte first. Converting to UH before the shift keeps negative values well
            // defined.
            const UB b[2] = {UB(v), UB(UH(v) >> 8)};
            std::fwrite(b, 1, 2, o);
        }
        std::fclose(o);
        o = std::fopen((dir + "/bad").c_str(), "wb");
        // 100 bytes where 37 x 29 points of two bytes need 2146. The file below it holds exactly
        // 10 x 10 points, the right size for "9 9".
        std::fwrite(in.data(), 1, 100, o);
        std::fclose(o);
        o = std::fopen((dir + "/small").c_str(), "wb");
        std::fwrite(in.data(), 1, 10 * 10 * 2, o);
        std::fclose(o);
    }
    ASSERT_NO_FATAL_FAILURE(make_card());
    int st;
    hosttools::sh("mcopy -i '" + img + "' '" + dir + "/ex1' '" + dir + "/bad' '" + dir + "/small' ::", &st);
    ASSERT_EQ(st, 0);
    // Static, so the body can fill it without capturing it and the checks after with() can still
    // read it.
    static std::vector<std::string> out_lines;
    with(
        [this] {
            auto lines = logged([] { EXPECT_EQ(ia2("ia2 -warp resmp d:\\bad 36 28 3 3"), -1); });
            EXPECT_TRUE(has(lines, "size mismatch!! return -1"));
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp resmp d:\\small 9 9 3 3"), 0); });
            // A grid that already fits is reported and left alone, and this counts as success,
            // unlike the wrong size and the negative width next to it.
            EXPECT_TRUE(has(lines, "grid_w 10 and grid_h 10 are already smaller than 32*48, no need to resample"));
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp resmp d:\\ex1 -1 28 3 3"), -1); });
            out_lines = logged([] { EXPECT_EQ(ia2("ia2 -warp resmp d:\\ex1 36 28 3 3"), 0); });
        },
        true);
    // The 37 columns are more than 32, so the interval count is halved to 18 and the spacing
    // exponent goes from 3 to 4, covering the same width. The 29 rows are within 48, so the
    // vertical side stays as it was.
    EXPECT_TRUE(has(out_lines, "output warp_grid_array_width     18"));
    EXPECT_TRUE(has(out_lines, "output warp_grid_array_height     28"));
    EXPECT_TRUE(has(out_lines, "output warp_horz_grid_spacing_exponent     4"));
    EXPECT_TRUE(has(out_lines, "output warp_vert_grid_spacing_exponent     3"));
    hosttools::sh("mcopy -o -i '" + img + "' '::ex1_out.bin' '" + dir + "/out.bin'", &st);
    ASSERT_EQ(st, 0);
    std::FILE *f = std::fopen((dir + "/out.bin").c_str(), "rb");
    std::vector<UB> b(4096);
    const size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    const int oc = 19, orow = 29;
    // 19 x 29 points of two bytes are 1102 bytes. The buffer is larger than that, so a file that
    // is too long would fail here and not be cut to fit.
    ASSERT_EQ(n, size_t(oc * orow * 2));
    for (int r = 0; r < orow; r++)
        for (int c = 0; c < oc; c++) {
            // Output spacing 256 and 128 pixels, input 128 and 128.
            const double x = std::min(c * 256.0, gw * 128.0) / 128.0, y = std::min(r * 128.0, gh * 128.0) / 128.0;
            // The cell is kept one short of the edge, so that its right and lower neighbours
            // exist. In the last column x is 36: x0 becomes 35 and fx 1, which gives the value of
            // point 36 without reading point 37.
            const int x0 = std::min(int(x), gw - 1), y0 = std::min(int(y), gh - 1);
            const double fx = x - x0, fy = y - y0;
            auto v = [&](int rr, int cc) { return double(in[size_t(rr * ic + cc)]); };
            const double top = v(y0, x0) + (v(y0, x0 + 1) - v(y0, x0)) * fx;
            const double bot = v(y0 + 1, x0) + (v(y0 + 1, x0 + 1) - v(y0 + 1, x0)) * fx;
            const double want = top + (bot - top) * fy;
            const int got = int16_t(b[size_t(r * oc + c) * 2] | b[size_t(r * oc + c) * 2 + 1] << 8);
            EXPECT_NEAR(got, want, 2.0) << r << "," << c;
        }
}

}  // namespace

// The AE, AWB and adjustment modules' options, as the console hands them on: each judged by the
// module's state read back, a failing sub-command by the option's usage.
TEST_F(Ia2, ModuleOptionsReachTheirModules)
{
    with([] {
        // Both modules keep their settings in globals. They are reset before the rows and again at
        // the end, because the rows leave many of them changed.
        ae_shell_reset();
        adj_override_reset();
        struct row {
            const char *line;
            int rc;
            const char *usage;   // the option's usage printed on the shell, or null
        };
        // The rows run in order and leave their state behind; the checks after the loop read the
        // sum of them. The failing rows are mixed in on purpose, since they must not disturb what
        // earlier rows have set.
        const row rows[] = {
            {"ia2 -awb gl_dgain 300", 0, nullptr},
            {"ia2 -awb off", 0, nullptr},
            {"ia2 -awb nope", -1, "Usage: t ia2 -awb  [on|off]:\tturn on/off AWB\n"},
            {"ia2 -awb", -1, "Usage: t ia2 -awb  [on|off]:\tturn on/off AWB\n"},
            {"ia2 -ae exp 800 1200 0", 0, nullptr},
            {"ia2 -ae video 1", 0, nullptr},
            {"ia2 -ae nope", -1, "Usage: t ia2 -ae  [on|off]:\tturn on/off AE\n"},
            {"ia2 -ae flash_fbc 900", 0, nullptr},
            {"ia2 -ae sensor", 0, nullptr},
            {"ia2 -ae vagc 240", 0, nullptr},
            {"ia2 -ae vagc 45", -1, "Usage: t ia2 -ae  [on|off]:\tturn on/off AE\n"},
            {"ia2 -ae vr", 0, nullptr},
            {"ia2 -ae face 1", -1, "Usage: t ia2 -ae  [on|off]:\tturn on/off AE\n"},
            {"ia2 -ae zoom", 0, nullptr},
            {"ia2 -adj ev 1 2 3 4 5 6 7", 0, nullptr},
            {"ia2 -adj nope", -1, "Usage: t ia2 -adj  [on|off]:\tturn on/off ADJ\n"},
            {"ia2 -adj version", 0, nullptr},
            {"ia2 -sc 12", 0, nullptr},
            {"ia2 -sc video", 0, nullptr},
            {"ia2 -sc 300", -1, nullptr},
            {"ia2 -de", 0, nullptr},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.line);
            EXPECT_EQ(ia2(r.line), r.rc);
            // The shell text is compared as a whole. A row that succeeds must print nothing there,
            // and the same goes for "-sc 300", which fails without a usage text.
            if (r.usage) EXPECT_EQ(shelltest::g_out, r.usage);
            else EXPECT_EQ(shelltest::g_out, "");
        }
        UH g = 0;
        img_aaa_get_global_dgain(&g);
        EXPECT_EQ(g, 300);
        aaa_enable_rec e{};
        aaa_get_enable(&e);
        EXPECT_EQ(e.awb, 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, 10);
        EXPECT_EQ(ae_shell_get_debug()->still_shutter, 1200);
        EXPECT_EQ(ae_shell_get_debug()->print_ch, 1);
        EXPECT_EQ(ae_shell_get_debug()->flash_fbc, 900);
        EXPECT_EQ(G_adj_override.ev_row_override[0], 1);
        EXPECT_EQ(G_adj_override.ev_row_override[6], 7);
        // Still 12 from "-sc 12": the refused 300 came later and must not have changed the scene.
        EXPECT_EQ(scene_get_video_index(0), 12);
        EXPECT_EQ(scene_get_print(), 1);
        // the scene list and the channels' modes
        auto lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -sc"), 0); }));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "\t Set01");
        EXPECT_EQ(lines[1], "\t   SCENE_OFF     :   0, SCENE_FLASH   :   1");
        EXPECT_TRUE(has(lines, "\t   video curr_scene_mode : 12,0,0,0,0,0,0,0,"));
        EXPECT_TRUE(has(lines, "\t   SCENE_CAR_DV1       :  38"));
        EXPECT_TRUE(has(lines, "\t   SCENE_AUTO   : 254"));
        ae_shell_reset();
        adj_override_reset();
    });
}

// "-lens" on a lens driver of the test's own: each sub-command reaches its operation with the
// console's numbers, the dumps print what the driver answers, "cal" reaches the 3A control's
// lens calibration, and the fixed lens refuses a move.
std::vector<std::string> g_lens;
// Writes a driver call down as text, such as "zi 100 50", so that one comparison covers the
// operation, its arguments and the order of the calls.
int lens_move(const char *what, UW a, UW b)
{
    g_lens.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    return 0;
}

TEST_F(Ia2, LensSubCommandsReachTheDriver)
{
    with([] {
        // Static, so the table stays valid for as long as the lens module may refer to it.
        // Operations not filled in below remain null, and "park" further down relies on that.
        static lens_drv_ops ops{};
        ops.zoom_in = [](UW s, UW n) { return lens_move("zi", s, n); };
        ops.zoom_out = [](UW s, UW n) { return lens_move("zo", s, n); };
        ops.focus_near = [](UW s, UW n) { return lens_move("fn", s, n); };
        ops.iris_set_index = [](UH i) { return lens_move("iris", i, 0); };
        ops.get_zoom_status = [](lens_zoom_status *z) {
            z->point = 150, z->motor = 1, z->speed = 100;
            return 0;
        };
        ops.get_info = [](UB *info) {
            memset(info, 0, LENS_INFO_BYTES);
            // The focal length is stored low byte first: 0x2c + (1 << 8) = 300, the number that
            // "linfo" must print. The record is cleared first, so the fields not set here read as
            // 0.
            info[LENS_INFO_CAPS] = 3, info[LENS_INFO_FOCAL_WIDE] = 0x2c, info[LENS_INFO_FOCAL_WIDE + 1] = 1;
            return 0;
        };
        ops.iris_query = [](UW, UH *f, UH *av) {
            *f = 28, *av = 3;
            return 0;
        };
        ASSERT_EQ(lens_register_driver(&ops), 0);
        g_lens.clear();
        EXPECT_EQ(ia2("ia2 -lens zi 100 50"), 0);
        EXPECT_EQ(ia2("ia2 -lens zo 200 5"), 0);
        EXPECT_EQ(ia2("ia2 -lens fn 7 8"), 0);
        EXPECT_EQ(ia2("ia2 -lens iris 4"), 0);
        EXPECT_EQ(g_lens, (std::vector<std::string>{"zi 100 50", "zo 200 5", "fn 7 8", "iris 4 0"}));
        auto lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -lens zst"), 0); }));
        EXPECT_TRUE(has(lines, "============Zoom Info======================"));
        EXPECT_TRUE(has(lines, "\tZoom Curr_point:   150"));
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -lens linfo"), 0); }));
        EXPECT_TRUE(has(lines, "============Lens Info======================"));
        EXPECT_TRUE(has(lines, "\tFocal length wide:  300"));
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -lens irisq 2"), 0); }));
        EXPECT_TRUE(has(lines, "\tIRIS_Index:2 Fno:28 Aperture value:3"));
        // "cal": the mode, the two arguments and the verbose word to the registered lens
        // calibration (none: it says so).
        static UB mode_seen = 0;
        static UB rec_seen[16];
        aaa_set_lens_calib_entry([](UB mode, void *rec) {
            mode_seen = mode;
            memcpy(rec_seen, rec, sizeof rec_seen);
            return 7;
        });
        EXPECT_EQ(ia2("ia2 -lens cal 128 3 300 1001"), 7);
        EXPECT_EQ(mode_seen, 128);
        // The record is read by byte offset: the two arguments at 0 and 4, the buffer address at
        // 10 and the verbose word at 14. Offset 10 is not aligned for a 32-bit word, hence the
        // byte-order helpers and not a cast.
        EXPECT_EQ(rd_le32(rec_seen), 3u);
        EXPECT_EQ(rd_le32(rec_seen + 4), 300u);
        EXPECT_EQ(rd_le32(rec_seen + 10), 0u);   // no buffer: a console run
        EXPECT_EQ(rd_le16(rec_seen + 14), 1001u);
        aaa_set_lens_calib_entry(nullptr);
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -lens cal 255 0 0 0"), -1); }));
        EXPECT_TRUE(has(lines, "lens calibration not built"));
        // an empty slot and an unknown word
        EXPECT_EQ(ia2("ia2 -lens park"), -1);
        EXPECT_EQ(ia2("ia2 -lens spin"), -1);
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the usage.
        EXPECT_EQ(shelltest::g_out.rfind("Usage: t ia2 -lens [cmd] ....... \t\n\t\tSupported cmd", 0), 0u);
        // the camera's fixed lens has no zoom motor
        lens_register_default();
        EXPECT_EQ(ia2("ia2 -lens zi 100 50"), -1);
    });
}

// "-vnc" tables and enables against the managers' records: the enable mask's video and still
// bits, the gain tables printed under the vignette lock, the video-HDR switch of a channel.
TEST_F(Ia2, VignetteTablesAndEnables)
{
    with([] {
        // Four tables with a different hundred for each colour and the column index added. A
        // printed value thus tells both its table and its column, and rows of one table are alike,
        // which makes the averages easy to predict.
        static UH gains[4][VIG_OUT_ENTRIES];
        for (int c = 0; c < 4; c++)
            for (int i = 0; i < VIG_OUT_ENTRIES; i++) gains[c][i] = UH(100 * c + i % VIG_OUT_N);   // column index
        // Here p1 is the path and p2 the address of the record to fill, the other way round from
        // the commands whose p1 is recorded with words.
        g_simg_answer[VIG_SIMG_GET_RECORD] = [](UW, UW p2) {
            idsp_vignette &v = at<idsp_vignette>(p2);
            v.enable = 1;
            v.tile_gain_addr = ptr_of(gains[0]), v.tile_gain_addr_green_even = ptr_of(gains[1]);
            v.tile_gain_addr_green_odd = ptr_of(gains[2]), v.tile_gain_addr_blue = ptr_of(gains[3]);
            return 0;
        };
        static UB mask = VIG_STATUS_STILL;
        g_algo_answer[IA2_VIG_CMD] = [](UW p1, UW p2) {
            // Selector 2 reads the mask through an address in p2, and selector 1 writes it from
            // the value in p2. Other selectors, among them the lock and unlock codes checked
            // below, are recorded and change nothing.
            if (p1 == 2) at<UB>(p2) = mask;
            if (p1 == 1) mask = UB(p2);
            return 0;
        };
        EXPECT_EQ(ia2("ia2 -vnc v 1"), 0);
        // The command has to read the mask and alter one bit. Writing a fresh value would lose the
        // still bit that was set at the start, and the next step shows the same for clearing.
        EXPECT_EQ(mask, VIG_STATUS_STILL | VIG_STATUS_VIDEO);
        EXPECT_EQ(ia2("ia2 -vnc s 0"), 0);
        EXPECT_EQ(mask, VIG_STATUS_VIDEO);
        // the tables: read on path 0 for video, 1 for still, 0x10a00 with the fifth word 1
        g_calls.clear();
        auto lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -vnc v show"), 0); }));
        // Four colours, each with a heading and VIG_OUT_N rows.
        ASSERT_EQ(lines.size(), 4u * (1 + VIG_OUT_N));
        EXPECT_EQ(lines[0], "----- RED -----");
        EXPECT_EQ(lines[1].substr(0, 15), "   0    1    2 ");
        // The index works out as 3 * (1 + VIG_OUT_N), the line after three complete tables.
        EXPECT_EQ(lines[1 + 3 * (1 + VIG_OUT_N) - 1 + 1 - 1], "----- BLUE -----");
        auto v = calls_to(IA2_VIG_CMD);
        ASSERT_EQ(v.size(), 2u);
        // With the list cleared before the command, these are the two vignette commands of one
        // "show": the lock comes first and the unlock last, so the tables are not read outside the
        // lock.
        EXPECT_EQ(v[0].p1, 0xfeu) << "locked";
        EXPECT_EQ(v[1].p1, 0xffu) << "and unlocked";
        EXPECT_EQ(calls_to(VIG_SIMG_GET_RECORD)[0].p1, 0u);
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -vnc s row_avg 1"), 0); }));
        EXPECT_EQ(lines[0], "----- RED Row average -----");
        EXPECT_EQ(lines[1], "  16 ") << "the mean of 0 .. 32";
        EXPECT_EQ(calls_to(VIG_SIMG_GET_RECORD).back().p1, IA2_PATH_CH1);
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -vnc s col_avg"), 0); }));
        EXPECT_EQ(lines[2], "   1 ") << "column 1";
        EXPECT_EQ(calls_to(VIG_SIMG_GET_RECORD).back().p1, 1u);
        // the video-HDR switch of channel 1: its block read, written with the enable, applied
        g_calls.clear();
        // Zero words to copy, because p1 is the number 0x10b00 and not an address; following it
        // would read from an arbitrary place.
        g_copy_words[VIG_CMD_UPDATE] = 0;
        EXPECT_EQ(ia2("ia2 -vnc vhdr_ 1 0"), 0);
        ASSERT_EQ(calls_to(VIG_CMD_UPDATE).size(), 1u);
        EXPECT_EQ(calls_to(VIG_CMD_UPDATE)[0].p1, 0x10b00u);
        EXPECT_EQ(calls_to(VIG_CMD_APPLY)[0].p1, 0x10b00u);
        lines = aaatest::texts(aaatest::printed_by([] { EXPECT_EQ(ia2("ia2 -vnc vhdr_ 2"), 0); }));
        EXPECT_TRUE(has(lines, "---Change vhdr mode----"));
        EXPECT_EQ(ia2("ia2 -vnc x 1"), 0) << "an unknown mode is taken as video";
    });
}

namespace {

// Little-endian reads from a byte record at offsets that need not be aligned. le16 already returns
// an unsigned 32-bit value, so the shift by 16 in le32 cannot overflow a signed int.
UW le16(const UB *d, UW off) { return UW(d[off] | d[off + 1] << 8); }
UW le32(const UB *d, UW off) { return le16(d, off) | le16(d, off + 2) << 16; }

}  // namespace

// The frame-rate-change delay, the slow-shutter timing and the vignette channel's still refresh
// reach their modules: each judged by what the module then does or holds.
TEST_F(Ia2, DelayTimingAndVignetteRefreshReachTheirModules)
{
    with([this] {
        auto lines = logged([] { EXPECT_EQ(ia2("ia2 -frc dly 40"), 0); });
        EXPECT_TRUE(has(lines, "set dly to 40"));
        // The change then waits its frame and the delay before it looks at the rate.
        const UW t0 = coretest::now_ms();
        // Calls the module directly, not the console. The delay set above is debug state inside it
        // and has to take effect on whoever changes the rate.
        lines = logged([] { EXPECT_EQ(img_frc_frate_change(0), -1); });
        EXPECT_TRUE(has(lines, "debug dly 40 ms"));
        EXPECT_GE(coretest::now_ms() - t0, 40u);
        lines = logged([] { EXPECT_EQ(ia2("ia2 -frc dly -5"), -1); });
        EXPECT_FALSE(has(lines, "set dly to"));
        EXPECT_NE(shelltest::g_out.find("Usage: t ia2 -frc dly [dly]"), std::string::npos);
        // Zero switches the debug delay off again, so the next change no longer mentions it. This
        // also keeps the 40 ms from slowing down later tests.
        EXPECT_EQ(ia2("ia2 -frc dly 0"), 0);
        lines = logged([] { img_frc_frate_change(0); });
        EXPECT_FALSE(has(lines, "debug dly"));

        // The last row gives no value and fails, and the style must stay at the 2 set by the row
        // before it.
        struct { const char *line; int rc; W style; } styles[] = {
            {"ia2 -exp ss_style 1", 0, 1}, {"ia2 -exp ss_style 2", 0, 2}, {"ia2 -exp ss_style", -1, 2},
        };
        for (const auto &c : styles) {
            EXPECT_EQ(ia2(c.line), c.rc) << c.line;
            EXPECT_EQ(img_exp_ss_style(), c.style) << c.line;
        }

        lines = logged([] { EXPECT_EQ(ia2("ia2 -vnc chan_sel 3"), 0); });
        EXPECT_TRUE(has(lines, "Select color channel: BLUE"));
        EXPECT_FALSE(has(lines, "not built"));
    });
}

// The zoom forms hand the zoom component its own move and status records; the loop goes back to
// 1x, then alternates tele and wide moves each time the zoom has stopped, until the job stops.
TEST_F(Ia2, ZoomRecordsAndLoop)
{
    with([this] {
        g_copy_words[IA2_DZ_MOVE] = 4;
        g_copy_words[IA2_DZ_MOVE_SHIFT] = 4;
        struct { const char *line; UW cmd; UB dir; UH speed; UW dist; W px, py; } moves[] = {
            {"ia2 -dzoom 0 3 100", IA2_DZ_MOVE, 0, 3, 100, 0, 0},
            {"ia2 -dzoom 1 5 7", IA2_DZ_MOVE, 1, 5, 7, 0, 0},
            {"ia2 -dzoom x 0 1 2 -65536 32768", IA2_DZ_MOVE_SHIFT, 0, 1, 2, -65536, 32768},
        };
        for (const auto &m : moves) {
            g_calls.clear();
            EXPECT_EQ(ia2(m.line), 0) << m.line;
            auto c = calls_to(m.cmd);
            ASSERT_EQ(c.size(), 1u) << m.line;
            img_dzoom_move_req r{};
            // The four recorded words cover the whole request: direction, pad and speed in the
            // first, then distance and the two pans. If the request grows, the word count set at
            // the top of this test has to grow with it.
            memcpy(&r, c[0].words.data(), sizeof r);
            EXPECT_EQ(r.direction, m.dir) << m.line;
            EXPECT_EQ(r.speed, m.speed) << m.line;
            EXPECT_EQ(r.distance, m.dist) << m.line;
            EXPECT_EQ(r.pan_x, m.px) << m.line;
            EXPECT_EQ(r.pan_y, m.py) << m.line;
        }

        static img_dzoom_status st;
        st = img_dzoom_status{0, 0, 4, 0x18000, -5, 6};
        // The plain status gets the first 8 bytes only, while the extended one below gets the
        // whole record with the shifts. The fake keeps to these sizes so that it does not write
        // past a short record.
        g_algo_answer[IA2_DZ_STATUS] = [](UW p1, UW) { return memcpy(&at<img_dzoom_status>(p1), &st, 8), 0; };
        g_algo_answer[IA2_DZ_ADV_STATUS] = [](UW p1, UW) { return at<img_dzoom_status>(p1) = st, 0; };
        EXPECT_EQ(ia2("ia2 -dzoom status"), 0);
        EXPECT_EQ(shelltest::g_out, "current step: 4\ncurrent zoom factor: 1.500000\ndigital region: 1\n");
        EXPECT_EQ(ia2("ia2 -dzoom adv_status"), 0);
        EXPECT_EQ(shelltest::g_out, "current step: 4\ncurrent zoom factor: 1.500000\ndigital region: 1\n"
                                    "adv_sft_x: -5\nadv_sft_y: 6\n");

        // The loop: the zoom reports moving for two frames after each move; the job is asked to
        // stop after the third move.
        static int frames_moving, moves_sent;
        static zelqsh_env parent;
        memset(&parent, 0, sizeof parent);
        frames_moving = moves_sent = 0;
        g_algo_answer[IA2_DZ_MOVE] = [](UW, UW) {
            frames_moving = 2;
            // The third move asks the job to stop through the parent environment, which is where
            // the loop looks for it. Without this the loop would go on until the time limit in
            // with().
            if (++moves_sent == 3) parent.stop = 1;
            return 0;
        };
        g_algo_answer[IA2_DZ_STATUS] = [](UW p1, UW) {
            img_dzoom_status s{};
            s.step = 4;
            // Reports the state first and counts down afterwards, so a move is followed by two
            // "moving" answers and then a "stopped" one.
            s.moving = frames_moving > 0;
            if (frames_moving > 0) frames_moving--;
            memcpy(&at<img_dzoom_status>(p1), &s, 8);
            return 0;
        };
        answer_video_info();
        g_calls.clear();
        const UW t0 = coretest::now_ms();
        static zelqsh_env env;
        memset(&env, 0, sizeof env);
        env.parent = &parent;
        env.io.out_flags = ZELQSH_IO_CONSOLE;
        env.io.putc = shelltest::capture_putc;
        shelltest::g_out.clear();
        char w0[] = "ia2", w1[] = "-dzoom", w2[] = "loop";
        char *argv[] = {w0, w1, w2};
        // Called directly and not through ia2(), because the loop needs an environment with a
        // parent whose stop flag the test controls. The words are arrays since argv holds writable
        // strings.
        EXPECT_EQ(test_ia2_dzoom(&env, 3, argv), 0);
        EXPECT_EQ(shelltest::g_out, "Go back to 1x step now\nStart zoom to tele\nStart zoom to wide\n");
        auto mv = calls_to(IA2_DZ_MOVE);
        ASSERT_EQ(mv.size(), 3u);
        // Direction 1 is wide and 0 is tele. The return to 1x is a wide move at speed 1, and the
        // alternating moves after it run at speed 5.
        const std::pair<UB, UH> want[] = {{1, 1}, {0, 5}, {1, 5}};
        for (size_t i = 0; i < 3; i++) {
            img_dzoom_move_req r{};
            memcpy(&r, mv[i].words.data(), sizeof r);
            EXPECT_EQ(r.direction, want[i].first) << i;
            EXPECT_EQ(r.speed, want[i].second) << i;
            EXPECT_EQ(r.distance, 500u) << i;
        }
        // Two moving frames after each of the first two moves, then the stopped one: 34 ms a frame.
        EXPECT_EQ(coretest::now_ms() - t0, 6u * 34u);
    });
}

// With the DIS stabiliser the DIS settings land in the component's set-up record (and mark it
// for the next post); values out of range print the DIS usage; without DIS they are not served.
TEST_F(Ia2, DisSettingsReachTheStabiliser)
{
    with([this] {
        img_eis_reset();
        // No stabiliser is selected after the reset, so the DIS setting is reported as not built.
        // The help text, too, depends on the mode, and is compared before and after DIS is
        // selected.
        auto lines = logged([] { EXPECT_EQ(ia2("ia2 -eis me_lamda 7"), -1); });
        EXPECT_TRUE(has(lines, "t ia2 -eis me_lamda not built"));
        EXPECT_EQ(ia2("ia2 -eis --help"), 0);
        EXPECT_EQ(shelltest::g_out, "Usage: t ia2 -eis status:\t\tDIS/EIS get status\n\n");

        ASSERT_EQ(img_eis_ops.command(EIS_MODE_SET, 0, 1), 0);
        EXPECT_EQ(ia2("ia2 -eis --help"), 0);
        EXPECT_EQ(shelltest::g_out, "t ia2 -eis status: DIS/EIS get status\n"
                                    "====================== DIS TEST FUNCTION ======================\n");
        // A pointer to the live record, not a copy, so the conditions below see what the command
        // just before them has written.
        const UB *d = img_eis_dis_settings();
        // The order matters, as later conditions build on earlier rows. The two parameters share
        // the word at 28: me_lamda is its low byte and mc_beta its top 7 bits, so setting 50 must
        // leave the 7 alone. Seven bits could hold 101, but the command stops at 100. For "algo 2
        // 3" the 3 is stored as 8.
        struct { const char *line; int rc; std::function<bool()> holds; } cases[] = {
            {"ia2 -eis me_lamda 7", 0, [d] { return d[28] == 7; }},
            {"ia2 -eis mc_beta 50", 0, [d] { return (le32(d, 28) >> 25) == 50 && d[28] == 7; }},
            {"ia2 -eis mc_beta 101", -1, [d] { return (le32(d, 28) >> 25) == 50; }},
            {"ia2 -eis set_blk_pos 1 30 40", 0, [d] { return (le16(d, 22) & 0xfff) == 30 && (le16(d, 26) & 0xfff) == 40; }},
            {"ia2 -eis set_blk_pos 0 30 101", -1, [d] { return (le16(d, 24) & 0xfff) != 101; }},
            {"ia2 -eis set_blk 2", -1, [] { return true; }},
            {"ia2 -eis dis_print_hist 0 1 1 6", -1, [] { return true; }},
            {"ia2 -eis dis_print_hist 0 1 1 8", 0, [] { return true; }},
            {"ia2 -eis set_dis_hist_null", 0, [d] { return le32(d, 12) == 0; }},
            {"ia2 -eis algo 2 3 0 0", 0, [d] { return le32(d, 40) == 2 && le32(d, 44) == 8 && le32(d, 52) == 800; }},
            {"ia2 -eis algo 4 3 0 0", -1, [d] { return le32(d, 40) == 2; }},
            {"ia2 -eis algo 1 6", -1, [d] { return le32(d, 40) == 2; }},
            {"ia2 -eis dis_2nd 3", 0, [d] { return d[60] == 3; }},
            {"ia2 -eis dis_2nd x", -1, [d] { return d[60] == 3; }},
        };
        auto posts = [] {
            eis_view v{};
            img_eis_view(&v);
            return v.dis_posts;
        };
        for (const auto &c : cases) {
            // Reading the mark also clears it, so this throws away what an earlier row left, and
            // the check after the command sees its own effect.
            img_eis_dis_take_changed();
            const UW posts_before = posts();
            EXPECT_EQ(ia2(c.line), c.rc) << c.line;
            EXPECT_TRUE(c.holds()) << c.line;
            // The setters mark the record for the next post, the algorithm and second-percent
            // commands post it at once; the histogram print is the component's own.
            const bool now = c.rc == 0 && (strstr(c.line, "algo") || strstr(c.line, "dis_2nd"));
            const bool marked = c.rc == 0 && !now && !strstr(c.line, "dis_print_hist");
            EXPECT_EQ(img_eis_dis_take_changed(), marked ? 1 : 0) << c.line;
            EXPECT_EQ(posts() - posts_before, now ? 1u : 0u) << c.line;
            if (c.rc < 0) {
                EXPECT_NE(shelltest::g_out.find("DIS TEST FUNCTION"), std::string::npos) << c.line;
            }
        }

        // The motion record of the stabiliser in use, and the status with its type.
        g_algo_answer[IA2_EIS_PARAM_REC] = [](UW sel, UW p2) {
            // With DIS in use the selector is 1, so the eight values are 10 + i - 3, from 7 to 14.
            // They all differ, and the printed list shows whether the fields come out in their
            // places.
            for (int i = 0; i < 8; i++) (&at<W>(p2))[i] = W(sel) * 10 + i - 3;
            return 0;
        };
        g_calls.clear();
        EXPECT_EQ(ia2("ia2 -eis get_motion"), 0);
        EXPECT_EQ(shelltest::g_out, "---DIS MOTION---\npix_x=7\npix_y=8\nmax_pix_x=9\nmax_pix_y=10\n"
                                    "ang_x=11\nang_y=12\nmax_ang_x=13\nmax_ang_y=14\n");
        ASSERT_EQ(calls_to(IA2_EIS_PARAM_REC).size(), 1u);
        EXPECT_EQ(calls_to(IA2_EIS_PARAM_REC)[0].p1, 1u);
        g_algo_answer[IA2_EIS_STATUS] = [](UW p1, UW) { return at<UB>(p1) = 1, 0; };
        EXPECT_EQ(ia2("ia2 -eis status"), 0);
        EXPECT_EQ(shelltest::g_out, "enable: 1\nstabilizer type: 1\neis_dzoom_factor: 65536 (1.00X)\n");

        // The sampling rate goes to the component; a refusal is the command's failure.
        g_algo_answer[IA2_EIS_RATE_SET] = [](UW code, UW) { return code == 95 ? 0 : -1; };
        EXPECT_EQ(ia2("ia2 -eis set_rate 95"), 0);
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis set_rate 7"), -1); });
        EXPECT_TRUE(has(lines, "The gyro does not take the sampling rate 7 now."));
        EXPECT_EQ(ia2("ia2 -eis set_rate x"), -1);
        EXPECT_EQ(calls_to(IA2_EIS_RATE_SET).size(), 2u);

        img_eis_reset();
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis get_motion"), -1); });
        EXPECT_TRUE(has(lines, "No stabiliser is in use."));
        // Switches and the offset go to the component by its own codes (a gyro fitted, gyro mode).
        static const gyro_dev_ops gyro{
            [](W *x, W *y, W *, W *) { return (x ? *x = 0 : 0), (y ? *y = 0 : 0), 0; }, [] { return 0; },
            [](gyro_info *o) { return *o = gyro_info{}, o->id = 1, o->iface = 2, o->pol_x = o->pol_y = 1, 0; }};
        // The driver is installed before init, and the mode is set after it. The switches tested
        // next need a gyro in place, as the mode here is the gyro one.
        gyro_driver_install(&gyro);
        ASSERT_EQ(img_eis_ops.init(), 0);
        ASSERT_EQ(img_eis_ops.command(EIS_MODE_SET, 1, 0), 0);
        // Each condition gets a fresh view taken after the command. The refused mc_ctrl must also
        // leave its switch at 0, as the stabiliser has not been enabled.
        struct { const char *line; int rc; std::function<bool(const eis_view &)> holds; } sw[] = {
            {"ia2 -eis dbg_port 1", 0, [](const eis_view &v) { return v.line_corr == 1; }},
            {"ia2 -eis dbg_port 0", 0, [](const eis_view &v) { return v.line_corr == 0; }},
            {"ia2 -eis mc_ctrl 1", -1, [](const eis_view &v) { return v.h_on == 0; }},   // not enabled
            {"ia2 -eis rsc_ctrl", -1, [](const eis_view &) { return true; }},
            {"ia2 -eis offset 12 -7", 0, [](const eis_view &v) { return v.off[0] == 12 && v.off[1] == -7; }},
        };
        for (const auto &c : sw) {
            EXPECT_EQ(ia2(c.line), c.rc) << c.line;
            eis_view v{};
            img_eis_view(&v);
            EXPECT_TRUE(c.holds(v)) << c.line;
        }
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis en_rotate_correct 1"), 0); });
        EXPECT_TRUE(has(lines, "en_rotate_correct en(1)"));
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis log f 4000 0"), -1); });
        // An hour is 3600 s, so 4000 is too long. The request is turned down before memory for the
        // samples is taken.
        EXPECT_TRUE(has(lines, "A gyro log of 4000 s is refused: at most an hour."));
        EXPECT_TRUE(shelltest::g_out.empty());   // no buffer was taken
        img_eis_reset();
        // Takes the gyro away again, both for the checks that follow and so that it does not
        // remain for later tests.
        gyro_driver_install(nullptr);

        // A board without a gyro takes no log (and there is none to save).
        EXPECT_EQ(ia2("ia2 -eis log f 1 1"), -1);
        EXPECT_EQ(shelltest::g_out, "ERROR: adc is disabled!\n");
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis save_file f"), -1); });
        EXPECT_TRUE(has(lines, "No gyro log was taken."));

        // The gyro's registers on its bus: a register file of the test's own.
        static UB regs[256];
        // Gives neighbouring registers different values: 0x10 holds 0x4a and 0x12 holds 0x48. 0x11
        // starts as 0x4b and is overwritten with 0x7e through the command, so the later read shows
        // both the write and its untouched neighbours.
        for (int i = 0; i < 256; i++) regs[i] = UB(i ^ 0x5a);
        gyro_cfg cfg{};
        // Refuses a range that runs past the register file: 0xff with 2 bytes ends at 257. The
        // command is expected to pass that refusal on as its own failure.
        cfg.reg_read = [](UW reg, UB *buf, UW n) { return reg + n > 256 ? -1 : (memcpy(buf, regs + reg, n), 0); };
        cfg.reg_write = [](UW reg, const UB *buf, UW n) { return reg + n > 256 ? -1 : (memcpy(regs + reg, buf, n), 0); };
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis gyro_read 0x10 3"), -1); });
        EXPECT_TRUE(has(lines, "Gyro register 0x10 cannot be read."));   // no bus yet
        ASSERT_EQ(gyro_cfg_set(&cfg), 0);
        EXPECT_EQ(ia2("ia2 -eis gyro_write 0x11 0x7e"), 0);
        lines = logged([] { EXPECT_EQ(ia2("ia2 -eis gyro_read 0x10 3"), 0); });
        EXPECT_EQ(lines, (std::vector<std::string>{"[0x10] = 0x4a", "[0x11] = 0x7e", "[0x12] = 0x48"}));
        EXPECT_EQ(ia2("ia2 -eis gyro_read 0xff 2"), -1);
        EXPECT_EQ(ia2("ia2 -eis gyro_read 0x10"), -1);
        gyro_cfg_clear();
    });
}

namespace {
// The pipeline's still warp as the fake computes it: tables holding their entry numbers.
std::vector<H> g_gen_hor(33 * 25), g_gen_ver(23 * 26), g_gen_luma(22 * 25), g_gen_chroma(22 * 25);
UB g_gen_cols = 33, g_gen_rows = 25;   // the horizontal grid's points

void answer_still_warp()
{
    for (std::vector<H> *v : {&g_gen_hor, &g_gen_ver, &g_gen_luma, &g_gen_chroma})
        for (size_t i = 0; i < v->size(); i++) (*v)[i] = H(i * 3 - 700);
    // p2 points to a list of addresses, not to a record: entry 0 is the warp control, entries 2
    // and 3 the luma and chroma passes. Entry 1 is left alone.
    g_simg_answer[IA2_SI_WARP_GET] = [](UW, UW p2) {
        const UW *out = &at<UW>(p2);
        geo_warp_control &c = at<geo_warp_control>(out[0]);
        c = geo_warp_control{};
        c.warp_control = 1;
        c.warp_horizontal_table_address = ptr_of(g_gen_hor.data());
        c.warp_vertical_table_address = ptr_of(g_gen_ver.data());
        // The control holds intervals, so the point counts go in less one: 33 becomes the 32 that
        // the command prints. The counts are read when the command runs, so the test can enlarge
        // the grid between two runs.
        c.grid_array_width = UB(g_gen_cols - 1), c.grid_array_height = UB(g_gen_rows - 1);
        c.horz_grid_spacing_exponent = 2, c.vert_grid_spacing_exponent = 2;
        c.vert_warp_enable = 1;
        c.vert_warp_grid_array_width = 22, c.vert_warp_grid_array_height = 25;
        c.vert_warp_horz_grid_spacing_exponent = 3, c.vert_warp_vert_grid_spacing_exponent = 2;
        at<img_warp_pass_desc>(out[2]) = img_warp_pass_desc{1, 0x01, 21, 24, ptr_of(g_gen_luma.data())};
        // The second field packs both spacing exponents; 0x12 has the vertical one in its high
        // half, which the command prints as 1 for chroma.
        at<img_warp_pass_desc>(out[3]) = img_warp_pass_desc{1, 0x12, 21, 24, ptr_of(g_gen_chroma.data())};
        return 0;
    };
    g_simg_answer[IA2_SI_MAIN_WIN_GET] = [](UW p1, UW) {
        UW *r = &at<UW>(p1);
        r[1] = 4000, r[2] = 3000;
        return 0;
    };
}

// Reads a file of 16-bit values from the card, empty if the file is not there. The buffer holds
// far more entries than the tables compared here, so a file that is too long shows in the size.
std::vector<H> card_words(const std::string &image, const std::string &name)
{
    const std::string out = image + ".bin";
    int st;
    hosttools::sh("mcopy -o -i '" + image + "' '::" + name + "' '" + out + "'", &st);
    if (st != 0) return {};
    std::FILE *f = std::fopen(out.c_str(), "rb");
    std::vector<H> v(8192);
    v.resize(std::fread(v.data(), 2, v.size(), f));
    std::fclose(f);
    return v;
}
}  // namespace

// "-warp gen": the generated table goes to the still path, the window and zoom step are set, the
// pipeline's computed tables are written beside the table ((width + 1) x (height + 1) entries
// each, the high-ISO form with luma and chroma), the records printed; the window and the still's
// table are restored. A computed table beyond the still table size is not written.
TEST_F(Ia2, WarpGenWritesThePipelinesStillTables)
{
    with(
        [this] {
            answer_still_warp();
            // Compared with the accepted line below, the 2 after the 3 is the ISO setting, and 2
            // is outside its range. The command must stop with the message before it touches the
            // still path.
            std::vector<std::string> lines = logged([] { EXPECT_EQ(ia2("ia2 -warp gen 0 d:\\g 2688 1520 3 2 0 0"), -1); });
            EXPECT_TRUE(has(lines, "Incorrect ISO setting!!!"));
            g_calls.clear();
            g_copy_words[IA2_WARP_INFO] = 5;
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp gen 2 d:\\g 2688 1520 3 1 5 -4"), 0); });
            EXPECT_TRUE(has(lines, "type | 0x2 (warp constant) == 1. hor_value 5, ver_value -4"));
            EXPECT_TRUE(has(lines, "warp_compensation.grid_array_width 32"));
            EXPECT_TRUE(has(lines, "warp_compensation.vert_warp_grid_array_height 25"));
            EXPECT_TRUE(has(lines, "warp_hor_chroma.compensation.vert_grid_spacing_exponent 1"));
            // The still record with the table, then without; high ISO computes mode 3.
            const std::vector<call> info = calls_to(IA2_WARP_INFO);
            ASSERT_EQ(info.size(), 2u);
            ASSERT_EQ(info[0].words.size(), 5u);
            EXPECT_EQ(info[0].words[0], 1);   // the still
            EXPECT_NE(info[0].words[1], 0);
            EXPECT_EQ(info[0].words[3], 0x10000);
            EXPECT_EQ(info[1].words[0], 1);
            EXPECT_EQ(info[1].words[1], 0);
            const std::vector<call> calc = calls_to(IA2_SI_WARP_CALC);
            ASSERT_EQ(calc.size(), 1u);
            // The calculation is requested once, between the two still records, so the pipeline
            // computes with the generated table in place. Luma and chroma come with this mode.
            EXPECT_EQ(calc[0].p1, 3u);
            EXPECT_EQ(calc[0].p2, 0x19u);
            const std::vector<call> win = calls_to(IA2_SI_MAIN_WIN);
            // The window is sent twice, once with the requested size and once to put back the 4000
            // x 3000 that the getter reported.
            ASSERT_EQ(win.size(), 2u);
            EXPECT_EQ(calls_to(IA2_DZ_JUMP).size(), 1u);
            // A horizontal grid of 65 x 49 points is more than a still table holds.
            g_gen_cols = 65, g_gen_rows = 49;
            lines = logged([] { EXPECT_EQ(ia2("ia2 -warp gen 0 d:\\h 2688 1520 0 0 0 0"), -1); });
            EXPECT_TRUE(has(lines, "d:\\h_hor.bin: table"));
            g_gen_cols = 33, g_gen_rows = 25;
        },
        true);
    // The generated table: constant, 64-pixel spacing over 2688 x 1520.
    table_file t = read_table(img, "g.warp");
    ASSERT_EQ(t.head.size(), 16u);
    // 2688 / 64 = 42 intervals, so 43 points across. The constant of 5 and -4 is stored in
    // sixteenths, which makes 80 and -64.
    EXPECT_EQ(t.head[1], 43u);
    EXPECT_EQ(t.head[3], 64u);
    EXPECT_EQ(t.points[0], std::make_pair(80, -64));
    struct f {
        const char *name;
        const std::vector<H> &want;
        size_t n;
    };
    // The third member is the number of entries expected in the file. It is asserted before the
    // comparison, which runs over the length of what was read and would otherwise go past the end
    // of the reference for an oversized file.
    for (const f &k : {f{"g_hor.bin", g_gen_hor, 33 * 25}, f{"g_ver.bin", g_gen_ver, 23 * 26}, f{"g_luma.bin", g_gen_luma, 22 * 25},
                       f{"g_chroma.bin", g_gen_chroma, 22 * 25}}) {
        const std::vector<H> got = card_words(img, k.name);
        ASSERT_EQ(got.size(), k.n) << k.name;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), k.want.begin())) << k.name;
    }
    // An empty result means that mcopy found no such file, so the refused table left nothing
    // behind under its name.
    EXPECT_TRUE(card_words(img, "h_hor.bin").empty());
    int st;
    hosttools::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0);
}
