// Benchmark (not a test; `make bench` runs it): the webcam's pictures at 1280 x 720 MJPEG, coded
// by the DSP model's JPEG encoder from a moving scene, through the PC-camera stream back-end
// (payload header, transfers through the work buffer) and the USB controller to a host that reads
// them as a PC's UVC driver does; frames per wall second beside the same run with no USB host
// (the encoder alone), as a ratio, and the back-end and USB alone on pictures coded beforehand:
// the USB path must cost a small fraction of a picture's time. The virtual time the USB run took
// is printed beside it (the bus must keep up with 30 frames a second).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "mw/rawmux.h"
#include "mw/stream.h"
#include "recorder/usb_stream.h"
#include "still_jpeg.h"
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb_class.h"
#include "usb_bench.h"
#include "usb_fixture.h"

namespace {

using usbbench::wall_now;
constexpr uint32_t W = 1280, H = 720, FRAMES = 300, RING = 1000000;
constexpr uint32_t host_read = 1048576;   // the bulk commit's dwMaxPayloadTransferSize
constexpr int QUALITY = 60;                // the PC-camera recorder's picture quality

// The baseline tables (JPEG annex K) scaled to a quality as the recorder scales its own.
void qtables(uint8_t qm[128])
{
    static const uint8_t luma[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
                                     14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
                                     18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const uint8_t chroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    const int scale = QUALITY < 50 ? 5000 / QUALITY : 200 - 2 * QUALITY;
    for (int i = 0; i < 64; i++) {
        qm[i] = uint8_t(std::clamp((luma[i] * scale + 50) / 100, 1, 255));
        qm[64 + i] = uint8_t(std::clamp((chroma[i] * scale + 50) / 100, 1, 255));
    }
}

// A moving scene (bars, a sweeping disc and sensor noise): one second of NV12 pictures, drawn
// before the runs (the sensor's part, not measured) and shown in a loop.
constexpr uint32_t SCENE_FRAMES = 30;
struct scene {
    std::vector<uint8_t> nv12 = std::vector<uint8_t>(size_t(W) * H * 3 / 2);
    uint32_t seed = 1;
    std::vector<std::vector<uint8_t>> pictures;
    void make()
    {
        for (uint32_t k = 0; k < SCENE_FRAMES; k++) {
            draw(k);
            pictures.push_back(nv12);
        }
    }
    void draw(uint32_t k)
    {
        const int cx = int((k * 13) % W), cy = int(H / 2 + (H / 3) * std::sin(k / 9.0));
        for (uint32_t y = 0; y < H; y++)
            for (uint32_t x = 0; x < W; x++) {
                seed = seed * 1103515245u + 12345u;
                const int dx = int(x) - cx, dy = int(y) - cy;
                int v = int(((x + k * 4) / 80) % 2 ? 200 : 60) + int((y * 64) / H);
                if (dx * dx + dy * dy < 120 * 120) v = 255 - v;
                nv12[size_t(y) * W + x] = uint8_t(std::clamp(v + int(seed >> 28) - 8, 0, 255));
            }
        uint8_t *uv = nv12.data() + size_t(W) * H;
        for (uint32_t y = 0; y < H / 2; y++)
            for (uint32_t x = 0; x < W / 2; x++) {
                uv[size_t(y) * W + 2 * x] = uint8_t(128 + ((x + k) % 64) - 32);
                uv[size_t(y) * W + 2 * x + 1] = uint8_t(128 + ((y + 2 * k) % 64) - 32);
            }
    }
};

struct half {
    double wall_s = 0, fps = 0, virt_s = 0;
    uint64_t bytes = 0;
    uint32_t frames = 0;
};
half alone, through_usb, usb_only;
double alone_wall[2];

class UvcBench : public usbtest::Usb {
protected:
    stream_handle handle{};
    const stream_io_ops &io = usb_pccam_str_ops;
    scene sc;
    uint8_t qm[128];

    bool code(uint32_t k, std::vector<uint8_t> &jpeg)
    {
        const std::vector<uint8_t> &p = sc.pictures[k % SCENE_FRAMES];
        const soc::still_picture pic{p.data(), p.data() + size_t(W) * H, W, H, W};
        return soc::still_jpeg_encode(pic, qm, 0, jpeg);
    }
    // The encoder alone over the run's pictures; its wall seconds.
    double encode_alone(uint64_t *bytes)
    {
        std::vector<uint8_t> jpeg;
        const double w0 = wall_now();
        for (uint32_t k = 0; k < FRAMES; k++) {
            if (!code(k, jpeg)) return -1;
            if (bytes) *bytes += jpeg.size();
        }
        return wall_now() - w0;
    }
};

TEST_F(UvcBench, Mjpeg1280x720ThroughEncoderBackEndAndUsb)
{
    qtables(qm);
    sc.make();
    std::vector<uint8_t> jpeg;
    // The encoder alone, before and after the USB run (the machine's load drifts): the mean.
    encode_alone(nullptr);   // warm
    alone_wall[0] = encode_alone(&alone.bytes);
    ASSERT_GT(alone_wall[0], 0);
    start([&] {
        ASSERT_EQ(usb_pccam_str_ops.init(), 0);
        usb_desc_select_uvc_bulk();
        bring_up_by(uavc_class_init);
        configured();
        uavc_param_set_stream_mode(UAVC_STREAM_UVC_BULK);
        uavc_param_set_video_enable(1);
        usb_os_set_tx_fail_limit(6);
        // The muxer's ring, in DRAM as on the camera.
        void *raw = nullptr, *a = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, RING, 32, 1), 0);
        uint8_t *ring = static_cast<uint8_t *>(a);
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        uint32_t pos = 0;
        // One picture through the back-end and the controller to the host, whole.
        const auto send = [&](uint32_t k, const std::vector<uint8_t> &pic) {
            const uint32_t n = uint32_t(pic.size());
            const uint32_t first = std::min(n, RING - pos);
            memcpy(ring + pos, pic.data(), first);
            memcpy(ring, pic.data() + first, n - first);
            const fmt_frame_info info = {USB_FRAME_VIDEO, 0, 3000u * (k + 1), 0, n << 8, uint32_t(uintptr_t(ring + pos)),
                                         uint32_t(uintptr_t(ring)), uint32_t(uintptr_t(ring + RING))};
            ASSERT_EQ(io.func(MW_STREAM_FRAME_INFO, uint32_t(uintptr_t(&handle)), uint32_t(uintptr_t(&info))), 0);
            usbtest::host_result r;
            soc::udc_host_bulk_in(host_read, usbtest::keep(&r), 0x81);
            io.write(&handle, n, ring + pos);
            ASSERT_TRUE(wait_for([&] { return r.status != 1; })) << k;
            ASSERT_EQ(r.status, 0) << k;
            ASSERT_EQ(r.in.size(), n + 12u) << k;
            pos = (pos + n) % RING;
        };
        uint64_t v0 = soc::now();
        double w0 = wall_now();
        for (uint32_t k = 0; k < FRAMES; k++) {
            ASSERT_TRUE(code(k, jpeg));
            ASSERT_NO_FATAL_FAILURE(send(k, jpeg));
            through_usb.bytes += jpeg.size();
        }
        through_usb.wall_s = wall_now() - w0;
        through_usb.virt_s = double(soc::now() - v0) / 1e9;
        through_usb.frames = FRAMES;
        // The back-end and USB alone: the scene's pictures coded beforehand, sent again.
        std::vector<std::vector<uint8_t>> coded(SCENE_FRAMES);
        for (uint32_t k = 0; k < SCENE_FRAMES; k++) ASSERT_TRUE(code(k, coded[k]));
        v0 = soc::now();
        w0 = wall_now();
        for (uint32_t k = 0; k < FRAMES; k++) ASSERT_NO_FATAL_FAILURE(send(k, coded[k % SCENE_FRAMES]));
        usb_only.wall_s = wall_now() - w0;
        usb_only.virt_s = double(soc::now() - v0) / 1e9;
        usb_only.frames = FRAMES;
        ASSERT_EQ(io.close(&handle), 0);
        rel_mpl_align_buf_heap(raw, 1);
    });
    run_ms(600000);
    alone_wall[1] = encode_alone(nullptr);
    ASSERT_GT(alone_wall[1], 0);
    alone.wall_s = (alone_wall[0] + alone_wall[1]) / 2;
    alone.frames = FRAMES;
}

struct Report : ::testing::Environment {
    void TearDown() override
    {
        if (!alone.frames || !through_usb.frames) return;
        alone.fps = alone.frames / alone.wall_s;
        through_usb.fps = through_usb.frames / through_usb.wall_s;
        double load = -1;
        if (getloadavg(&load, 1) != 1) load = -1;
        std::printf("webcam 1280x720 MJPEG, %u frames, %.0f KB a picture (load average %.1f):\n", FRAMES,
                    alone.bytes / 1024.0 / FRAMES, load);
        std::printf("  encoder alone:               %7.1f frames per wall second (%.1f before, %.1f after the USB run)\n",
                    alone.fps, FRAMES / alone_wall[0], FRAMES / alone_wall[1]);
        std::printf("  encoder, back-end and USB:   %7.1f frames per wall second (%.2f s of virtual time, %.1f frames "
                    "per virtual second on the bus)\n",
                    through_usb.fps, through_usb.virt_s, through_usb.frames / through_usb.virt_s);
        usb_only.fps = usb_only.frames / usb_only.wall_s;
        std::printf("  back-end and USB alone:      %7.1f frames per wall second (the pictures coded beforehand)\n", usb_only.fps);
        std::printf("  ratio (through USB / alone): %7.3f; the back-end and USB take %.1f%% of a picture's wall time\n",
                    through_usb.fps / alone.fps, 100.0 * alone.fps / usb_only.fps);
    }
};
const auto *report = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
