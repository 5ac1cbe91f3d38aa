// The card manager: events reach every registered handler through its task (a burst overwrites
// the oldest), the call layer refuses free slots and absent operations, and the error log keeps
// the last 5 entries with texts cut to 31 characters; the drivers' requests wait for the card
// task.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "fatkit/kit.h"
#include <prfile2.h>
#include "storage/scardmgr.h"
#include "testsupport/temp_dir.h"

namespace {

// The recorders are at file scope because the manager takes plain function pointers, which carry
// no context. A test body runs as a task inside start() and run_ms() advances virtual time, so the
// vectors are checked only after run_ms() returns.
std::vector<std::pair<int, int>> seen_a, seen_b;
void handler_a(int slot, int event) { seen_a.push_back({slot, event}); }
void handler_b(int slot, int event) { seen_b.push_back({slot, event}); }

int status_calls;
// Counting the calls lets a test prove that a refused request never reached the driver.
int fake_status(scardmgr_status *s) { status_calls++; s->present = 1; s->fs_type = 11; return 0; }
int fake_suspend(UW) { return 0; }
INT fake_type;
UB fake_present;
// Reports whatever the test last put in fake_present and fake_type, so one registered driver can
// play several media in turn.
int typed_status(scardmgr_status *s) { s->present = fake_present; s->fs_type = fake_type; return 0; }

class Scardmgr : public coretest::Core {
protected:
    void SetUp() override {
        coretest::Core::SetUp();
        seen_a.clear();
        seen_b.clear();
        status_calls = 0;
    }
};

TEST_F(Scardmgr, EventsReachEveryHandlerAndABurstKeepsTheNewest) {
    static scardmgr_drv drv;
    // The driver is static, so a second run in the same process would start with the old contents,
    // including logged errors, if it were not cleared here.
    drv = scardmgr_drv{};
    drv.status = fake_status;
    drv.suspend = fake_suspend;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_handler(handler_a), 0);
        ASSERT_EQ(scardmgr_register_handler(handler_b), 0);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(scardmgr_send_event(3, 1), 0);
        // Gives the manager's task time to deliver the event to both handlers. Without the delay,
        // handler_b could be gone before its only expected event.
        dly_tsk(10);
        ASSERT_EQ(scardmgr_unregister_handler(handler_b), 0);
        // 12 words while the task cannot run: the waiting task takes the first (the suspend's
        // event 3), the queue holds 10 and the 12th overwrites the oldest
        EXPECT_EQ(scardmgr_suspend(3), 0);
        for (int i = 0; i < 11; i++) scardmgr_send_event(4, 2);   // 11 sends, 10 kept
        dly_tsk(10);
    }, 10);
    run_ms(100);
    // One event from the first send, one from the suspend and 10 kept from the burst make 12. The
    // assertion stops the test here if fewer came, since the lines below index the vector.
    ASSERT_EQ(seen_a.size(), 12u);
    EXPECT_EQ(seen_a[0], std::make_pair(3, 1));
    EXPECT_EQ(seen_a[1], std::make_pair(3, 3));
    for (size_t i = 2; i < seen_a.size(); i++) EXPECT_EQ(seen_a[i], std::make_pair(4, 2));
    EXPECT_EQ(seen_b, (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(Scardmgr, CallLayerRefusesFreeSlotsAndAbsentOperations) {
    static scardmgr_drv drv;
    drv = scardmgr_drv{};
    drv.status = fake_status;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        scardmgr_status st;
        UB buf[512];
        EXPECT_EQ(scardmgr_get_status(3, &st), -1);
        // Slots run from 0 to 25 (A: to Z:), so 26 is the first number out of range.
        EXPECT_EQ(scardmgr_register_slot(26, &drv), -1);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        EXPECT_EQ(scardmgr_count_slots(), 1);
        EXPECT_EQ(scardmgr_get_status(3, &st), 0);
        EXPECT_EQ(st.fs_type, 11);
        // The driver fills in only status, so the read, suspend and eject are each refused
        // although the slot is taken.
        EXPECT_EQ(scardmgr_read_sectors(3, buf, 0, 1), -1);
        EXPECT_EQ(scardmgr_suspend(3), -1);
        EXPECT_EQ(scardmgr_eject(3), -1);
        ASSERT_EQ(scardmgr_unregister_slot(3), 0);
        EXPECT_EQ(scardmgr_get_status(3, &st), -1);
        EXPECT_EQ(scardmgr_count_slots(), 0);
    });
    run_ms(100);
    // Only the query made while slot 3 was registered counts; those before registration and after
    // unregistration failed without calling the driver.
    EXPECT_EQ(status_calls, 1);
}

TEST_F(Scardmgr, ErrorLogKeepsTheLastFiveNewestFirstCutTo31Characters) {
    static scardmgr_drv drv, no_status;
    drv = scardmgr_drv{};
    no_status = scardmgr_drv{};
    drv.status = fake_status;
    static scardmgr_err got[6];
    static int r_none, r_neg;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(scardmgr_register_slot(4, &no_status), 0);
        for (int i = 1; i <= 7; i++) {
            // Spaces the entries in time, so that the time stamps compared below differ.
            dly_tsk(10);
            scardmgr_log_error(3, -i, i == 7 ? "0123456789012345678901234567890123456789" : "e");
        }
        // Slot 4's driver has no status operation, so nothing is logged for it: its first error
        // entry stays 0 and reading its log gives -1.
        scardmgr_log_error(4, -1, "x");
        r_none = scardmgr_read_errors(4, got, 5);
        // A negative count comes back unchanged as the result.
        r_neg = scardmgr_read_errors(3, got, -3);
        // Clearing the array makes an untouched sixth element show as code 0 after six entries are
        // asked for.
        std::memset(got, 0, sizeof got);
        ASSERT_EQ(scardmgr_read_errors(3, got, 6), 0);
    });
    run_ms(200);
    EXPECT_EQ(r_none, -1);
    EXPECT_EQ(r_neg, -3);
    EXPECT_EQ(std::string(got[0].text), "0123456789012345678901234567890");
    // Codes -1 to -7 were logged and the last five kept, so newest first they read -7, -6, -5, -4,
    // -3.
    for (int k = 0; k < 5; k++) EXPECT_EQ(got[k].code, -7 + k);
    EXPECT_EQ(got[5].code, 0);   // only 5 kept
    EXPECT_GT(got[0].time_lo, got[4].time_lo);
    EXPECT_EQ(no_status.errors[0].code, 0);
}

struct mount_case {
    UB present;
    INT type;
    int result;
};

TEST_F(Scardmgr, MountRefusesAbsentMediaAndForeignTypesBeforeTheKit) {
    const testsupport::temp_dir tmp("scm");
    const std::string img = tmp / "d.img";
    ASSERT_EQ(system(("mkfs.fat -C -F 32 '" + img + "' 65536 >/dev/null").c_str()), 0);
    static scardmgr_drv drv;
    drv = scardmgr_drv{};
    drv.status = typed_status;
    static fatkit::file_disk disk;
    static std::string path;
    path = img;
    static std::vector<int> got;
    got.clear();
    // In order: no medium gives -99, a Linux partition (0x83) and type -2 (a card that did not
    // initialise) give -1, and type 11 on a present card mounts with 0.
    static const mount_case cases[] = {{0, 11, -99}, {1, 0x83, -1}, {1, -2, -1}, {1, 11, 0}};
    fatkit::kit_reset();
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        // The image is attached as D because slot 3 is drive D:, the slot mounted below.
        ASSERT_EQ(fatkit::file_disk_open(&disk, path, false, 'D'), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
        for (const mount_case &k : cases) {
            fake_present = k.present;
            fake_type = k.type;
            got.push_back(scardmgr_mount(3));
        }
        // Relies on the last case leaving a present card of type 11, which was mounted; the next
        // call repeats the unmount with a foreign type and gets -1.
        got.push_back(scardmgr_unmount(3));
        fake_type = 0x83;
        got.push_back(scardmgr_unmount(3));
        fatkit::file_disk_close(&disk);
    });
    run_ms(2000);
    EXPECT_EQ(got, (std::vector<int>{-99, -1, -1, 0, 0, -1}));
}

}  // namespace

// The media drivers' requests go to the card task only once it has started: before, each fails
// (and leaves nothing queued); after, a drive the task serves is accepted and another refused.
TEST_F(Scardmgr, RequestsWaitForTheCardTaskToStart) {
    start([] {
        EXPECT_EQ(stk_send_insert(3), -1);
        EXPECT_EQ(stk_send_eject(3), -1);
        EXPECT_EQ(stk_send_insert_any(0), -1);
        EXPECT_EQ(fio_boot_device(), -1);
        ASSERT_EQ(scardmgr_init(), 0);
        // Slot 25 has no driver registered in this test; the request is accepted because the card
        // task serves that drive.
        EXPECT_EQ(stk_send_eject(25), 0);
        EXPECT_EQ(stk_send_insert_any(11), 0);
        EXPECT_EQ(stk_send_insert(7), -1);
        stk_mark_present(12);
        // The present marks cover drives 0 to 12, so marking 13 has no effect and it still reads
        // as absent.
        stk_mark_present(13);
        EXPECT_EQ(stk_present_at_start(12), 1);
        EXPECT_EQ(stk_present_at_start(13), 0);
        stk_clear_present();
        EXPECT_EQ(stk_present_at_start(12), 0);
    });
    run_ms(100);
}
