// The webcam's picture stream with a scripted host that reads the video endpoint as a PC's UVC
// driver does (one bulk read of dwMaxPayloadTransferSize per payload, a payload ending at a
// short or zero-length packet): payload sizes and headers, rate control, the send-failure stop
// rule, the USB JPEG stream and the dummy JPEG task.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <random>

#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"

#include "mw/rawmux.h"
#include "mw/stream.h"
#include "recorder/usb_stream.h"
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb/uvc_payload.h"
#include "kernel/sim.h"
#include "fatkit/kit.h"
#include <prfile2.h>
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "testsupport/temp_dir.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

constexpr uint32_t host_read = 1048576;   // the bulk commit's dwMaxPayloadTransferSize

uint32_t le32(const bytes &b, size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24; }

bytes noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    bytes b(n);
    for (uint8_t &x : b) x = uint8_t(g());
    return b;
}

// A payload as the host's driver takes it apart.
struct payload {
    uint8_t header_len = 0, info = 0;
    uint32_t pts = 0, scr = 0;
    bytes data;
};
payload parse(const bytes &in) {
    payload p;
    if (in.size() < 2) return p;
    p.header_len = in[0], p.info = in[1];
    if (p.header_len == 12 && in.size() >= 12) p.pts = le32(in, 2), p.scr = le32(in, 6);
    if (in.size() >= p.header_len) p.data.assign(in.begin() + p.header_len, in.end());
    return p;
}

std::vector<uint32_t> heard_events() {
    std::vector<uint32_t> v;
    for (const heard &h : events()) v.push_back(h.event);
    events().clear();
    return v;
}

class UvcStream : public Usb {
protected:
    stream_handle handle{};
    const stream_io_ops &io = usb_pccam_str_ops;

    void SetUp() override {
        Usb::SetUp();
        events().clear();
    }
    void up() {
        usb_desc_select_uvc_bulk();
        bring_up_by(uavc_class_init);
        ASSERT_EQ(usb_event_register(listener), 0);
        configured();
        ASSERT_TRUE(wait_for([] { return uavc_unit_running(UAVC_UNIT_FU) != 0; }));
        uavc_param_set_stream_mode(UAVC_STREAM_UVC_BULK);
        uavc_param_set_video_enable(1);
        uavc_param_set_audio_enable(1);
        usb_os_set_tx_fail_limit(6);
    }
    // The frame information of a video or audio frame at `data`, in a ring when given.
    void frame_info(uint32_t kind, uint64_t pts, const uint8_t *data, uint32_t size, const uint8_t *ring = nullptr,
                    uint32_t ring_size = 0) {
        const fmt_frame_info info = {kind, 0, uint32_t(pts), uint32_t(pts >> 32), size << 8,
                                     uint32_t(uintptr_t(data)), uint32_t(uintptr_t(ring)),
                                     uint32_t(uintptr_t(ring ? ring + ring_size : nullptr))};
        ASSERT_EQ(io.func(MW_STREAM_FRAME_INFO, uint32_t(uintptr_t(&handle)), uint32_t(uintptr_t(&info))), 0);
    }
    int write_video(const bytes &frame, uint64_t pts = 0) {
        frame_info(USB_FRAME_VIDEO, pts, frame.data(), uint32_t(frame.size()));
        return io.write(&handle, uint32_t(frame.size()), frame.data());
    }
    static host_result read_payload(uint32_t limit_ms = 2000) {
        host_result r;
        soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
        wait_for([&] { return r.status != 1; }, limit_ms);
        return r;
    }
    static usb_pccam_stats stats() {
        usb_pccam_stats s{};
        usb_pccam_stream_stats(&s);
        return s;
    }
};

// The back-ends' module records start from a cold board in every test.
void init_once() {
    ASSERT_EQ(usb_pccam_str_ops.init(), 0);
    ASSERT_EQ(app_usb_jpeg_stream_ops.init(), 0);
}

TEST_F(UvcStream, PayloadSizesHeadersAndTimeStamps) {
    start([&] {
        init_once();
        up();
        struct size_case {
            const char *what;
            bool short_header;
            uint32_t frame, ring_size, ring_offset;   // ring 0: the frame lies flat
            uint32_t transfers;                        // the device's transfers, zero-length packets too
            uint32_t zlps;
        };
        const size_case cases[] = {
            {"10 bytes short of a transfer with the 12-byte header", false, 102390, 0, 0, 2, 0},
            {"a payload of two packets ends with a zero-length packet", false, 1012, 0, 0, 2, 1},
            {"a payload of exactly one transfer ends with one too", false, 102388, 0, 0, 2, 1},
            {"a wrapped frame larger than a transfer arrives whole", false, 250000, 300000, 200000, 3, 0},
            {"a small wrapped frame", false, 3000, 4096, 2500, 1, 0},
            {"the two-byte header", true, 5000, 0, 0, 1, 0},
            {"the two-byte header on a multiple of 512", true, 510, 0, 0, 2, 1},
        };
        uint8_t last_fid = 0xff;
        uint32_t last_pts = 0;
        uint64_t ts = 0;
        for (const size_case &c : cases) {
            SCOPED_TRACE(c.what);
            uavc_param_set_video_control((uavc_param_get_video_control() & ~8u) | (c.short_header ? 8u : 0u));
            ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
            const bytes frame = noise(c.frame, c.frame);
            bytes ring;
            const uint8_t *at = frame.data();
            if (c.ring_size) {
                ring.assign(c.ring_size, 0);
                for (uint32_t i = 0; i < c.frame; i++) ring[(c.ring_offset + i) % c.ring_size] = frame[i];
                at = ring.data() + c.ring_offset;
            }
            ts += 3000;   // 1/30 s at 90 kHz
            frame_info(USB_FRAME_VIDEO, ts, at, c.frame, c.ring_size ? ring.data() : nullptr, c.ring_size);
            host_result r;
            soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
            EXPECT_EQ(io.write(&handle, c.frame, at), int(c.frame));
            ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(uvc_payload_last_transfers(), c.transfers);
            EXPECT_EQ(r.zlps, c.zlps);
            const payload p = parse(r.in);
            EXPECT_EQ(p.header_len, c.short_header ? 2 : 12);
            EXPECT_TRUE(p.data == frame) << "the host got " << p.data.size() << " of " << frame.size() << " bytes";
            EXPECT_EQ(p.info & 0xfe, c.short_header ? 0x82 : 0x8e);
            EXPECT_NE(p.info & 1, last_fid) << "FID toggles once per frame";
            last_fid = p.info & 1;
            if (!c.short_header) {
                EXPECT_EQ(p.pts, uint32_t(ts * 48000 / 90));
                EXPECT_EQ(p.scr, p.pts + 960000u);
                if (last_pts) {
                    EXPECT_EQ(p.pts - last_pts, 1600000u) << "1/30 s in 48 MHz units";
                }
                last_pts = p.pts;
            }
            ASSERT_EQ(io.close(&handle), 0);
        }
        uavc_param_set_video_control(uavc_param_get_video_control() & ~8u);
    });
    run_ms(60000);
}

TEST_F(UvcStream, WithoutTimeStampsThePtsCountsFramesAndIsReportedOnce) {
    start([&] {
        init_once();
        up();
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        text();
        std::vector<uint32_t> pts;
        for (int i = 0; i < 3; i++) {
            host_result r;
            soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
            write_video(noise(700, i));
            ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
            const payload p = parse(r.in);
            pts.push_back(p.pts);
            EXPECT_EQ(p.scr, p.pts);
        }
        // 1/30 s a picture on the 48 MHz clock the descriptors announce.
        EXPECT_EQ(pts, (std::vector<uint32_t>{1600000u, 2 * 1600000u, 3 * 1600000u}));
        const std::string t = text();
        const size_t first = t.find("No PTS from Muxer");
        EXPECT_NE(first, std::string::npos) << t;
        EXPECT_EQ(t.find("No PTS from Muxer", first + 1), std::string::npos) << "once per open";
        ASSERT_EQ(io.close(&handle), 0);
    });
    run_ms(20000);
}

TEST_F(UvcStream, RateControlAndTimeOuts) {
    start([&] {
        init_once();
        up();
        usb_os_set_tx_fail_limit(1000);   // nobody reads: the rate control alone is looked at
        struct rate_case {
            uint32_t frame_rate;
            uint32_t current, timeout, sent_of_30;
        };
        const rate_case cases[] = {{0, 30, 32, 30}, {60, 30, 32, 30}, {15, 15, 65, 15}, {10, 10, 99, 10}};
        for (const rate_case &c : cases) {
            SCOPED_TRACE(c.frame_rate);
            uavc_param_set_frame_rate(c.frame_rate);
            // Sends that nobody reads fail; the stream goes on.
            uavc_param_set_stream_mode(UAVC_STREAM_UVC_ISO);
            ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
            EXPECT_EQ(stats().current_rate, c.current);
            EXPECT_EQ(stats().tx_timeout, c.timeout);
            const bytes frame = noise(300, 1);
            for (int i = 0; i < 30; i++) write_video(frame);
            EXPECT_EQ(stats().video, 30u);
            EXPECT_EQ(stats().sent, c.sent_of_30);
            EXPECT_EQ(stats().dropped, 30 - c.sent_of_30);
            ASSERT_EQ(io.close(&handle), 0);
        }
        uavc_param_set_frame_rate(0);
    });
    run_ms(60000);
}

// The mux manager binds its handle to a stream before the open and unbinds it after the close:
// both USB streams accept that; a command they cannot carry out is still refused.
TEST_F(UvcStream, StreamsAcceptTheMuxManagersHandleBinding) {
    start([&] {
        init_once();
        for (const stream_io_ops *ops : {&usb_pccam_str_ops, &app_usb_jpeg_stream_ops}) {
            EXPECT_EQ(ops->func(MW_STREAM_RESERVE, uint32_t(uintptr_t(&handle)), 0), 0);
            EXPECT_EQ(ops->func(MW_STREAM_UNRESERVE, uint32_t(uintptr_t(&handle)), 0), 0);
            EXPECT_EQ(ops->func(MW_STREAM_IOS_START, uint32_t(uintptr_t(&handle)), 0), -1);
        }
    });
    run_ms(100);
}

TEST_F(UvcStream, SendFailuresStopTheStreamExceptForUac) {
    start([&] {
        init_once();
        up();
        const bytes frame = noise(400, 9);
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        for (int i = 0; i < 5; i++) write_video(frame);
        EXPECT_EQ(stats().fail_count, 5u);
        EXPECT_EQ(stats().stopped, 0);
        // A success after five failures starts the count again.
        host_result r;
        soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
        write_video(frame);
        ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
        EXPECT_EQ(stats().fail_count, 0u);
        heard_events();
        text();
        for (int i = 0; i < 5; i++) write_video(frame);
        EXPECT_EQ(stats().stopped, 0);
        EXPECT_TRUE(heard_events().empty());
        write_video(frame);
        EXPECT_EQ(stats().stopped, 1);
        EXPECT_EQ(heard_events(), std::vector<uint32_t>{UAVC_EV_STOP_ENCODE});
        EXPECT_NE(text().find("usb_pccam_str_write(): tx fail count reach 6 * N, stop encode."), std::string::npos);
        // Stopped: nothing is sent until the next open.
        EXPECT_EQ(write_video(frame), 0);
        // A second open without close finds no instance.
        stream_handle other{};
        EXPECT_EQ(io.open(&other, "usb", "wb"), -1);
        EXPECT_NE(text().find("usb_pccam_str_open(): too many instances"), std::string::npos);
        ASSERT_EQ(io.close(&handle), 0);

        // UAC: audio sends that fail never stop the stream.
        uavc_param_set_stream_mode(UAVC_STREAM_UAC);
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        const bytes pcm = noise(96, 3);
        for (int i = 0; i < 14; i++) {
            frame_info(USB_FRAME_AUDIO, 0, pcm.data(), uint32_t(pcm.size()));
            io.write(&handle, uint32_t(pcm.size()), pcm.data());
        }
        EXPECT_EQ(stats().audio, 14u);
        EXPECT_EQ(stats().stopped, 0);
        EXPECT_TRUE(heard_events().empty());
        ASSERT_EQ(io.close(&handle), 0);
    });
    run_ms(60000);
}

// No stream without its work buffer: an open that cannot have it fails after its message and
// its error post, and leaves the instance free for the next open.
namespace posted {
std::vector<UW> &ids() {
    static std::vector<UW> v;
    return v;
}
void listen(UW id, UW, UW) { ids().push_back(id); }
}  // namespace posted

TEST_F(UvcStream, AnOpenWithoutItsWorkBufferFails) {
    start([&] {
        init_once();
        up();
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        posted::ids().clear();
        const mw_msgmgr_listener_desc d = {MSGMGR_GROUP_ANY, 0, MSGMGR_SUB_ANY, posted::listen};
        ASSERT_GE(mw_msgmgr_register_listener(&d), 0);
        // The cached heap taken until less than a work buffer is left.
        std::vector<void *> taken;
        for (UW chunk : {UW(1u << 20), UW(1u << 16)})
            for (void *a = nullptr, *raw = nullptr; get_mpl_align_buf_heap(&a, &raw, chunk, 32, 1) == 0 && raw;)
                taken.push_back(raw);
        ASSERT_FALSE(taken.empty());
        text();
        for (const stream_io_ops *ops : {&usb_pccam_str_ops, &app_usb_jpeg_stream_ops}) {
            stream_handle h{};
            EXPECT_EQ(ops->open(&h, "usb", "wb"), -1);
        }
        const std::string t = text();
        EXPECT_NE(t.find("usb_pccam_str_open(): get_align_buf failed"), std::string::npos) << t;
        EXPECT_NE(t.find("app_usb_jpeg_stream_open(): get_align_buf failed"), std::string::npos) << t;
        ASSERT_TRUE(wait_for([] { return posted::ids().size() >= 2; }));
        EXPECT_EQ(posted::ids(), (std::vector<UW>{MW_STREAM_ERR_OPEN, MW_STREAM_ERR_OPEN}));
        for (void *raw : taken) rel_mpl_align_buf_heap(raw, 1);
        for (const stream_io_ops *ops : {&usb_pccam_str_ops, &app_usb_jpeg_stream_ops}) {
            stream_handle h{};
            ASSERT_EQ(ops->open(&h, "usb", "wb"), 0) << "the instance is free again";
            EXPECT_EQ(ops->close(&h), 0);
        }
    });
    run_ms(20000);
}

TEST_F(UvcStream, DisabledVideoOrAudioDropsFramesWithoutQueueing) {
    start([&] {
        init_once();
        up();
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        const bytes frame = noise(800, 5);
        uavc_param_set_video_enable(0);
        EXPECT_EQ(write_video(frame), int(frame.size()));
        uavc_param_set_audio_enable(0);
        frame_info(USB_FRAME_AUDIO, 0, frame.data(), 96);
        EXPECT_EQ(io.write(&handle, 96, frame.data()), 96);
        EXPECT_EQ(stats().frames, 0u);
        EXPECT_EQ(stats().fail_count, 0u);
        // Nothing was queued: once enabled the host gets the next frame, not the dropped one.
        uavc_param_set_video_enable(1);
        const bytes next = noise(900, 6);
        host_result r;
        soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
        write_video(next);
        ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
        EXPECT_TRUE(parse(r.in).data == next);
        ASSERT_EQ(io.close(&handle), 0);
        EXPECT_EQ(usb_pccam_stream_closed(), 1u);
    });
    run_ms(20000);
}

TEST_F(UvcStream, JpegStreamSendsOnePictureWholeAtCloseAndNothingWhenItOverflows) {
    start([&] {
        init_once();
        up();
        const stream_io_ops &j = app_usb_jpeg_stream_ops;
        const bytes a = noise(70000, 1), b = noise(60000, 2);
        ASSERT_EQ(j.open(&handle, "usb", "wb"), 0);
        EXPECT_EQ(j.write(&handle, uint32_t(a.size()), a.data()), int(a.size()));
        EXPECT_EQ(j.write(&handle, uint32_t(b.size()), b.data()), int(b.size()));
        host_result r;
        soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
        ASSERT_EQ(j.close(&handle), 0);
        ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
        const payload p = parse(r.in);
        EXPECT_EQ(p.header_len, 12);
        EXPECT_EQ(p.info & 0xfe, 0x8e);
        bytes whole = a;
        whole.insert(whole.end(), b.begin(), b.end());
        EXPECT_TRUE(p.data == whole) << p.data.size();

        // A picture beyond the buffer is refused whole: no corrupt JPEG reaches the host.
        ASSERT_EQ(j.open(&handle, "usb", "wb"), 0);
        const bytes big = noise(1048000, 3);
        text();
        j.write(&handle, uint32_t(big.size()), big.data());
        j.write(&handle, 1000, a.data());
        EXPECT_NE(text().find("app_usb_jpeg_stream_write(): buffer is full."), std::string::npos);
        j.write(&handle, 10, a.data());
        static host_result none;   // outlives the scenario: it never ends
        none = host_result{};      // (a run before this one ended it with its board)
        soc::udc_host_bulk_in(host_read, keep(&none), 0x81);
        ASSERT_EQ(j.close(&handle), 0);
        dly_tsk(100);
        EXPECT_EQ(none.status, 1);
    });
    run_ms(20000);
}

// The dummy pictures: a loader of the test's that hands out a small picture.
bytes &dummy_picture() {
    static bytes b;
    return b;
}
int test_loader(const char *name, uint8_t **buf, void **raw, uint32_t *size) {
    log_printf("test loader: %s", name);
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, raw, uint32_t(dummy_picture().size()), 8, 1) != 0) return -1;
    memcpy(a, dummy_picture().data(), dummy_picture().size());
    *buf = static_cast<uint8_t *>(a);
    *size = uint32_t(dummy_picture().size());
    return 0;
}

bytes commit_bytes(uint8_t frame, uint32_t interval) {
    bytes b(26, 0);
    b[2] = 1, b[3] = frame;
    for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(interval >> (8 * i));
    b[12] = 0x88, b[13] = 0x13;
    return b;
}

TEST_F(UvcStream, DummyPicturesFlowFromTheCommitUntilClearFeature) {
    start([&] {
        init_once();
        up();
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        uavc_ctrl_record()->stop_on_clear_feature = 1;
        usb_set_running_class(USB_CLASS_VIDEO);
        dummy_picture() = noise(3000, 4);
        uvc_bulk_set_loader(test_loader);
        uavc_param_set_uavc_is_dummy_data_enabled(1);
        text();
        host_result c;
        soc::udc_host_control(0x21, 0x01, 0x0200, 0x0001, 26, commit_bytes(1, 333333), keep(&c));
        ASSERT_TRUE(wait_for([] { return uvc_bulk_dummy_running() != 0; }));
        std::vector<uint32_t> at;
        uint8_t fid = 0xff;
        for (int i = 0; i < 6; i++) {
            host_result r;
            soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
            ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
            const payload p = parse(r.in);
            EXPECT_EQ(p.header_len, 2);
            EXPECT_EQ(p.info & 0xfe, 0x82);
            EXPECT_NE(p.info & 1, fid);
            fid = p.info & 1;
            EXPECT_TRUE(p.data == dummy_picture());
            at.push_back(now_ms());
        }
        for (size_t i = 2; i < at.size(); i++) EXPECT_NEAR(double(at[i] - at[i - 1]), 33.0, 2.0) << i;
        const std::string t = text();
        EXPECT_NE(t.find("Start to run UVC bulk dummy task"), std::string::npos) << t;
        EXPECT_NE(t.find("test loader: a:\\uvc_320x240_1.jpg"), std::string::npos) << t;
        // Clear feature stops the task; nothing comes any more.
        uavc_clear_feature(nullptr, nullptr, 0);
        EXPECT_EQ(uvc_bulk_dummy_running(), 0);
        soc::udc_host_drop_queued();
        static host_result none;   // outlives the scenario: it never ends
        none = host_result{};      // (a run before this one ended it with its board)
        soc::udc_host_bulk_in(host_read, keep(&none), 0x81);
        dly_tsk(200);
        EXPECT_EQ(none.status, 1);

        // The file system's loader: a card without the picture.
        usb_stream_register_dummy_loader();
        text();
        EXPECT_EQ(uvc_bulk_dummy_task_create(), 0);
        EXPECT_NE(text().find(":\\uvc_320x240_1.jpg doesn't exist."), std::string::npos)
            << out;
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        usb_set_running_class(USB_CLASS_NONE);
        uvc_bulk_set_loader(nullptr);
    });
    run_ms(20000);
}

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The dummy picture as the camera keeps it: a JPEG named after the MJPEG size on the card, read
// by the file system's loader in 8-bit names whatever mode the task was in (restored after), and
// streamed whole behind its two-byte header until CLEAR_FEATURE (the commit's own start of the
// task is DummyPicturesFlowFromTheCommitUntilClearFeature's).
TEST_F(UvcStream, DummyPictureFromTheCardStreamsUntilClearFeature) {
    testsupport::temp_dir dir("uvc_dummy_");
    const std::string img = dir / "card.img", jpg = dir / "uvc_320x240_1.jpg";
    const auto made = testsupport::tool_output("ffmpeg -v error -f lavfi -i testsrc=size=320x240 -frames:v 1 -q:v 4 " + jpg +
                                               " 2>&1 && mkfs.fat -C " + img + " 4096 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                                               img + " " + jpg + " ::uvc_320x240_1.jpg 2>&1");
    ASSERT_EQ(made.first, 0) << made.second;
    const bytes picture = read_file(jpg);
    ASSERT_GT(picture.size(), 1000u);
    fatkit::kit_reset();
    fatkit::file_disk disk;
    start([&] {
        init_once();
        up();
        const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
        const char letter = slot >= 0 && slot < 26 ? char('A' + slot) : 'A';
        // The card manager's slot of that drive holds a FAT medium.
        static scardmgr_drv drv{};
        drv.status = [](scardmgr_status *st) {
            *st = scardmgr_status{};
            st->present = 1, st->media_flags = 1, st->fs_type = 0x06, st->sector_size = 512, st->total_sectors = 8192;
            return 0;
        };
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_slot(letter - 'A', &drv), 0);
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        ASSERT_EQ(fatkit::file_disk_open(&disk, img, false, letter), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
        ASSERT_EQ(ff_init(), 0);
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        uavc_ctrl_record()->stop_on_clear_feature = 1;
        usb_set_running_class(USB_CLASS_VIDEO);
        usb_stream_register_dummy_loader();
        uavc_param_set_uavc_is_dummy_data_enabled(1);
        // Loaded from a task that reads paths as UTF-16: the 8-bit name is still found.
        uavc_param_set_mjpeg_size(320, 240);
        ff_set_code_mode(1);
        ASSERT_EQ(uvc_bulk_dummy_task_create(), 1);
        EXPECT_EQ(ff_get_code_mode(), 1) << "the loader gives the task its mode back";
        ASSERT_TRUE(wait_for([] { return uvc_bulk_dummy_running() != 0; }));
        uint8_t fid = 0xff;
        for (int i = 0; i < 3; i++) {
            host_result r;
            soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
            ASSERT_TRUE(wait_for([&] { return r.status != 1; }));
            const payload p = parse(r.in);
            EXPECT_EQ(p.header_len, 2);
            EXPECT_NE(p.info & UVC_BFH_FID, fid);
            fid = p.info & UVC_BFH_FID;
            EXPECT_TRUE(p.data == picture) << i << ": " << p.data.size() << " bytes";
        }
        EXPECT_NE(text().find(std::string(1, letter) + ":\\uvc_320x240_1.jpg."), std::string::npos);
        uavc_clear_feature(nullptr, nullptr, 0);
        EXPECT_EQ(uvc_bulk_dummy_running(), 0);
        soc::udc_host_drop_queued();
        ff_set_code_mode(0);
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        usb_set_running_class(USB_CLASS_NONE);
        uvc_bulk_set_loader(nullptr);
        pf_unmount(letter, 1);
        fatkit::file_disk_close(&disk);
    });
    run_ms(20000);
}

// Real pictures through the whole path: 90 JPEG frames of 1280 by 720 from the muxer's ring
// (wrapping), reassembled by the host as a PC's driver does and written back to back; ffprobe,
// ffmpeg and jpeginfo judge what the host got.
TEST_F(UvcStream, RealJpegFramesReachTheHostWhole) {
    testsupport::temp_dir dir("uvc_stream_");
    const auto made = testsupport::tool_output("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -vf noise=alls=10:allf=t -frames:v 90 -q:v 5 " +
                                               (dir / "in%03d.jpg") + " 2>&1");
    ASSERT_EQ(made.first, 0) << made.second;
    std::vector<bytes> frames;
    for (int i = 1; i <= 90; i++) {
        char n[16];
        std::snprintf(n, sizeof n, "in%03d.jpg", i);
        frames.push_back(read_file(dir / n));
        ASSERT_FALSE(frames.back().empty());
    }
    bytes mjpeg;
    start([&] {
        init_once();
        up();
        // The muxer's ring, in DRAM as on the camera.
        const uint32_t ring_size = 1000000;
        void *raw = nullptr, *a = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, ring_size, 32, 1), 0);
        uint8_t *ring = static_cast<uint8_t *>(a);
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        uint32_t pos = 0, biggest = 0;
        uint8_t fid = 0xff;
        uint32_t last_pts = 0;
        for (size_t k = 0; k < frames.size(); k++) {
            const bytes &fr = frames[k];
            biggest = std::max(biggest, uint32_t(fr.size()));
            for (size_t i = 0; i < fr.size(); i++) ring[(pos + i) % ring_size] = fr[i];
            frame_info(USB_FRAME_VIDEO, 3000 * (k + 1), ring + pos, uint32_t(fr.size()), ring, ring_size);
            host_result r;
            soc::udc_host_bulk_in(host_read, keep(&r), 0x81);
            io.write(&handle, uint32_t(fr.size()), ring + pos);
            ASSERT_TRUE(wait_for([&] { return r.status != 1; })) << k;
            const payload p = parse(r.in);
            // A new frame when FID toggles; its end at EOF.
            EXPECT_NE(p.info & UVC_BFH_FID, fid) << k;
            EXPECT_TRUE(p.info & UVC_BFH_EOF) << k;
            fid = p.info & UVC_BFH_FID;
            if (k) {
                EXPECT_EQ(p.pts - last_pts, 1600000u) << k;
            }
            last_pts = p.pts;
            mjpeg.insert(mjpeg.end(), p.data.begin(), p.data.end());
            pos = (pos + uint32_t(fr.size())) % ring_size;
            dly_tsk(33);
        }
        EXPECT_GT(biggest, UVC_XFER_MAX) << "some frames take more than one transfer";
        EXPECT_EQ(stats().sent, 90u);
        ASSERT_EQ(io.close(&handle), 0);
        rel_mpl_align_buf_heap(raw, 1);
    });
    run_ms(60000);
    const std::string out = dir / "f.mjpeg";
    {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char *>(mjpeg.data()), std::streamsize(mjpeg.size()));
    }
    const auto probe = testsupport::tool_output("ffprobe -v error -f mjpeg -count_frames -select_streams v:0 -show_entries "
                                                "stream=width,height,nb_read_frames -of csv=p=0 " + out);
    EXPECT_EQ(probe.second, "1280,720,90\n");
    const auto decode = testsupport::tool_output("ffmpeg -v error -f mjpeg -i " + out + " -f null - 2>&1");
    EXPECT_EQ(decode.first, 0);
    EXPECT_EQ(decode.second, "");
    size_t at = 0;
    for (size_t k = 0; k < frames.size(); k++) {
        const bytes one(mjpeg.begin() + long(at), mjpeg.begin() + long(std::min(mjpeg.size(), at + frames[k].size())));
        EXPECT_EQ(testsupport::judge_jpeg(one, "1280 x 720"), "") << k;
        at += frames[k].size();
    }
}

// The cable pulled while a frame is on its way: the write ends, the stream goes on, and after
// the next plug the host gets frames again.
TEST_F(UvcStream, CablePullInTheMiddleOfAFrame) {
    start([&] {
        init_once();
        up();
        usb_os_set_tx_fail_limit(1000);
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        const bytes big = noise(250000, 7);
        // The host takes the first transfer's packets, then the cable goes.
        host_result r;
        soc::udc_host_bulk_in(60000, keep(&r), 0x81);
        spawn(9, [] {
            dly_tsk(5);
            soc::udc_host_unplug();
        });
        write_video(big);
        EXPECT_GE(stats().fail_count, 1u);
        EXPECT_EQ(stats().stopped, 0);
        soc::udc_host_drop_queued();
        dly_tsk(50);
        configured();
        // The class started again from its defaults: the host commits before it streams.
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        host_result c;
        soc::udc_host_control(0x21, 0x01, 0x0200, 0x0001, 26, commit_bytes(1, 333333), keep(&c));
        ASSERT_TRUE(wait_for([&] { return c.status != 1; }));
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(uavc_param_video_enabled(), 1);
        const bytes next = noise(3000, 8);
        host_result again;
        soc::udc_host_bulk_in(host_read, keep(&again), 0x81);
        write_video(next);
        ASSERT_TRUE(wait_for([&] { return again.status != 1; }));
        EXPECT_EQ(again.status, 0);
        EXPECT_TRUE(parse(again.in).data == next);
        ASSERT_EQ(io.close(&handle), 0);
    });
    run_ms(20000);
}

// zq-uvc over the board's socket, as a PC grabs from the camera: its commit starts the stream,
// the muxer's frames reach it every 33 ms, and what it writes is an MJPEG file that ffprobe reads.
TEST_F(UvcStream, HostToolCommitsAndGrabsFrames) {
    testsupport::temp_dir dir("uvc_tool_");
    const auto made = testsupport::tool_output("ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v 8 -q:v 3 " +
                                               (dir / "in%03d.jpg") + " 2>&1");
    ASSERT_EQ(made.first, 0) << made.second;
    std::vector<bytes> frames;
    for (int i = 1; i <= 8; i++) {
        char n[16];
        std::snprintf(n, sizeof n, "in%03d.jpg", i);
        frames.push_back(read_file(dir / n));
    }
    const std::string sock = dir / "usb.sock", out = dir / "f.mjpeg";
    std::atomic<bool> tool_done{false};
    std::string said;
    int rc = -1;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        init_once();
        usb_desc_select_uvc_bulk();
        bring_up_by(uavc_class_init);
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        usb_os_set_tx_fail_limit(1000);
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            const auto r = testsupport::tool_output(std::string(ZQ_UVC_PATH) + " " + sock + " grab 20 " + out + " 3 333333");
            rc = r.first, said = r.second;
            tool_done = true;
        });
        // The muxer's side: once the host committed, a frame every 33 ms.
        ASSERT_TRUE(wait_for([] { return uavc_param_get_stream_mode() == UAVC_STREAM_UVC_BULK && uavc_param_video_enabled(); },
                             20000));
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        void *raw = nullptr, *a = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, 200000, 32, 1), 0);
        uint8_t *buf = static_cast<uint8_t *>(a);
        for (uint32_t k = 0; !tool_done.load() && k < 1000; k++) {
            const bytes &fr = frames[k % frames.size()];
            memcpy(buf, fr.data(), fr.size());
            frame_info(USB_FRAME_VIDEO, 3000ull * (k + 1), buf, uint32_t(fr.size()));
            io.write(&handle, uint32_t(fr.size()), buf);
            dly_tsk(33);
        }
        ASSERT_EQ(io.close(&handle), 0);
        rel_mpl_align_buf_heap(raw, 1);
        soc::udc_host_unplug();
        dly_tsk(50);
    });
    for (int ms = 0; ms < 40000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("grabbed 20 frames"), std::string::npos) << said;
    const auto probe = testsupport::tool_output("ffprobe -v error -f mjpeg -count_frames -select_streams v:0 -show_entries "
                                                "stream=width,height,nb_read_frames -of csv=p=0 " + out);
    EXPECT_EQ(probe.second, "1280,720,20\n");
    const auto decode = testsupport::tool_output("ffmpeg -v error -f mjpeg -i " + out + " -f null - 2>&1");
    EXPECT_EQ(decode.second, "");
    // FID alternates from frame to frame in what the tool printed.
    int last = -1, toggles = 0;
    for (size_t at = said.find(" fid "); at != std::string::npos; at = said.find(" fid ", at + 1)) {
        const int f = said[at + 5] - '0';
        if (last >= 0 && f != last) toggles++;
        last = f;
    }
    EXPECT_EQ(toggles, 19) << said;
}

// The committed interval sets the rate the host gets in a virtual second of a 30 frames a second
// encoder: 30, 15 (every second frame) and 10.
TEST_F(UvcStream, CommittedIntervalGivesTheFramesPerSecond) {
    start([&] {
        init_once();
        up();
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        const bytes frame = noise(20000, 11);
        struct rate_case {
            uint32_t interval, frames;
        };
        for (const rate_case &c : {rate_case{333333, 30}, rate_case{666666, 15}, rate_case{1000000, 10}}) {
            SCOPED_TRACE(c.interval);
            host_result commit;
            soc::udc_host_control(0x21, 0x01, 0x0200, 0x0001, 26, commit_bytes(3, c.interval), keep(&commit));
            ASSERT_TRUE(wait_for([&] { return commit.status != 1; }));
            ASSERT_EQ(commit.status, 0);
            ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
            std::vector<host_result> reads(31);
            size_t queued = 0;
            const uint32_t t0 = now_ms();
            for (int k = 0; k < 30; k++) {
                if (queued == 0 || reads[queued - 1].status != 1) {
                    soc::udc_host_bulk_in(host_read, keep(&reads[queued]), 0x81);
                    queued++;
                }
                write_video(frame, 3000ull * uint64_t(k + 1));
                dly_tsk(33);
            }
            EXPECT_LE(now_ms() - t0, 1000u + 40u);
            size_t got = 0;
            for (size_t i = 0; i < queued; i++) got += reads[i].status == 0;
            EXPECT_EQ(got, c.frames);
            ASSERT_EQ(io.close(&handle), 0);
            soc::udc_host_drop_queued();
            if (reads[queued - 1].status == 1) {
                // The last read waits for a frame that does not come: end it with a short one.
                ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
                uavc_param_set_frame_rate(0);
                write_video(noise(100, 1));
                ASSERT_TRUE(wait_for([&] { return reads[queued - 1].status != 1; }));
                ASSERT_EQ(io.close(&handle), 0);
            }
        }
    });
    run_ms(30000);
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// zq-uvc as a user at a PC reads the isochronous webcam: its descriptors, a probe and commit in
// a PC driver's order, and controls of the processing and extension units, a refusal with the
// camera's reason. Then the native bulk webcam's defaults narrow the hue and leave one frame.
TEST_F(UvcStream, HostToolReadsDescriptorsProbesAndPlaysControls) {
    testsupport::temp_dir dir("uvc_ctrl_tool_");
    const std::string sock = dir / "usb.sock", tool = std::string(ZQ_UVC_PATH) + " " + sock;
    std::atomic<bool> tool_done{false};
    std::vector<std::pair<int, std::string>> said;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        init_once();
        ver_fill();   // the start-up fills the version registry
        usb_desc_select_uvc_iso();
        bring_up_by(uavc_class_init);
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        uvc_xu_start();
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            for (const char *args : {" desc", " probe 1 3 333333", " ctrl 5 2 set 256", " ctrl 5 2 get", " ctrl 5 2 set 257",
                                     " ctrl 10 3 get", " ctrl 5 30 get"})
                said.push_back(testsupport::tool_output(tool + args + " 2>&1"));
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 30000));
        soc::udc_host_unplug();
        dly_tsk(50);
    });
    for (int ms = 0; ms < 40000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    ASSERT_EQ(said.size(), 7u);
    const std::string &desc = said[0].second;
    EXPECT_EQ(said[0].first, 0) << desc;
    EXPECT_NE(desc.find("configuration wTotalLength 316"), std::string::npos) << desc;
    EXPECT_NE(desc.find("video control header, bcdUVC 1.00, wTotalLength 78"), std::string::npos) << desc;
    EXPECT_NE(desc.find("video streaming input header, wTotalLength 175"), std::string::npos) << desc;
    EXPECT_NE(desc.find("frame 3, 1280 x 720"), std::string::npos) << desc;
    EXPECT_EQ(desc.find("does not fit"), std::string::npos) << desc;
    EXPECT_EQ(said[1].first, 0) << said[1].second;
    EXPECT_NE(said[1].second.find("committed: bmHint"), std::string::npos) << said[1].second;
    EXPECT_NE(said[1].second.find("format 1 frame 3 interval 333333"), std::string::npos) << said[1].second;
    uint16_t w = 0, h = 0;
    uavc_param_get_mjpeg_size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(said[2], (std::pair<int, std::string>{0, "set 256\n"}));
    EXPECT_EQ(said[3], (std::pair<int, std::string>{0, "256\n"}));
    EXPECT_NE(said[4].first, 0);
    EXPECT_EQ(said[4].second, "zq-uvc: SET_CUR refused (error 4: out of range)\n");
    // The firmware-version control: 36 bytes, the USB module's version text.
    EXPECT_EQ(said[5].first, 0) << said[5].second;
    std::string version = "media engine 2012-12-13 20121213";
    version.resize(36, '\0');
    std::string hex;
    for (char ch : version) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", unsigned(uint8_t(ch)));
        hex += two;
    }
    EXPECT_EQ(said[5].second, hex + "\n");
    EXPECT_NE(said[6].first, 0);
    EXPECT_NE(said[6].second.find("error 6: invalid control"), std::string::npos) << said[6].second;
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// A value sox's stat prints ("Rough   frequency:      1000"), NaN when absent.
double sox_stat(const std::string &said, const std::string &name) {
    const size_t at = said.find(name);
    if (at == std::string::npos) return std::nan("");
    const size_t colon = said.find(':', at);
    return colon == std::string::npos ? std::nan("") : std::atof(said.c_str() + colon + 1);
}

// The UAC microphone as a PC hears it: zq-uvc selects the audio streaming interface's alternate
// setting (the camera's start of encoding) and reads its isochronous endpoint for two seconds
// while the muxer's side writes 48 kHz mono 16-bit frames of a 1 kHz tone at -20 dBFS, 1024
// samples every 21.3 ms. What the host wrote is the tone byte for byte from its first frame (no
// gap, nothing else in between), and sox measures its frequency and level.
TEST_F(UvcStream, UacMicrophoneReachesTheHostAsTheTonePcm) {
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "sox is not installed";
    testsupport::temp_dir dir("uac_mic_");
    const std::string tone_path = dir / "tone.raw", out = dir / "in.raw", sock = dir / "usb.sock";
    const auto made = testsupport::tool_output("sox -n -r 48000 -e signed -b 16 -c 1 -t raw " + tone_path +
                                               " synth 4 sine 1000 gain -20 2>&1");
    ASSERT_EQ(made.first, 0) << made.second;
    const bytes tone = read_file(tone_path);
    constexpr uint32_t frame_bytes = 2048, samples = 1024, rate = 48000;
    ASSERT_GE(tone.size(), 150u * frame_bytes);
    std::atomic<bool> tool_done{false};
    std::string said;
    int rc = -1;
    uint32_t written = 0;
    std::vector<uint32_t> raised;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        init_once();
        usb_desc_select_uac();
        bring_up_by(uavc_class_init, [] { udc_set_class_mode(UDC_MODE_ISO); });
        ASSERT_EQ(usb_event_register(listener), 0);
        usb_os_set_tx_fail_limit(6);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            const auto r = testsupport::tool_output(std::string(ZQ_UVC_PATH) + " " + sock + " listen 2000 " + out);
            rc = r.first, said = r.second;
            tool_done = true;
        });
        // The host's alternate setting: the UAC stream mode with the audio on.
        ASSERT_TRUE(wait_for([] { return uavc_param_get_stream_mode() == UAVC_STREAM_UAC && uavc_param_audio_enabled(); },
                             20000));
        ASSERT_EQ(io.open(&handle, "usb", "wb"), 0);
        void *raw = nullptr, *a = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, frame_bytes, 32, 1), 0);
        uint8_t *buf = static_cast<uint8_t *>(a);
        const uint32_t t0 = now_ms();
        // Frames at the microphone's pace until the host selects alternate setting 0.
        for (uint32_t k = 0; uavc_param_get_stream_mode() == UAVC_STREAM_UAC && (k + 1) * frame_bytes <= tone.size(); k++) {
            const uint32_t due = t0 + uint32_t(uint64_t(k) * samples * 1000 / rate);
            const uint32_t now = now_ms();
            if (due > now) dly_tsk(due - now);
            memcpy(buf, tone.data() + k * frame_bytes, frame_bytes);
            frame_info(USB_FRAME_AUDIO, uint64_t(k) * 1920, buf, frame_bytes);
            ASSERT_EQ(io.write(&handle, frame_bytes, buf), int(frame_bytes));
            written += frame_bytes;
        }
        ASSERT_EQ(io.close(&handle), 0);
        rel_mpl_align_buf_heap(raw, 1);
        raised = heard_events();
        soc::udc_host_unplug();
        dly_tsk(50);
    });
    for (int ms = 0; ms < 40000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    ASSERT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("endpoint 0x83 of 512 bytes, interface 1 alternate 1"), std::string::npos) << said;
    // Start and stop of the encoding, as the alternate settings raised them.
    EXPECT_NE(std::find(raised.begin(), raised.end(), UAVC_EV_START_ENCODE), raised.end());
    EXPECT_NE(std::find(raised.begin(), raised.end(), UAVC_EV_STOP_ENCODE), raised.end());
    const bytes heard = read_file(out);
    // About two seconds of the tone (the first frame comes once the host has selected the
    // setting), every byte the one written at its place. The host's read may open after the first
    // packets went out (wall-clock pacing): what it heard is one gapless run of the tone from
    // wherever its read began.
    EXPECT_GE(heard.size(), 3u * rate);
    EXPECT_LE(heard.size(), written);
    ASSERT_LE(heard.size(), tone.size());
    size_t at = tone.size();
    const size_t head = std::min<size_t>(heard.size(), 256);
    for (size_t k = 0; k + heard.size() <= tone.size(); k += 2)
        if (std::equal(heard.begin(), heard.begin() + head, tone.begin() + k)) {
            at = k;
            break;
        }
    ASSERT_LT(at, tone.size()) << "the host's first samples are not the tone's";
    size_t first_bad = heard.size();
    for (size_t i = 0; i < heard.size(); i++)
        if (heard[i] != tone[at + i]) {
            first_bad = i;
            break;
        }
    EXPECT_EQ(first_bad, heard.size()) << "the host's samples leave the tone at byte " << first_bad;
    const auto stat = testsupport::tool_output("sox -t raw -r 48000 -e signed -b 16 -c 1 " + out + " -n stat 2>&1");
    ASSERT_EQ(stat.first, 0) << stat.second;
    EXPECT_NEAR(sox_stat(stat.second, "Rough   frequency"), 1000.0, 10.0) << stat.second;
    // A sine of peak 0.1 (-20 dBFS): RMS 0.0707.
    EXPECT_NEAR(sox_stat(stat.second, "RMS     amplitude"), 0.0707, 0.002) << stat.second;
    EXPECT_NEAR(sox_stat(stat.second, "Maximum amplitude"), 0.1, 0.002) << stat.second;
}

}  // namespace
}  // namespace usbtest
