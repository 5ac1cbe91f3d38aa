// Debounce of card insertion and removal on virtual time: inserts kept 1.5 s apart, a removal
// that did not last re-posts the insertion, and with debounce off requests pass at once.
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "storage/debou.h"

namespace {

struct fwd {
    char kind;   // 'i' insert (task), 'I' insert (interrupt), 'e' eject
    int drive;
    UW ms;
};
std::vector<fwd> seen;
UB socket_present;

UW now() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}
int rec_insert(int d) { seen.push_back({'i', d, now()}); return 0; }
int rec_eject(int d) { seen.push_back({'e', d, now()}); return 0; }
int rec_iinsert(int d) { seen.push_back({'I', d, now()}); return 0; }
int socket_status(scardmgr_status *s) { s->present = socket_present; return 0; }

bool operator==(const fwd &a, const fwd &b) { return a.kind == b.kind && a.drive == b.drive && a.ms == b.ms; }
std::ostream &operator<<(std::ostream &o, const fwd &f) { return o << f.kind << f.drive << "@" << f.ms; }

class Debou : public coretest::Core {
protected:
    void SetUp() override {
        coretest::Core::SetUp();
        seen.clear();
        socket_present = 0;
        debou_card_task = {rec_insert, rec_eject, rec_iinsert};
    }
    void TearDown() override {
        debou_card_task = {stk_send_insert, stk_send_eject, stk_isend_insert};
        coretest::Core::TearDown();
    }
    // body runs after the manager's start-up (which starts the debounce task), at virtual time `at` (ms).
    std::vector<fwd> run_at(UW at, std::function<void(UW)> body) {
        static std::function<void(UW)> b;
        static UW t0;
        b = std::move(body);
        t0 = at;
        static scardmgr_drv drv;
        drv = scardmgr_drv{};
        drv.status = socket_status;
        start([] {
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
            dly_tsk(t0 - now());
            b(now());
        });
        run_ms(12000);
        return seen;
    }
};

TEST_F(Debou, InsertsCloserThanTheDebounceTimeAreForwardedWhenItRunsOut) {
    auto got = run_at(2000, [](UW t) {
        debou_send_insert(3);
        dly_tsk(400);
        debou_send_insert(3);
        dly_tsk(3000);
        (void)t;
    });
    EXPECT_EQ(got, (std::vector<fwd>{{'i', 3, 2000}, {'I', 3, 3500}}));
}

TEST_F(Debou, AFalseEjectRepostsTheInsertAndARealOneDoesNot) {
    auto got = run_at(2000, [](UW) {
        debou_send_insert(3);
        dly_tsk(100);
        socket_present = 1;   // the card came back before the eject time ran out
        debou_isend_eject(3);
        dly_tsk(2000);
        socket_present = 0;
        debou_send_eject(3);
        dly_tsk(2000);
    });
    EXPECT_EQ(got, (std::vector<fwd>{{'i', 3, 2000}, {'e', 3, 2100}, {'I', 3, 3600}, {'e', 3, 4100}}));
}

TEST_F(Debou, WithDebounceOffRequestsPassAtOnceAndOtherDrivesAreDropped) {
    auto got = run_at(2000, [](UW) {
        debou_set_enabled(3, 0);
        debou_send_insert(3);
        dly_tsk(100);
        debou_send_insert(3);
        dly_tsk(100);
        debou_send_eject(3);
        debou_send_insert(7);
        dly_tsk(2000);
    });
    EXPECT_EQ(got, (std::vector<fwd>{{'i', 3, 2000}, {'i', 3, 2100}, {'e', 3, 2200}}));
}

}  // namespace
