// Memory pools: every block lies inside the area the caller gave, and ref_mpl / the free-list walk
// agree with a simple model after random get/release sequences.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "kernel_fixture.h"

using namespace ktest;

namespace {

// The model, a plain first fit over a map: each block in use occupies [addr - 8, end) of the
// area (8-byte header in front; `end` includes a remainder too small to stay free, under 16
// bytes, handed out with it); the free blocks are exactly the gaps between blocks in use, each
// with its own 8-byte header, so a gap of g bytes offers g - 8.
struct model_free {
    std::vector<std::pair<uintptr_t, uint32_t>> blocks;   // (address after header, usable size)
    uint32_t total = 0, largest = 0;
};

model_free model(uintptr_t lo, uintptr_t hi, const std::map<uintptr_t, uintptr_t> &used) {
    model_free m;
    uintptr_t at = lo;
    auto gap = [&](uintptr_t end) {
        if (end > at) {
            uint32_t usable = static_cast<uint32_t>(end - at - 8);
            m.blocks.push_back({at + 8, usable});
            m.total += usable;
            m.largest = std::max(m.largest, usable);
        }
    };
    for (auto &[addr, end] : used) {
        gap(addr - 8);
        at = end;
    }
    gap(hi);
    return m;
}

// Where the model's first fit puts n bytes: (address, end), or (0, 0) when nothing fits.
std::pair<uintptr_t, uintptr_t> model_get(uintptr_t lo, uintptr_t hi, const std::map<uintptr_t, uintptr_t> &used,
                                          uint32_t n) {
    uint32_t need = ((n + 7) & ~7u) + 8;
    for (auto &[blk, size] : model(lo, hi, used).blocks) {
        uint32_t g = size + 8;
        if (g < need) continue;
        uintptr_t start = blk - 8;
        return {blk, g - need >= 16 ? start + need : start + g};
    }
    return {0, 0};
}

int collect(VP blk, SIZE size, VP arg) {
    static_cast<std::vector<std::pair<uintptr_t, uint32_t>> *>(arg)->push_back(
        {reinterpret_cast<uintptr_t>(blk), size});
    return 0;
}

}  // namespace

TEST_F(Kernel, VariablePoolMatchesModelAfterRandomSequences) {
    static char area[8192 + 3];
    bool done = false;
    start([&] {
        char *a = area + 3;   // deliberately unaligned: the pool starts at the next 8-byte boundary
        T_CMPL c{0, 8192, a};
        ID p = static_cast<ID>(acre_mpl(&c));
        ASSERT_GT(p, 0);
        uintptr_t lo = (reinterpret_cast<uintptr_t>(a) + 7) & ~uintptr_t(7);
        uintptr_t hi = lo + ((8192 - (lo - reinterpret_cast<uintptr_t>(a))) & ~7u);

        std::mt19937 rng(12345);
        std::map<uintptr_t, uintptr_t> used;   // address -> end of the block
        std::map<uintptr_t, uint32_t> size;    // address -> requested size
        std::map<uintptr_t, uint8_t> fill;     // address -> fill byte
        for (int step = 0; step < 3000; step++) {
            bool get = used.empty() || rng() % 100 < 55;
            if (get) {
                UINT n = 1 + rng() % (rng() % 8 ? 200 : 2000);
                auto want = model_get(lo, hi, used, n);
                VP blk = nullptr;
                ER er = pget_mpl(p, n, &blk);
                if (!want.first) {
                    ASSERT_EQ(er, E_TMOUT) << "step " << step;
                    continue;
                }
                ASSERT_EQ(er, E_OK) << "step " << step;
                uintptr_t b = reinterpret_cast<uintptr_t>(blk);
                ASSERT_EQ(b, want.first) << "step " << step;
                ASSERT_EQ(b % 8, 0u);
                ASSERT_GE(b, lo + 8);
                ASSERT_LE(b + n, hi);
                used[b] = want.second;
                size[b] = n;
                uint8_t v = static_cast<uint8_t>(rng());
                fill[b] = v;
                std::memset(blk, v, n);
            } else {
                auto it = used.begin();
                std::advance(it, rng() % used.size());
                uintptr_t b = it->first;
                for (uint32_t i = 0; i < size[b]; i++) ASSERT_EQ(reinterpret_cast<uint8_t *>(b)[i], fill[b]);
                ASSERT_EQ(rel_mpl(p, reinterpret_cast<VP>(b)), E_OK);
                fill.erase(b);
                size.erase(b);
                used.erase(it);
            }
            model_free m = model(lo, hi, used);
            T_RMPL r;
            ASSERT_EQ(ref_mpl(p, &r), E_OK);
            ASSERT_EQ(r.wtskid, TSK_NONE);
            ASSERT_EQ(r.fmplsz, m.total) << "step " << step;
            ASSERT_EQ(r.fblksz, m.largest) << "step " << step;
            std::vector<std::pair<uintptr_t, uint32_t>> walked;
            kernel_walk_mpl(p, collect, &walked);
            ASSERT_EQ(walked, m.blocks) << "step " << step;
        }
        // Errors: a block that is not one of the pool's, twice released.
        EXPECT_EQ(rel_mpl(p, area), E_PAR);
        if (!used.empty()) {
            VP b = reinterpret_cast<VP>(used.begin()->first);
            EXPECT_EQ(rel_mpl(p, b), E_OK);
            EXPECT_EQ(rel_mpl(p, b), E_PAR);
        }
        done = true;
    });
    kernel_sim::run_for(soc::ms);
    EXPECT_TRUE(done);
}

TEST_F(Kernel, VariablePoolWaiterIsServedOnRelease) {
    static char area[256];
    std::vector<std::unique_ptr<task_fn>> keep;
    VP got = nullptr;
    ER er = 1;
    start([&] {
        T_CMPL c{0, sizeof area, area};
        ID p = static_cast<ID>(acre_mpl(&c));
        VP big;
        ASSERT_EQ(pget_mpl(p, 200, &big), E_OK);
        spawn(keep, 5, [&, p] { er = get_mpl(p, 100, &got); });
        T_RMPL r;
        ref_mpl(p, &r);
        EXPECT_EQ(r.wtskid, 2);
        rel_mpl(p, big);
        EXPECT_EQ(er, E_OK);
    });
    kernel_sim::run_for(soc::ms);
    EXPECT_GE(static_cast<char *>(got), area);
    EXPECT_LE(static_cast<char *>(got) + 100, area + sizeof area);
}

TEST_F(Kernel, FixedPoolBlocksComeFromTheArea) {
    static char area[10 * 24];
    start([&] {
        T_CMPF c{0, 10, 24, area};
        ID p = static_cast<ID>(acre_mpf(&c));
        std::vector<VP> blocks;
        VP b;
        while (pget_mpf(p, &b) == E_OK) blocks.push_back(b);
        EXPECT_EQ(blocks.size(), 10u);
        std::sort(blocks.begin(), blocks.end());
        for (std::size_t i = 0; i < blocks.size(); i++) EXPECT_EQ(blocks[i], area + 24 * i);
        T_RMPF r;
        ref_mpf(p, &r);
        EXPECT_EQ(r.fblkcnt, 0u);
        EXPECT_EQ(rel_mpf(p, area + 1), E_PAR);
        EXPECT_EQ(rel_mpf(p, blocks[3]), E_OK);
        EXPECT_EQ(rel_mpf(p, blocks[3]), E_PAR);
        ref_mpf(p, &r);
        EXPECT_EQ(r.fblkcnt, 1u);
        EXPECT_EQ(pget_mpf(p, &b), E_OK);
        EXPECT_EQ(b, blocks[3]);
    });
    kernel_sim::run_for(soc::ms);
}
