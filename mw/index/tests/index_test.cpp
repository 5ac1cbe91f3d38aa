// The index manager and the raw index store on a raw partition that keeps its sectors across a
// power cycle of the board: sizes in whole units, byte writes across sector edges, indexes found
// again by name after a restart, a full directory or partition whose interrupted indexes give way
// to a new one, and the bound on N.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "mw/index.h"
#include "mwsys/msgmgr.h"
#include "ram_part.h"
#include "sm_fixture.h"

namespace {

using idxtest::dev_part;
using idxtest::ram_part;
using idxtest::part;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

class Index : public coretest::Core {
protected:
    void SetUp() override {
        coretest::Core::SetUp();
        dev_part() = part{};
        dev_part().bytes.assign(64 * 512, 0);   // a blank partition
        posted().clear();
    }
    // Runs body with the store registered (module id 0) over the partition, N slots.
    void run(std::function<void()> body, UW n = 4) {
        start([body, n] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            idx_raw_set_device(&ram_part);
            ASSERT_EQ(idx_raw_ops()->set(nullptr, MW_INDEX_MAX_NUM, n), 0);
            UW id = 9;
            ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
            ASSERT_EQ(id, 0u);
            body();
            dly_tsk(20);
        });
        run_ms(2000);
    }
    static idx_ctx *ctx() {
        idx_ctx *c = nullptr;
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, u(&c)), 0);
        return c;
    }
    static const idx_module_ops *raw() { return idx_raw_ops(); }
    static std::vector<std::string> list(const char *prefix) {
        char names[8][IDX_NAME_LEN];
        UW n = 99;
        raw()->list(prefix, 8, &names[0][0], &n);
        return std::vector<std::string>(&names[0], &names[0] + n);
    }
    static int count(UW id) {
        int n = 0;
        for (UW m : posted()) n += m == id;
        return n;
    }
};

TEST_F(Index, ManagerRegistryContextsAndForwarding) {
    run([] {
        UW id = 0, v = 0;
        const idx_module_ops *t = nullptr;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_CREATE, 0, u(&t)), 0);
        EXPECT_EQ(t, idx_raw_ops());
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_CREATE, 1, u(&t)), -1);
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_DELETE, u(&t), 0), 0);
        EXPECT_EQ(t, nullptr);
        // A second init of the same store fails and registers nothing.
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), -1);
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_CREATE, 1, u(&t)), -1);
        const UW get[3] = {0, MW_INDEX_HEADER_SIZE, u(&v)};
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_GET_PARAM, 0, u(get)), 0);
        EXPECT_EQ(v, 512u);
        const UW cap[3] = {0, MW_INDEX_CAPACITY, u(&v)};
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_GET_PARAM, 0, u(cap)), 0);
        EXPECT_EQ(v, 63u * 512);
        idx_ctx dummy{};
        const UW with_ctx[3] = {u(&dummy), MW_INDEX_SECTOR_SIZE, u(&v)};
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_GET_PARAM, 0, u(with_ctx)), -1);
        const UW bad[3] = {0, 0xb4002077u, u(&v)};
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_GET_PARAM, 0, u(bad)), -1);

        idx_ctx *c[IDX_CONTEXTS];
        for (auto &x : c) x = ctx();
        idx_ctx *none = &dummy;
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, u(&none)), -1);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, u(&dummy)), -1);
        for (auto x : c) EXPECT_EQ(VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, u(x)), 0);
        // Unknown commands go to the store, which refuses them.
        EXPECT_EQ(VQP_index_cmd(0xb4001077u, 0, 0), -1);
        dly_tsk(20);
        EXPECT_EQ(count(MW_INDEX_ERR_INIT), 1);
        EXPECT_EQ(count(MW_INDEX_ERR_PARAM), 2);
        EXPECT_EQ(count(MW_INDEX_ERR_UNSUPPORTED), 1);
    });
}

TEST_F(Index, WholeUnitsAndByteWritesAcrossSectors) {
    run([] {
        idx_ctx *c = ctx();
        ASSERT_EQ(raw()->open(c, "REC0001", 1000), 1024);
        std::vector<UB> pattern(1024);
        for (size_t i = 0; i < pattern.size(); i++) pattern[i] = UB(i * 7 + 1);
        ASSERT_EQ(raw()->write(c, 0, 1024, pattern.data()), 0);
        const UB ten[10] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9};
        ASSERT_EQ(raw()->write(c, 510, 10, ten), 0);
        std::memcpy(&pattern[510], ten, 10);
        std::vector<UB> back(1024);
        ASSERT_EQ(raw()->read(c, 0, 1024, back.data()), 0);
        EXPECT_EQ(back, pattern);
        UB odd[700];
        ASSERT_EQ(raw()->read(c, 3, 700, odd), 0);
        EXPECT_EQ(0, std::memcmp(odd, &pattern[3], 700));
        // On the device: sector 1 and 2 of the partition hold the index, nothing else changed.
        EXPECT_EQ(0, std::memcmp(&dev_part().bytes[512], pattern.data(), 1024));
        EXPECT_EQ(dev_part().bytes[3 * 512], 0xff);   // as the format left it
        // Nothing beyond the index's own sectors is reachable.
        EXPECT_EQ(raw()->write(c, 1020, 5, ten), -1);
        EXPECT_EQ(raw()->read(c, 0xfffffff0u, 32, odd), -1);
        EXPECT_EQ(dev_part().bytes[3 * 512], 0xff);   // as the format left it
        // A second index lies after the first.
        idx_ctx *d = ctx();
        ASSERT_EQ(raw()->open(d, "REC0002", 513), 1024);
        ASSERT_EQ(raw()->write(d, 0, 1, ten), 0);
        EXPECT_EQ(dev_part().bytes[3 * 512], 0xa0);
        EXPECT_EQ(list("REC"), (std::vector<std::string>{"REC0001", "REC0002"}));
        EXPECT_EQ(list("REC0002"), (std::vector<std::string>{"REC0002"}));
        EXPECT_TRUE(list("X").empty());
        // Closing deletes the index; its sectors are the first free run again.
        ASSERT_EQ(raw()->close(c), 0);
        EXPECT_EQ(c->priv, nullptr);
        EXPECT_EQ(raw()->write(c, 0, 1, ten), -1);
        EXPECT_EQ(list("REC"), (std::vector<std::string>{"REC0002"}));
        ASSERT_EQ(raw()->open(c, "REC0003", 2048), 2048);   // the 2-sector gap is too short
        ASSERT_EQ(raw()->write(c, 0, 1, ten + 5), 0);
        EXPECT_EQ(dev_part().bytes[5 * 512], 0xa5);
    });
}

TEST_F(Index, IndexesSurviveARestartAndKeepTheirSectors) {
    std::vector<UB> a(1536);
    for (size_t i = 0; i < a.size(); i++) a[i] = UB(i ^ 0x5a);
    run([&] {
        idx_ctx *c = ctx();
        ASSERT_EQ(raw()->open(c, "REC_A", 1536), 1536);
        ASSERT_EQ(raw()->write(c, 0, 1536, a.data()), 0);
        // Power is lost with the recording's index open.
    });
    EXPECT_EQ(dev_part().formats, 1);   // the blank partition was formatted once
    power_cycle();
    run([&] {
        EXPECT_EQ(list(""), (std::vector<std::string>{"REC_A"}));
        // A new index created before the old one is reopened keeps off its sectors.
        idx_ctx *b = ctx();
        const int cap = raw()->open(b, "REC_B", 4096);
        ASSERT_EQ(cap, 4096);
        std::vector<UB> fill(4096, 0xbb);
        ASSERT_EQ(raw()->write(b, 0, 4096, fill.data()), 0);
        idx_ctx *c = ctx();
        ASSERT_EQ(raw()->open(c, "REC_A", -1), 1536);
        std::vector<UB> back(1536);
        ASSERT_EQ(raw()->read(c, 0, 1536, back.data()), 0);
        EXPECT_EQ(back, a);
        idx_ctx *again = ctx();
        ASSERT_EQ(raw()->open(again, "REC_A", -1), 1536);   // an open index is shared
        EXPECT_EQ(again->priv, c->priv);
        EXPECT_EQ(raw()->open(ctx(), "REC_C", -1), -1);
    });
    EXPECT_EQ(dev_part().formats, 1);
}

TEST_F(Index, AFullDirectoryKeepsItsIndexesUntilANewOneNeedsTheRoomAndABadOneIsFormatted) {
    run([] {
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(raw()->open(ctx(), ("REC" + std::to_string(i)).c_str(), 512), 512);
    });
    power_cycle();
    run([] {
        // Four interrupted recordings: nothing is wiped at the start.
        EXPECT_EQ(list("REC").size(), 4u);
        idx_ctx *held = ctx();
        ASSERT_EQ(raw()->open(held, "REC2", -1), 512);   // slot 0, entry 2
        // No free entry: the new index (slot 1) takes over its own entry number's index, REC1;
        // the one open now is never taken.
        idx_ctx *c = ctx();
        EXPECT_EQ(raw()->open(c, "NEW", 512), 512);
        EXPECT_EQ(list("REC"), (std::vector<std::string>{"REC0", "REC2", "REC3"}));
        EXPECT_EQ(raw()->open(ctx(), "N2", 512), 512);   // slot 2: REC2 is held, so REC0
        EXPECT_EQ(list("REC"), (std::vector<std::string>{"REC2", "REC3"}));
        idx_ctx *last = ctx();
        EXPECT_EQ(raw()->open(last, "N3", 512), 512);
        EXPECT_EQ(list("REC"), (std::vector<std::string>{"REC2"}));
        // Four open indexes: no slot is left for a fifth, and nothing is taken over.
        EXPECT_EQ(raw()->open(ctx(), "N4", 512), -1);
        dly_tsk(20);
        EXPECT_EQ(count(MW_INDEX_ERR_NO_CONTEXT), 1);
        EXPECT_EQ(list("").size(), 4u);
        ASSERT_EQ(raw()->close(last), 0);
        ASSERT_EQ(raw()->close(c), 0);
        EXPECT_EQ(raw()->open(c, "NEW", 512), 512);
        ASSERT_EQ(raw()->func(MW_INDEX_CLEAN, u("REC2"), 0), 0);
        EXPECT_TRUE(list("REC").empty());
        ASSERT_EQ(raw()->func(MW_INDEX_CLEAN, 0, 0), 0);
        EXPECT_TRUE(list("").empty());
    });
    EXPECT_EQ(dev_part().formats, 1);
    // A directory naming sectors beyond the partition is not a directory: formatted at init.
    dev_part().bytes[0] = 0x00, dev_part().bytes[1] = 0x00, dev_part().bytes[2] = 0x01, dev_part().bytes[3] = 0x00;
    dev_part().bytes[4] = 1;
    power_cycle();
    run([] { EXPECT_TRUE(list("").empty()); });
    EXPECT_EQ(dev_part().formats, 2);
}

// Interrupted recordings whose indexes fill the partition's sectors (entries still free): a new
// index takes over as many of them as it needs room for, and the directory stays sound across
// the next start.
TEST_F(Index, IndexesLeftByInterruptedRecordingsGiveWayWhenTheSectorsRunOut) {
    // 64 sectors, the directory's one: three 20-sector indexes leave 3 free.
    for (int cut = 0; cut < 3; cut++) {
        run([cut] { ASSERT_EQ(raw()->open(ctx(), ("CUT" + std::to_string(cut)).c_str(), 20 * 512), 20 * 512); });
        power_cycle();
    }
    run([] {
        EXPECT_EQ(list("CUT").size(), 3u);
        idx_ctx *c = ctx();
        EXPECT_EQ(raw()->open(c, "NEXT", 30 * 512), 30 * 512);   // slot 0: CUT0, then CUT1
        EXPECT_EQ(list(""), (std::vector<std::string>{"NEXT", "CUT2"}));
    });
    power_cycle();
    run([] { EXPECT_EQ(list(""), (std::vector<std::string>{"NEXT", "CUT2"})); });
    EXPECT_EQ(dev_part().formats, 1);
}

TEST_F(Index, SlotCountBoundedBySectorAndUnitsErased) {
    dev_part().spb = 2;
    dev_part().bpu = 2;   // units of 4 sectors
    run([] {
        // 8 x (8 + 64) bytes do not fit one 512-byte sector; 7 do.
        EXPECT_EQ(raw()->set(nullptr, MW_INDEX_MAX_NUM, 8), -1);
        ASSERT_EQ(raw()->set(nullptr, MW_INDEX_MAX_NUM, 7), 0);
        UW v = 0;
        ASSERT_EQ(raw()->get(nullptr, MW_INDEX_BLOCK_SIZE, &v), 0);
        EXPECT_EQ(v, 1024u);
        ASSERT_EQ(raw()->get(nullptr, MW_INDEX_HEADER_SIZE, &v), 0);
        EXPECT_EQ(v, 2048u);
        idx_ctx *c = ctx();
        ASSERT_EQ(raw()->open(c, "A", 1), 2048);
        EXPECT_EQ(dev_part().erases, 1);
        // N cannot change while an index is stored.
        EXPECT_EQ(raw()->set(nullptr, MW_INDEX_MAX_NUM, 5), -1);
        ASSERT_EQ(raw()->close(c), 0);
        ASSERT_EQ(raw()->set(nullptr, MW_INDEX_MAX_NUM, 5), 0);
        idx_ctx more[6] = {};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(raw()->open(&more[i], ("B" + std::to_string(i)).c_str(), 100), i < 5 ? 2048 : -1);
    }, 4);
}

}  // namespace

namespace {

// Without a device chosen at start-up, a sector-media device of SD type with partition 15 takes
// the store: its directory and indexes land in that partition and nowhere else.
TEST_F(Index, TheStoreTakesPartition15OfAnSdSectorMedium) {
    std::vector<UW> layout = smtest::small_layout();
    layout[PART_RAW] = 64;
    smtest::format(2048, layout);
    std::vector<UB> a(1000);
    for (size_t i = 0; i < a.size(); i++) a[i] = UB(i * 7);
    start([&] {
        ASSERT_EQ(smtest::attach(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        idx_raw_set_device(nullptr);
        EXPECT_EQ(idx_raw_default_device(), idx_raw_smedia_device());
        ASSERT_EQ(idx_raw_ops()->set(nullptr, MW_INDEX_MAX_NUM, 4), 0);
        UW id = 9;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
        idx_ctx *c = nullptr;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, u(&c)), 0);
        ASSERT_EQ(idx_raw_ops()->open(c, "REC_S", 1000), 1024);
        ASSERT_EQ(idx_raw_ops()->write(c, 0, 1000, a.data()), 0);
        const UB *part = smtest::part_bytes(PART_RAW);
        EXPECT_NE(std::memchr(part, 'R', 512), nullptr);                  // the directory names it
        EXPECT_EQ(std::vector<UB>(part + 512, part + 1512), a);          // the data right behind it
        EXPECT_EQ(smtest::part_bytes(PART_STG)[0], 0);                  // the next partition untouched
    });
    run_ms(2000);
}

}  // namespace
