// The external data track service over real IAV objects: the command table, the track limit,
// timer-paced encoding with its 90 kHz stamps and end mark, the audio-paced stage, and the decode
// direction delivering frames by their stamps (an oversized frame is dropped once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "recorder/ext_track.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_ucode.h"

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct frame {
    UW num, pts, size;
    std::string data;
};

// The descriptors (and bytes) held by an object, oldest first.
std::vector<frame> held(UW id)
{
    std::vector<frame> v;
    const int n = check_avail_desc_info(id);
    const UW base = iavobj_get_bitsbuffer_base(id), len = iavobj_get_bitsbuffer_limit(id) - base + 1;
    for (int k = 1; k <= n; k++) {
        bits_info_t d{};
        if (iavobj_peek_frame_desc(id, UW(k), &d) == -1) break;
        frame f{d.frame_num, d.pts, d.pic_size, {}};
        if (d.pic_size != EXT_SIZE_END)
            for (UW i = 0; i < d.pic_size; i++)
                f.data.push_back(char(*reinterpret_cast<UB *>(uintptr_t(base + ((d.start_addr | DSP_ARM_ALIAS) - base + i) % len))));
        v.push_back(f);
    }
    return v;
}

class ExtTrack : public coretest::Core {
protected:
    static UW object()
    {
        const int id = iavobj_create(16 << 10, 64 * BITS_INFO_SIZE);
        EXPECT_GT(id, 0);
        return UW(id);
    }
    static void up()
    {
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(iav_init(), 0);
        ext_reset();
        ASSERT_EQ(ext_init(), 0);
        ASSERT_EQ(ext_register(), 0);
    }
};

// The command table: the period floor, the fifth track, the direction in encode mode, the codes
// outside the table.
TEST_F(ExtTrack, CommandsAndTheTrackLimit)
{
    start([] {
        up();
        EXPECT_EQ(ext_init(), -1);
        EXPECT_TRUE(logtext::printed("EXT ext_init: Already initialized", 4));
        for (int i = 0; i < 4; i++) EXPECT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_TIMER, 0), i);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_TIMER, 0), -1);
        EXPECT_TRUE(logtext::printed("ext_task_create(): create task fail due to max task number.", 4));
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_DELETE, 0, 3), 0);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_CREATE, 9, 0), -1);
        EXPECT_TRUE(logtext::printed("ext_task_create: unknow type 9", 4));
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_AUDIO, 0), 3);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 1), 0);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_SET_DECODE_DIRECTION, 0, 1), -1);
        EXPECT_TRUE(logtext::printed("MW_EXT_SET_DECODE_DIRECTION: Why set up direction in encode mode?", 4));
        for (UW code : {0xc6001005u, 0xc6001017u, 0xc600101au}) EXPECT_EQ(VQP_ext_cmd(code, 0, 0), -1) << std::hex << code;
        UW size = 0;
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_GET_BUF_SIZE, u(&size), 2), 0);
        EXPECT_EQ(size, EXT_BUF_DEFAULT);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_SET_BUF_SIZE, 1024, 2), 0);
        EXPECT_EQ(VQP_ext_cmd(MW_EXT_GET_BUF_SIZE, u(&size), 2), 0);
        EXPECT_EQ(size, 1024u);
    });
    run_ms(1000);
}

// Timer-paced encoding at a period asked as 10 ms: a frame every 15 ms, stamped with the elapsed
// milliseconds x 90, the built-in source's text, and an end mark after the stop.
TEST_F(ExtTrack, TimerPacedFramesAndTheEndMark)
{
    start([] {
        up();
        const UW obj = object();
        const int t = VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_TIMER, 0);
        ASSERT_EQ(t, 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, obj, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_PERIOD, 10, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        dly_tsk(155);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_STOP, 0, 0), 0);
        dly_tsk(40);
        const std::vector<frame> f = held(obj);
        ASSERT_GE(f.size(), 10u);
        for (size_t i = 0; i + 1 < f.size(); i++) {
            EXPECT_EQ(f[i].num, i + 1);
            // elapsed milliseconds x 90; the task wakes in 2 ms steps once the 15 ms passed
            EXPECT_EQ(f[i].pts % 90, 0u) << i;
            EXPECT_GE(f[i].pts / 90, (i + 1) * 15) << i;
            EXPECT_LE(f[i].pts / 90, (i + 1) * 15 + 2) << i;
            EXPECT_EQ(f[i].size, 20u);
            EXPECT_EQ(f[i].data.substr(1, 13), ":I am Dummy >") << i;
            EXPECT_EQ(f[i].data[0], char('0' + (i + 1) % 10)) << i;
        }
        EXPECT_EQ(f.back().size, EXT_SIZE_END);
        // The ring's write pointer moved by whole 32-byte units.
        iav_obj o{};
        ASSERT_EQ(iavobj_get(obj, &o), 0);
        EXPECT_EQ((o.bits_wp + 1 - o.bits_base) % 32, 0u);
        EXPECT_EQ(o.bits_wp + 1 - o.bits_base, 32u * (f.size() - 1));
    });
    run_ms(1000);
}

// A one-second track stopped (pause) or ended (stop) a quarter into its period: the end mark is
// written at once, not at the period's end, and a new start is paced from its own time again.
class ExtTrackStop : public ExtTrack, public ::testing::WithParamInterface<UW> {};

TEST_P(ExtTrackStop, EndsThePeriodsWaitAtOnce)
{
    const UW stop = GetParam();
    start([stop] {
        up();
        const UW obj = object();
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_TIMER, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, obj, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_PERIOD, 1000, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        dly_tsk(2250);
        ASSERT_EQ(VQP_ext_cmd(stop, 0, 0), 0);
        dly_tsk(1);
        std::vector<frame> f = held(obj);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0].pts, 1000u * 90);
        EXPECT_EQ(f[1].pts, 2000u * 90);
        EXPECT_EQ(f[2].size, EXT_SIZE_END);
        // Nothing more while stopped.
        dly_tsk(1500);
        EXPECT_EQ(held(obj).size(), 3u);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        dly_tsk(1100);
        f = held(obj);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(f[3].pts, 1000u * 90);
        EXPECT_EQ(f[3].num, 1u);
    });
    run_ms(6000);
}

INSTANTIATE_TEST_SUITE_P(PauseAndStop, ExtTrackStop, ::testing::Values(MW_EXT_STOP, MW_EXT_END));

// Audio-paced: each audio frame's callback stages the application's data, sent one byte a frame
// with consecutive numbers; data that does not fit the bounded stage is dropped with a log.
int gps_calls = 0;
int gps_source(ext_frame_rec *r)
{
    static std::string big(400, 'x'), small = "$GP";
    const std::string &s = gps_calls++ == 1 ? big : small;
    r->data = reinterpret_cast<UB *>(const_cast<char *>(s.data()));
    r->size = UW(s.size());
    return 0;
}

TEST_F(ExtTrack, AudioPacedStageIsBounded)
{
    start([] {
        up();
        const UW obj = object();
        gps_calls = 0;
        const int t = VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_AUDIO, 0);
        ASSERT_EQ(t, 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, obj, 0), 0);
        const UW rate[3] = {1024, 48, 0};   // an interval of 21 ms
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_RATE, u(rate), 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_EXT_ENC_CALLBACK, u(reinterpret_cast<void *>(gps_source)), 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        for (UW i = 0; i < 3; i++) {
            EXPECT_EQ(ext_audio_frame(0, 0x100 + i), 0);
            dly_tsk(21);
        }
        const std::vector<frame> f = held(obj);
        ASSERT_EQ(f.size(), 6u);   // "$GP" twice; the 400 bytes dropped
        std::string all;
        for (size_t i = 0; i < f.size(); i++) {
            EXPECT_EQ(f[i].num, i + 1);
            EXPECT_EQ(f[i].pts, 0u);
            all += f[i].data;
        }
        EXPECT_EQ(all, "$GP$GP");
        EXPECT_TRUE(logtext::printed("EXT track 0: 400 bytes do not fit the stage, dropped", 64));
    });
    run_ms(1000);
}

// The decode direction: frames whose stamp the decoder passed are dropped, the first later one is
// delivered, one a tick; a frame larger than the buffer is reported once and dropped, and the track goes on.
UW clock_now = 0;
std::vector<std::string> delivered;
int on_frame(UW size, UB *data)
{
    delivered.emplace_back(reinterpret_cast<char *>(data), size);
    return 0;
}
// A frame as the demuxer puts it into the object.
void put(UW obj, UW pts, const std::string &data)
{
    const int slot = iavobj_get_desc_buffer_wp(obj);
    ASSERT_NE(slot, -1);
    const UW base = iavobj_get_bitsbuffer_base(obj), limit = iavobj_get_bitsbuffer_limit(obj);
    const UW start = iav_ring_next(iavobj_get_bitsbuffer_wp(obj), base, limit);
    UB *d = reinterpret_cast<UB *>(uintptr_t(UW(slot)));
    dsp_wr32(d + BI_FRAME_NUM, 1);
    dsp_wr32(d + BI_PTS, pts);
    dsp_wr32(d + BI_START_ADDR, start);
    dsp_wr32(d + BI_TYPE_SIZE, UW(data.size()) << 8);
    for (size_t i = 0; i < data.size(); i++)
        *reinterpret_cast<UB *>(uintptr_t(base + (start - base + UW(i)) % (limit - base + 1))) = UB(data[i]);
    ASSERT_EQ(iavobj_update_bits_buffer_wp(obj, (UW(data.size()) + 31) & ~31u), 0);
    ASSERT_EQ(iavobj_update_desc_buffer_wp(obj), 0);
}

TEST_F(ExtTrack, DecodeDeliversByStampAndDropsAnOversizedFrame)
{
    start([] {
        up();
        const int id = iavobj_create(16 << 10, 64 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        const UW obj = UW(id);
        delivered.clear();
        clock_now = 0;
        ext_set_decode_clock([] { return clock_now; });
        const int t = VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_TIMER, 0);
        ASSERT_EQ(t, 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, obj, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_LEAVE_ENCODE, 0, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_PERIOD, 20, 0), 0);
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_DEC_CALLBACK, u(reinterpret_cast<void *>(on_frame)), 0), 0);
        put(obj, 900, "old");
        put(obj, 9000, std::string(600, 'b'));
        put(obj, 18000, "next");
        put(obj, 27000, "last");
        clock_now = 4500;
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
        dly_tsk(100);
        int said = 0;
        for (const std::string &l : logtext::last(200)) said += l == "ext frame size 600 exceeds buffer size 512!!!";
        EXPECT_EQ(said, 1);
        // "old" was passed by the decoder, the 600 bytes dropped; one frame a tick after them.
        ASSERT_EQ(delivered.size(), 2u);
        EXPECT_EQ(delivered[0], "next");
        EXPECT_EQ(delivered[1], "last");
        UW last[2] = {};
        ASSERT_EQ(VQP_ext_cmd(MW_EXT_GET_LAST, u(last), 0), 0);
        EXPECT_EQ(last[0], 4u);
        ext_set_decode_clock(nullptr);
    });
    run_ms(1000);
}

}  // namespace
