// The editor framework: command routing, the editor table, queued commands with their result
// messages and waits, and the listing of recordings left in the index store.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log_text.h"
#include "mw/editor.h"
#include "mw/editor2.h"
#include "mw/editor_api.h"
#include "mw/format.h"
#include "mw/index.h"
#include "mwsys/msgmgr.h"
#include "ram_part.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

std::vector<UW> &posted()
{
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

// The test editor: its command sleeps p2 ms when p2 >= 1000 (p2 - 1000), else returns -p2.
struct calls {
    int inits = 0;
    std::vector<UW> cmds;
    std::vector<std::string> done;   // "run N" as each command ends
} seen;
int ed_init() { return seen.inits++, 0; }
int ed_command(UW cmd, UW, UW p2)
{
    seen.cmds.push_back(cmd);
    if (p2 >= 1000) {
        dly_tsk(p2 - 1000);
        seen.done.push_back("run " + std::to_string(cmd & 0xff));
        return 0;
    }
    return -int(p2);
}
int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }
const mw_component_ops editor_ops = {ed_init, zero, zero, zero3, zero3, ed_command, zero1};

class Editor2 : public coretest::Core {
protected:
    void SetUp() override
    {
        coretest::Core::SetUp();
        seen = calls{};
        posted().clear();
    }
    void run(std::function<void()> body)
    {
        start([body] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            // As the start-up does it: the component registered as the middleware's editor.
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_EDITOR, &zelv_editor_ops, &idx), 0);
            body();
        });
        run_ms(20000);
    }
    static int reg() { return zelv_editor_func(0xbb001001u, u(&editor_ops), 0); }
};

TEST_F(Editor2, CommandRangeAndFunctionNumbers)
{
    run([] {
        const UW refused[] = {0xbb002001u, 0xba001001u, 0xbb001000u, 0xbb001005u, 0xbb0010ffu};
        for (UW c : refused) EXPECT_EQ(zelv_editor_func(c, 0, 0), -1) << std::hex << c;
        EXPECT_TRUE(logtext::printed("zelv_editor_func(): wrong command 0xBB002001!!!"));
        // An immediate command for a slot that is out of range or not registered.
        EXPECT_EQ(zelv_editor_func(0xbb001201u, 0, 0), -1);
        EXPECT_EQ(zelv_editor_func(0xbb001201u, 8, 0), -1);
        EXPECT_EQ(reg(), 0);
        EXPECT_EQ(zelv_editor_func(0xbb001201u, 1, 0), -1);
        EXPECT_TRUE(seen.cmds.empty());
        // Immediate: in the caller's task, its own result, bits 16-23 cleared.
        EXPECT_EQ(zelv_editor_func(0xbb03120au, 0, 6), -6);
        ASSERT_EQ(seen.cmds.size(), 1u);
        EXPECT_EQ(seen.cmds[0], 0xbb00120au);
        // Registered as the middleware's editor, the framework serves the editor entry.
        EXPECT_EQ(mw_editor_cmd(0xbb00120bu, 0, 4), -4);
        EXPECT_EQ(mw_editor_cmd(0xbb002001u, 0, 0), -1);
    });
}

TEST_F(Editor2, EightSlotsAndAFreedSlotIsTakenAgain)
{
    run([] {
        for (int i = 0; i < 8; i++) EXPECT_EQ(reg(), i);
        EXPECT_EQ(seen.inits, 8);
        EXPECT_EQ(reg(), -1);
        const std::vector<std::string> lines = logtext::last(8);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("e2_impl:", 0) == 0; }));
        EXPECT_EQ(seen.inits, 8);
        EXPECT_EQ(zelv_editor_func(0xbb001002u, 5, 0), 0);
        EXPECT_EQ(zelv_editor_func(0xbb001205u, 5, 0), -1);   // gone
        EXPECT_EQ(reg(), 5);
        EXPECT_EQ(zelv_editor_func(0xbb001205u, 5, 3), -3);
    });
}

// Queued commands return at once; each result is posted as its message unless bit 17 asks not.
TEST_F(Editor2, QueuedCommandsPostTheirResults)
{
    run([] {
        ASSERT_EQ(reg(), 0);
        const struct {
            UW result;
            UW msg;
        } table[] = {{0, 0xbb000000u}, {1, 0xbb000001u}, {2, 0xbb000003u}, {3, 0xbb000005u}, {5, 0xbb000006u},
                     {6, 0xbb000007u}, {7, 0xbb000008u}, {9, 0xbb000009u}, {4, 0xbb000000u}};
        for (const auto &t : table) EXPECT_EQ(zelv_editor_func(0xbb001101u, 0, t.result), 0);
        EXPECT_EQ(zelv_editor_func(0xbb021101u, 0, 1), 0);   // no message
        dly_tsk(50);
        std::vector<UW> want;
        for (const auto &t : table) want.push_back(t.msg);
        EXPECT_EQ(posted(), want);
        EXPECT_EQ(seen.cmds.size(), 10u);
        EXPECT_EQ(seen.cmds.back(), 0xbb001101u);
    });
}

// Two callers wait for their own queued commands: each returns only once its command has run,
// never on the other's completion.
TEST_F(Editor2, EachWaitingCallerIsReleasedByItsOwnCommand)
{
    run([this] {
        ASSERT_EQ(reg(), 0);
        static std::vector<std::string> order;
        order.clear();
        spawn(20, [] {
            EXPECT_EQ(zelv_editor_func(0xbb011102u, 0, 1000 + 30), 0);
            order.push_back("back 2");
        });
        dly_tsk(1);
        EXPECT_EQ(zelv_editor_func(0xbb011101u, 0, 1000 + 80), 0);   // queued behind the first
        order.push_back("back 1");
        dly_tsk(10);
        EXPECT_EQ(seen.done, (std::vector<std::string>{"run 2", "run 1"}));
        EXPECT_EQ(order, (std::vector<std::string>{"back 2", "back 1"}));
        const UW t = coretest::now_ms();
        EXPECT_GE(t, 110u);   // the first caller came back after both edits
    });
}

// Recordings left in the index store are listed by their media names; an entry that holds no
// movie or sound context is reported and the others still listed.
TEST_F(Editor2, ListsTheRecordingsLeftInTheIndexStore)
{
    idxtest::dev_part() = idxtest::part{};
    idxtest::dev_part().bytes.assign(2048 * 512, 0);
    run([] {
        idx_raw_set_device(&idxtest::ram_part);
        UW id = 9;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
        ASSERT_EQ(zelv_editor_func(0xbb001003u, 0, id), 0);
        const struct {
            const char *name;
            UW type;
        } entries[] = {{"d:\\DCIM\\100MEDIA\\A.MP4", FMT_MEDIA_MOVIE}, {"d:\\DCIM\\100MEDIA\\B.M4A", FMT_MEDIA_SOUND},
                       {"d:\\DCIM\\100MEDIA\\C.JPG", FMT_MEDIA_IMAGE}, {"e:\\X.MP4", FMT_MEDIA_MOVIE}};
        for (const auto &e : entries) {
            idx_ctx ix{};
            ASSERT_GT(idx_raw_ops()->open(&ix, e.name, 4096), 0);
            std::vector<UB> m(FMT_MOVIE_SIZE, 0);
            std::memcpy(m.data(), &e.type, 4);
            std::string media = std::string(e.name) + "!";   // the media name as the context holds it
            std::memcpy(m.data() + 44, media.c_str(), media.size());
            ASSERT_EQ(idx_raw_ops()->write(&ix, 0, FMT_MOVIE_SIZE, m.data()), 0);
            VQP_index_cmd(MW_INDEX_FORGET, 0xffffffffu, 0);
        }
        char media[4][64] = {}, work[4][64] = {};
        UW count = 0;
        const e2_list_query q = {"d:", 4};
        const e2_list_out o = {&media[0][0], &work[0][0], &count};
        EXPECT_EQ(zelv_editor_func(0xbb001004u, u(&q), u(&o)), -1);   // the image entry
        ASSERT_EQ(count, 3u);
        std::vector<std::string> got;
        for (UW i = 0; i < count; i++)
            if (media[i][0]) got.push_back(media[i]);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"d:\\DCIM\\100MEDIA\\A.MP4!", "d:\\DCIM\\100MEDIA\\B.M4A!"}));
        // Listing does not use up the store: the entries are still there and listable again.
        EXPECT_EQ(zelv_editor_func(0xbb001004u, u(&q), u(&o)), -1);
        EXPECT_EQ(count, 3u);
        const e2_list_out bad = {nullptr, &work[0][0], &count};
        EXPECT_EQ(zelv_editor_func(0xbb001004u, u(&q), u(&bad)), -1);
    });
}

// The format name of a path: the text after the first '.', case-sensitive; no match is -1 with
// the output unchanged.
TEST_F(Editor2, FormatNamesOfPaths)
{
    run([] {
        const struct {
            const char *path;
            int r;
            const char *out;
        } cases[] = {{"d:\\DCIM\\100MEDIA\\A.MOV", 0, "MOV"}, {"d:\\A.MP4", 0, "MP4"}, {"d:\\A.m2ts", 0, "m2ts"},
                     {"d:\\A.mp4", -1, "old"}, {"d:\\DIR.X\\A.MP4", -1, "old"}, {"d:\\A", -1, "old"},
                     {"d:\\A.AVI", 0, "AVI"}};
        for (const auto &c : cases) {
            char out[8] = "old";
            EXPECT_EQ(edtmgr_set_format(c.path, out), c.r) << c.path;
            EXPECT_STREQ(out, c.out) << c.path;
        }
        EXPECT_TRUE(logtext::printed("edtmgr_set_format(): Unknown format: d:\\A.mp4"));
        // No editor module registered for the name: a failure, not a silent 0.
        UW dummy[4] = {};
        EXPECT_EQ(edtmgr_fmt_process("MP4", 0x12, u(dummy), 0), -1);
        EXPECT_EQ(edtmgr_fmt_func("MOV", 0xb3001231u, u(dummy)), -1);
    });
}

}  // namespace
