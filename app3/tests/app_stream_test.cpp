// The stream registry (ids by stream type, the media-type and extension helpers) and the DSP
// buffer slots, against a recorder that keeps one reservation per pipe the way the recorder's
// DSP memory does: it grows downwards from a fixed top, so a reservation of n bytes starts at
// top - n.
#include <mw/stream.h>

#include "app_fixture.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "recorder/usb_stream.h"

using namespace apptest;

namespace {

constexpr UW TOP = 0xc8300000u;
constexpr UW KB = 1024u;
constexpr UW REC_DSP_MEM_RESERVE = 0xba0010ebu, REC_DSP_MEM_GET = 0xba0010ecu;

// The recorder's DSP memory reservation: what the slot allocator asks for and reads back.
struct dsp_mem_recorder {
    UW size = 0, unit = 0;
    std::vector<testsupport::mw_call> reserves;   // {cmd, pipe, size}
    bool refuse = false;
    static dsp_mem_recorder &get()
    {
        static dsp_mem_recorder r;
        return r;
    }
    static UW bytes(UW n, UW unit) { return unit == 1 ? n * KB : unit == 2 ? n : n * KB * KB; }
    static int command(UW cmd, UW pipe, UW arg)
    {
        dsp_mem_recorder &r = get();
        auto *rec = reinterpret_cast<app_dsp_mem_slot *>(static_cast<uintptr_t>(arg));
        if (cmd == REC_DSP_MEM_RESERVE) {
            r.reserves.push_back({cmd, pipe, rec->size});
            if (r.refuse) return -1;
            r.size = rec->size;
            r.unit = rec->unit;
            return 0;
        }
        if (cmd == REC_DSP_MEM_GET) {
            *rec = app_dsp_mem_slot{};
            rec->size = r.size;
            rec->unit = static_cast<UB>(r.unit);
            rec->addr = r.size ? TOP - bytes(r.size, r.unit) : 0;
            return 0;
        }
        return 0;
    }
    static int zero() { return 0; }
    static int three(UW, UW, UW) { return 0; }
    static int status(UW) { return 0; }
    void install()
    {
        *this = dsp_mem_recorder{};
        static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three, .get = three,
                                             .command = command, .status = status};
        int idx = -1;
        mw_role_register(MW_ROLE_RECORDER, &ops, &idx);
    }
};

app_dsp_mem_slot request(UW size, UB unit)
{
    app_dsp_mem_slot r{};
    r.size = size;
    r.unit = unit;
    return r;
}

// A request of n KiB from pipe 1; the slot's address (0 on failure) and the result in *res.
UW take(UW n_kb, int *res = nullptr, UW pipe = 1)
{
    app_dsp_mem_slot r = request(n_kb, APP_DSP_MEM_UNIT_KB);
    const int x = app_dsp_mem_util_get(pipe, &r);
    if (res) *res = x;
    return x > 0 ? r.addr : 0;
}

class AppStream : public App {
protected:
    void slots(std::function<void()> body)
    {
        run([body] {
            dsp_mem_recorder::get().install();
            app_pipe_reset();
            app_dsp_mem_util_reset();
            app_dsp_mem_util_set_unit(APP_DSP_MEM_UNIT_KB);
            body();
        });
    }
};

}  // namespace

TEST_F(AppStream, BackEndsRegisteredByType)
{
    run([&] {
        ASSERT_EQ(app_stream_init(), 0);
        std::vector<int> ids;
        for (UW t : {APP_STREAM_FILE, APP_STREAM_MEMORY, APP_STREAM_ASYNC, APP_STREAM_CUSTOM, APP_STREAM_USB_PCCAM,
                     APP_STREAM_USB_JPEG, APP_STREAM_NULL}) {
            const int id = app_stream_get_id(t);
            EXPECT_GE(id, 0) << "type " << t;
            for (int other : ids) EXPECT_NE(id, other) << "type " << t;
            ids.push_back(id);
        }
        // The id names the back-end of its type.
        const stream_io_ops *ops = nullptr;
        ASSERT_EQ(app_stream_create(APP_STREAM_FILE, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), 0);
        EXPECT_EQ(ops, &str_fio_ops);
        ASSERT_EQ(app_stream_create(APP_STREAM_NULL, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), 0);
        EXPECT_EQ(ops, &str_null_ops);
        EXPECT_EQ(app_stream_delete(static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), 0);
        EXPECT_EQ(ops, nullptr);
        EXPECT_EQ(app_stream_flush(APP_STREAM_ASYNC), 0);
        ASSERT_EQ(app_stream_create(APP_STREAM_USB_PCCAM, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), 0);
        EXPECT_EQ(ops, &usb_pccam_str_ops);
        ASSERT_EQ(app_stream_create(APP_STREAM_USB_JPEG, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), 0);
        EXPECT_EQ(ops, &app_usb_jpeg_stream_ops);
        // Types 5 to 10 are never registered.
        for (UW t : {5u, 7u, 10u}) {
            EXPECT_EQ(app_stream_get_id(t), -1) << t;
            EXPECT_TRUE(logged_has("[RiviZoz - Stream] Stream " + std::to_string(t) +
                                   " was not registered successfully! Please check menuconfig"));
        }
        EXPECT_EQ(app_stream_create(7, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))), -1);
        EXPECT_EQ(app_stream_get_id(13), -1);
        EXPECT_TRUE(logged_has("No such stream!"));
    });
}

TEST_F(AppStream, MediaTypesAndExtensions)
{
    run([&] {
        const struct {
            UW mtype;
            int result, rtype;
        } cases[] = {{0x8000, 0, 2}, {0xc000, 0, 2}, {0x4000, 0, 0}, {0x6000, 0, 0}, {0x2000, 0, 1},
                     {0x1000, 0, -1}, {0x0fff, -1, 99}, {0, -1, 99}};
        for (const auto &c : cases) {
            INT out = 99;
            EXPECT_EQ(app_stream_mtype_to_rtype(c.mtype, &out), c.result) << std::hex << c.mtype;
            EXPECT_EQ(out, c.rtype) << std::hex << c.mtype;
        }
        EXPECT_TRUE(logged_has("Got error at app_stream_mtype_to_rtype["));
        EXPECT_STREQ(app_stream_get_extension("D:\\DCIM\\100MEDIA\\A.B.MP4"), "MP4");
        EXPECT_STREQ(app_stream_get_extension("X."), "");
        EXPECT_EQ(app_stream_get_extension("D:\\DCIM\\NODOT"), nullptr);
        EXPECT_EQ(app_stream_get_extension(""), nullptr);
        EXPECT_TRUE(logged_has("Got error at app_stream_get_extension["));
    });
}

TEST_F(AppStream, SlotRequestsCountInTheAllocatorsUnitAndGrowTheReservation)
{
    slots([&] {
        auto &rec = dsp_mem_recorder::get();
        app_dsp_mem_slot r = request(3000, APP_DSP_MEM_UNIT_BYTE);
        ASSERT_EQ(app_dsp_mem_util_get(1, &r), APP_DSP_MEM_NEW);
        EXPECT_EQ(r.size, 3u);   // 3000 bytes are 3 KiB, rounded up
        EXPECT_EQ(r.addr, TOP - 3 * KB);
        ASSERT_EQ(rec.reserves.size(), 1u);
        EXPECT_EQ(rec.reserves[0], (testsupport::mw_call{REC_DSP_MEM_RESERVE, 1, 3}));
        // The next piece: the reservation grows by it, the piece at its new start.
        EXPECT_EQ(take(2), TOP - 5 * KB);
        EXPECT_EQ(rec.reserves.back().p2, 5u);
        EXPECT_EQ(app_dsp_mem_util.total_size, 5u);
        EXPECT_EQ(app_dsp_mem_util.start_addr, TOP - 5 * KB);
        EXPECT_EQ(app_dsp_mem_util.reg_num, 2u);
        EXPECT_EQ(app_dsp_mem_util.used_num, 2u);
        app_dsp_mem_slot none = request(0, APP_DSP_MEM_UNIT_KB);
        EXPECT_EQ(app_dsp_mem_util_get(1, &none), 0);
        EXPECT_EQ(app_dsp_mem_util_to_bytes(3), 3 * KB);
        EXPECT_EQ(app_dsp_mem_util_from_bytes(3 * KB + 1), 4u);
        // A refused reservation leaves the table as it was.
        rec.refuse = true;
        int res = 0;
        EXPECT_EQ(take(1, &res), 0u);
        EXPECT_LT(res, 0);
        EXPECT_EQ(app_dsp_mem_util.reg_num, 2u);
        EXPECT_EQ(app_dsp_mem_util.total_size, 5u);
        EXPECT_TRUE(logged_has("[RiviZoz - Dsp_mem_util] <app_dsp_mem_util_get> Get memory fail."));
    });
}

TEST_F(AppStream, AFreeSlotIsLentWholeOrSplit)
{
    slots([&] {
        auto &rec = dsp_mem_recorder::get();
        const UW a = take(4), b = take(8), c = take(2);
        ASSERT_EQ(b, TOP - 12 * KB);
        ASSERT_EQ(c, TOP - 14 * KB);
        EXPECT_EQ(app_dsp_mem_util_release(b), 0);   // not at the start: the reservation stays
        const size_t reserves = rec.reserves.size();
        int res = 0;
        // 3 KiB from the free 8 KiB: its top end, the rest stays free at its address.
        EXPECT_EQ(take(3, &res), TOP - 7 * KB);
        EXPECT_EQ(res, APP_DSP_MEM_LENT);
        // 5 KiB: exactly the rest.
        EXPECT_EQ(take(5, &res), TOP - 12 * KB);
        EXPECT_EQ(res, APP_DSP_MEM_LENT);
        EXPECT_EQ(rec.reserves.size(), reserves);   // nothing asked of the recorder
        EXPECT_EQ(app_dsp_mem_util.reg_num, 4u);
        EXPECT_EQ(app_dsp_mem_util.used_num, 4u);
        (void)a;
    });
}

TEST_F(AppStream, AdjacentReleasesMergeInEitherOrder)
{
    for (bool lower_first : {true, false}) {
        slots([&] {
            take(4);
            const UW b = take(4), c = take(4);
            take(4);
            ASSERT_EQ(c, TOP - 12 * KB);
            EXPECT_EQ(app_dsp_mem_util_release(lower_first ? c : b), 0);
            EXPECT_EQ(app_dsp_mem_util_release(lower_first ? b : c), 0);
            EXPECT_EQ(app_dsp_mem_util.reg_num, 3u) << lower_first;
            EXPECT_EQ(app_dsp_mem_util.used_num, 2u);
            int free_slots = 0;
            for (const app_dsp_mem_slot &s : app_dsp_mem_util.slot) {
                if (!s.registered || s.used) continue;
                free_slots++;
                EXPECT_EQ(s.addr, c);
                EXPECT_EQ(s.size, 8u);
            }
            EXPECT_EQ(free_slots, 1);
            // The merged slot serves a request of its whole size.
            int res = 0;
            EXPECT_EQ(take(8, &res), c);
            EXPECT_EQ(res, APP_DSP_MEM_LENT);
        });
    }
}

TEST_F(AppStream, ReleasesShrinkAndFinallyFreeTheReservation)
{
    slots([&] {
        auto &rec = dsp_mem_recorder::get();
        app_pipe_handles[APP_PH_CURRENT] = 1;
        const UW a = take(4), b = take(2);
        // The piece at the start goes back: the reservation shrinks by it.
        EXPECT_EQ(app_dsp_mem_util_release(b), 1);
        EXPECT_EQ(rec.reserves.back(), (testsupport::mw_call{REC_DSP_MEM_RESERVE, 1, 4}));
        EXPECT_EQ(app_dsp_mem_util.start_addr, a);
        EXPECT_EQ(app_dsp_mem_util.total_size, 4u);
        EXPECT_EQ(app_dsp_mem_util.reg_num, 1u);
        // The last one: nothing reserved, the table forgotten.
        EXPECT_EQ(app_dsp_mem_util_release(a), 1);
        EXPECT_EQ(rec.reserves.back(), (testsupport::mw_call{REC_DSP_MEM_RESERVE, 1, 0}));
        EXPECT_EQ(app_dsp_mem_util.reg_num, 0u);
        EXPECT_EQ(app_dsp_mem_util.total_size, 0u);
        // Wrong releases change nothing.
        EXPECT_EQ(app_dsp_mem_util_release(0x12345678u), 0);
        EXPECT_TRUE(logged_has("[RiviZoz - Dsp_mem_util] <app_dsp_mem_util_release> This address 0x12345678 is wrong."));
        const UW c = take(1);
        EXPECT_EQ(app_dsp_mem_util_release(c), 1);
        EXPECT_EQ(app_dsp_mem_util_release(c), 0);   // already given back
        char line[96];
        snprintf(line, sizeof line, "<app_dsp_mem_util_release> This address 0x%x is wrong.", static_cast<unsigned>(c));
        EXPECT_TRUE(logged_has(line));
    });
}

TEST_F(AppStream, AnotherPipeForgetsTheSlotsAndTheTwentyFirstIsRefused)
{
    slots([&] {
        auto &rec = dsp_mem_recorder::get();
        take(4, nullptr, 1);
        take(4, nullptr, 1);
        ASSERT_EQ(app_dsp_mem_util.reg_num, 2u);
        // Pipe 2's first request: pipe 1's slots are dropped, its reservation starts afresh.
        EXPECT_EQ(take(1, nullptr, 2), TOP - KB);   // the model keeps one reservation, now 1 KiB
        EXPECT_EQ(rec.reserves.back(), (testsupport::mw_call{REC_DSP_MEM_RESERVE, 2, 1}));
        EXPECT_EQ(app_dsp_mem_util.reg_num, 1u);
        EXPECT_EQ(app_dsp_mem_util.act_pipe, 2u);
        EXPECT_TRUE(logged_has("[RiviZoz - Dsp_mem_util] <app_dsp_mem_util_get> The dsp memory size does not match app_dsp_mem_util_get"));
        for (int i = 1; i < APP_DSP_MEM_SLOTS; i++) EXPECT_NE(take(1, nullptr, 2), 0u) << i;
        int res = 0;
        EXPECT_EQ(take(1, &res, 2), 0u);
        EXPECT_EQ(res, -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Dsp_mem_util] <app_dsp_mem_util_get> All slot used!"));
        EXPECT_EQ(app_dsp_mem_util.reg_num, static_cast<UH>(APP_DSP_MEM_SLOTS));
        app_dsp_mem_util_get_buf_status();
        EXPECT_TRUE(logged_has("[RiviZoz - Dsp_mem_util] <app_dsp_mem_util_get_buf_status> reg_num = 20"));
        EXPECT_TRUE(logged_has("index=19, registered = 1, used = 1, size = 0x1, addr = 0x"));
    });
}
