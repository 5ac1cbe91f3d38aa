// The thumbnail loading managers on a fresh kernel with page-model and file-service fakes, on
// virtual time: the window first, then the margins step by step into the ring; a cursor move
// inside the cache and one past it; a wrapping list; the window message once per window; the
// page-model lock taken twice.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/os.h"
#include "log_text.h"
#include "player/plyr_thumbmgr.h"
#include "dsp_fixture.h"

using namespace coretest;
using logtext::printed;

namespace {

struct ins {
    W index;
    UW pos;
    std::string name;
};
std::vector<ins> inserted[2];   // lists 1 and 2 of the first manager
int resets[2];
std::vector<UW> posted;
int files[5];                   // by list number

template <int L>
struct page {
    static void reset(int) { resets[L]++; }
    static void insert(const char *name, W index, UW pos) { inserted[L].push_back({index, pos, name}); }
    static int check_one(UW) { return 0; }
    static int check_window() { return 1; }
    static int poll() { return 0; }
    static constexpr thumbmgr_page_ops ops = {reset, insert, check_one, check_window, poll};
};

int count(int list_no, W) { return files[list_no]; }
int name(int, W, UW index, char out[THUMBMGR_NAME])
{
    std::snprintf(out, THUMBMGR_NAME, "F%04u.JPG", unsigned(index));
    return 0;
}
void post(UW msg) { posted.push_back(msg); }
const thumbmgr_services services = {count, name, post};

std::vector<W> indexes(const std::vector<ins> &v, size_t from, size_t n)
{
    std::vector<W> r;
    for (size_t i = from; i < from + n && i < v.size(); i++) r.push_back(v[i].index);
    return r;
}
std::vector<W> range(W a, W b)
{
    std::vector<W> r;
    for (W i = a; i <= b; i++) r.push_back(i);
    return r;
}

void settle()
{
    for (int i = 0; i < 500 && !thumbmgr_idle_of(0); i++) dly_tsk(2);
    dly_tsk(5);
}

class ThumbMgr : public Core {
protected:
    void go(std::function<void()> body)
    {
        static std::function<void()> b;
        b = std::move(body);
        for (auto &v : inserted) v.clear();
        resets[0] = resets[1] = 0;
        posted.clear();
        start([] {
            thumbmgr_set_services(&services);
            thumbmgr_clear_of(0);
            ASSERT_EQ(thumbmgr_set_page_model(0, 1, &page<0>::ops), 0);
            ASSERT_EQ(thumbmgr_set_page_model(0, 2, &page<1>::ops), 0);
            EXPECT_EQ(thumbmgr_set_page_model(1, 4, &page<1>::ops), -1);   // the second has no list 4
            ASSERT_EQ(thumbmgr_init(), 0);
            b();
            thumbmgr_set_services(nullptr);
        });
        for (int i = 0; i < 400 && !body_done(); i++) run_ms(100);
    }
};

}  // namespace

// A ring of 75 and a window of 15: the window, then 30 before and 30 after, 15 a step; a move
// forward inside the cache tops up only the margin it lost; a move back past the cache drops
// it and loads the window again, posting the window message again.
TEST_F(ThumbMgr, TheWindowThenTheMarginsFillTheRingAndACursorPastTheCacheReloads)
{
    go([] {
        files[1] = 200;
        thumbmgr_enable(1);
        const thumbmgr_request r = {1, 7, 50, 15};
        ASSERT_EQ(thumbmgr_set_request(1, &r), 0);
        EXPECT_EQ(thumbmgr_set_request(3, &r), -1);
        thumbmgr_start(1, 0);
        settle();
        const std::vector<ins> &v = inserted[0];
        ASSERT_EQ(v.size(), 75u);
        EXPECT_EQ(indexes(v, 0, 15), range(50, 64));
        EXPECT_EQ(v[0].pos, 0u);
        EXPECT_EQ(v[0].name, "F0050.JPG");
        EXPECT_EQ(indexes(v, 15, 15), range(35, 49));   // before, nearest step first
        EXPECT_EQ(v[15].pos, 60u);
        EXPECT_EQ(indexes(v, 30, 15), range(65, 79));   // after
        EXPECT_EQ(v[30].pos, 15u);
        EXPECT_EQ(indexes(v, 45, 15), range(20, 34));
        EXPECT_EQ(v[45].pos, 45u);
        EXPECT_EQ(indexes(v, 60, 15), range(80, 94));
        EXPECT_EQ(v[74].pos, 44u);
        EXPECT_EQ(posted, std::vector<UW>{THUMBMGR_MSG_WINDOW});
        EXPECT_EQ(thumbmgr_window_pos(1), 0);
        // Forward by 5: the window was cached; only the 5 after it that the margin lost come.
        inserted[0].clear();
        thumbmgr_cursor_forward(1, 5);
        thumbmgr_start(1, 0);
        settle();
        EXPECT_EQ(indexes(inserted[0], 0, 10), range(95, 99));
        EXPECT_EQ(thumbmgr_window_pos(1), 5);
        // Back by 40, past the 35 cached before: the cache goes, the window comes again at 15.
        inserted[0].clear();
        posted.clear();
        const int r0 = resets[0];
        thumbmgr_cursor_back(1, 40);
        thumbmgr_start(1, 0);
        settle();
        EXPECT_EQ(resets[0], r0 + 1);
        ASSERT_GE(inserted[0].size(), 15u);
        EXPECT_EQ(indexes(inserted[0], 0, 15), range(15, 29));
        EXPECT_EQ(inserted[0][0].pos, 5u);
        EXPECT_EQ(posted, std::vector<UW>{THUMBMGR_MSG_WINDOW});
        // Back past the first file wraps the cursor of list 1 around its 200 files.
        thumbmgr_cursor_back(1, 20);
        inserted[0].clear();
        thumbmgr_start(1, 0);
        settle();
        ASSERT_GE(inserted[0].size(), 15u);
        EXPECT_EQ(inserted[0][0].index, 195);
        // Stop-after-window: the window only.
        thumbmgr_reset(1);
        inserted[0].clear();
        thumbmgr_start(1, 3);
        settle();
        EXPECT_EQ(inserted[0].size(), 15u);
        thumbmgr_stop();
    });
}

// List 2 (ring of 5, one a step) over 3 files wraps the file indexes; a list id of -1 switches
// the list off; files past the end of list 1 are inserted empty.
TEST_F(ThumbMgr, ThePlaybackListWrapsAroundItsFilesAndTheEndOfAListIsEmpty)
{
    go([] {
        files[1] = 20;
        files[2] = 3;
        thumbmgr_enable(3);
        const thumbmgr_request r2 = {1, 3, 0, 1};
        const thumbmgr_request r1 = {0, 7, 10, 15};
        ASSERT_EQ(thumbmgr_set_request(2, &r2), 0);
        ASSERT_EQ(thumbmgr_set_request(1, &r1), 0);
        thumbmgr_start(3, 0);
        settle();
        const std::vector<ins> &v = inserted[1];
        ASSERT_EQ(v.size(), 5u);
        const W want_idx[5] = {0, 2, 1, 1, 2};
        const UW want_pos[5] = {0, 4, 1, 3, 2};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(v[i].index, want_idx[i]) << i;
            EXPECT_EQ(v[i].pos, want_pos[i]) << i;
        }
        // List 1: files 10..19 then empties in the window; after it nothing but empties.
        const std::vector<ins> &w = inserted[0];
        ASSERT_GE(w.size(), 15u);
        EXPECT_EQ(w[9].index, 19);
        EXPECT_EQ(w[10].index, -1);
        EXPECT_EQ(w[10].name, "");
        EXPECT_EQ(posted.size(), 2u);   // one window message per list
        // Switched off: nothing more is inserted.
        const thumbmgr_request off = {1, -1, 0, 1};
        ASSERT_EQ(thumbmgr_set_request(2, &off), 0);
        inserted[1].clear();
        thumbmgr_reset(2);
        thumbmgr_start(2, 0);
        settle();
        EXPECT_TRUE(inserted[1].empty());
    });
}

// The page-model lock taken a second time says so and waits until the first is freed.
TEST_F(ThumbMgr, ASecondPageModelLockWaits)
{
    go([] {
        static bool got;
        got = false;
        thumbmgr_lock();
        static const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                                      thumbmgr_lock();
                                      got = true;
                                      thumbmgr_unlock();
                                      ext_tsk();
                                  }),
                                  20, 4096, nullptr};
        ASSERT_GT(acre_tsk(&ct), 0);
        dly_tsk(50);
        EXPECT_FALSE(got);
        EXPECT_TRUE(printed("Trying to lock again! Dead end!"));
        thumbmgr_unlock();
        dly_tsk(20);
        EXPECT_TRUE(got);
    });
}
