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

// The lane path under manual scenes at their extremes, every frame format (format 0 with three
// bytes a pixel), random and road-like pictures, pitches and sizes around the needed ones, time
// stamps that stall, jump and go back, and scene changes in between.
TEST(AdasFuzz, TheLanePathTakesExtremeScenesFormatsAndClocks) {
    ASSERT_TRUE(in_task([] {
        std::mt19937 rng(104);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int sizes[][2] = {{432, 240}, {640, 480}, {320, 240}, {4, 240}, {721, 359}};
        const char *env = std::getenv("ZQ_ADAS_FUZZ_FRAMES");
        const long frames = env && std::atol(env) > 0 ? std::atol(env) / 2 : 1500;
        const int perInstance = 150, instances = int((frames + perInstance - 1) / perInstance);
        int processed = 0;
        for (int inst = 0; inst < instances; inst++) {
            const int w = sizes[inst % 5][0], hgt = sizes[inst % 5][1];
            const uint8_t format = uint8_t(inst % 5 == 4 ? pick(0, 9) : inst % 4);
            const int bpp = format == 0 ? 3 : 1;
            ivAdas_handle *h = nullptr;
            ASSERT_EQ(ivAdas_Init(w, hgt, format, float(pick(1, 170)), float(pick(1, 120)), 1, &h), IV_ADAS_OK);
            auto new_scene = [&] {
                const float sky = float(pick(0, 97)), bottom = float(pick(int(sky) + 2, 100));
                ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, bottom, sky, float(pick(0, 100)), uint8_t(pick(0, 3))});
            };
            new_scene();
            ivAdas_SetLdwParams(h, ivAdas_LdwParams{1, uint8_t(pick(0, 3)), uint8_t(pick(0, 3))});
            uint32_t ms = pick(0, 1) ? uint32_t(rng()) : 0;
            for (int n = 0; n < perInstance; n++) {
                if (!pick(0, 40)) new_scene();
                const int pitch = w * bpp + (pick(0, 3) ? 0 : pick(-3, 40));
                int64_t need = int64_t(pitch) * (hgt - 1) + int64_t(w) * bpp;
                if (need < 1) need = 1;
                const int64_t bytes = pick(0, 7) ? need : std::max<int64_t>(1, need - pick(1, 64));
                guarded_plane data{size_t(bytes)};
                ASSERT_NE(data.data(), nullptr);
                const int pattern = pick(0, 2);
                const int stripe = pick(1, 40), period = pick(stripe + 1, 120);
                for (int64_t i = 0; i < bytes; i++) {
                    const int x = int(i % std::max(1, pitch)) / bpp;
                    data.data()[size_t(i)] = pattern == 0   ? uint8_t(rng())
                                             : pattern == 1 ? uint8_t(x % period < stripe ? 230 : 60)
                                                            : uint8_t(pick(0, 1) * 255);
                }
                ivAdas_Plane luma{data.data(), int32_t(bytes), w, hgt, pitch};
                ivAdas_VideoData v{ms, &luma, nullptr};
                ivAdas_GpsSample gps{float(pick(0, 1500)) / 10, float(pick(-360, 360))};
                ivAdas_AuxData aux{&gps};
                ivAdas_LdwEvent *le = nullptr;
                ivAdas_FcwEvent *fe = nullptr;
                processed += ivAdas_ProcessFrame(h, &v, &aux, &le, &fe) == IV_ADAS_OK;
                ivAdas_LdwOutput *lo;
                ivAdas_GetLdwOutput(h, &lo);
                const int j = pick(0, 19);
                ms += j < 14 ? uint32_t(pick(90, 140)) : j < 16 ? 0u : j < 18 ? uint32_t(rng()) : uint32_t(-pick(1, 5000));
            }
            ivAdas_Release(&h);
        }
        EXPECT_GT(processed, 500);
    }));
}

}  // namespace
