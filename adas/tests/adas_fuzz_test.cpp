// A fixed count of random frames through ivAdas_ProcessFrame: sizes, pitches, plane sizes and
// data, GPS samples with NaN and infinities, time stamps that jump, wrap and go back. Every plane
// ends at exactly its stated size against a page that cannot be read, so a read past it stops the
// board even from OpenCV's own (uninstrumented) code; AddressSanitizer and UBSan watch the rest.
// 3000 frames in the test suite; `make fuzz` runs more under the sanitizers (ZQ_ADAS_FUZZ_FRAMES).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <cstdlib>
#include <random>

#include "adas_fixture.h"

using namespace adastest;

namespace {

// `bytes` bytes that end where an unreadable page begins.
class guarded_plane {
public:
    explicit guarded_plane(size_t bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
            return;
        }
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - bytes;
    }
    ~guarded_plane() {
        if (base_) munmap(base_, span_);
    }
    uint8_t *data() const { return data_; }

private:
    uint8_t *base_ = nullptr, *data_ = nullptr;
    size_t span_ = 0;
};

TEST(AdasFuzz, RandomFramesNeitherCrashNorReadOutsideThePlane) {
    ASSERT_TRUE(in_task([] {
        std::mt19937 rng(103);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 0, 29.9f, 40.1f, 60, 250, -5, 1e30f};
        const int sizes[][2] = {{640, 360}, {432, 240}, {320, 240}, {720, 480}, {1, 240}, {3, 480}};
        int processed = 0;
        const char *env = std::getenv("ZQ_ADAS_FUZZ_FRAMES");
        const long frames = env && std::atol(env) > 0 ? std::atol(env) : 3000;
        const int perInstance = 250, instances = int((frames + perInstance - 1) / perInstance);
        for (int inst = 0; inst < instances; inst++) {
            const int w = sizes[inst % 6][0], hgt = sizes[inst % 6][1];
            ivAdas_handle *h = nullptr;
            ASSERT_EQ(ivAdas_Init(w, hgt, 0, float(pick(0, 170)), float(pick(0, 120)), pick(0, 1), &h), IV_ADAS_OK);
            ivAdas_SetSceneParams(h, ivAdas_SceneParams{pick(0, 3) ? 1 : 0, 80, 40, 50, uint8_t(pick(0, 3))});
            uint32_t ms = uint32_t(rng());
            for (int n = 0; n < perInstance; n++) {
                // The plane: mostly valid, sometimes with a wrong size, pitch or dimension.
                const int pitch = w + (pick(0, 3) ? 0 : pick(-2, 40));
                const int pw = pick(0, 15) ? w : w + pick(-1, 1), ph = pick(0, 15) ? hgt : hgt + pick(-1, 1);
                int64_t need = int64_t(pitch) * (ph - 1) + pw;
                if (need < 1) need = 1;
                const int64_t bytes = pick(0, 7) ? need : need - pick(1, 64) > 0 ? need - pick(1, 64) : 1;
                guarded_plane data{size_t(bytes)};
                ASSERT_NE(data.data(), nullptr);
                const int pattern = pick(0, 3);
                for (int64_t i = 0; i < bytes; i++)
                    data.data()[size_t(i)] = pattern == 0 ? uint8_t(rng()) : pattern == 1 ? 0 : pattern == 2 ? 255 : uint8_t(i * 7 + n);
                ivAdas_Plane luma{data.data(), int32_t(bytes), pw, ph, pitch};
                ivAdas_VideoData v{ms, pick(0, 40) ? &luma : nullptr, nullptr};
                ivAdas_GpsSample gps{pick(0, 2) ? float(pick(0, 2000)) / 10 : specials[pick(0, 9)],
                                     pick(0, 2) ? float(pick(-720, 720)) : specials[pick(0, 9)]};
                ivAdas_AuxData aux{pick(0, 3) ? &gps : nullptr};
                ivAdas_LdwEvent *le = nullptr;
                ivAdas_FcwEvent *fe = nullptr;
                const int rc = ivAdas_ProcessFrame(h, &v, pick(0, 5) ? &aux : nullptr, &le, &fe);
                processed += rc == IV_ADAS_OK;
                ivAdas_SceneStatus *st;
                ivAdas_LdwOutput *lo;
                ivAdas_FcwOutput *fo;
                ivAdas_GetSceneStatus(h, &st);
                ivAdas_GetLdwOutput(h, &lo);
                ivAdas_GetFcwOutput(h, &fo);
                // Time: mostly forward by a frame, sometimes a jump either way.
                const int j = pick(0, 19);
                ms += j < 15 ? uint32_t(pick(0, 120)) : j < 18 ? uint32_t(rng()) : uint32_t(-pick(1, 5000));
            }
            ivAdas_Release(&h);
        }
        EXPECT_GT(processed, 1000);
    }));
}

}  // namespace
