// The still mode dispatch: the view codes each setter stores, the chain it initialises for which
// view, the quick-view pairing in dual-view operation, and the chains' own steps where nothing is
// registered.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "imgstill/iso_chain.h"
#include "imgstill/still_mode.h"
#include "log_text.h"

namespace {

// The chain steps are plain static functions with no context argument, so their calls can only be
// recorded in a variable at this level. Tests compare the whole list, so it must be cleared before
// the calls a case wants to judge.
std::vector<std::string> inits;   // "<chain> <view>"

// One set of static steps per chain number, so a record shows which chain was called and not just
// that one was: chain<0>::init(1) logs "0 1".
template <int C>
struct chain {
    static int init(UW view)
    {
        inits.push_back(std::to_string(C) + " " + std::to_string(view));
        return 0;
    }
    // Leaves no record, so the expected lists hold initialisations only.
    static int exec(UW) { return 0; }
    // The C + 1 keeps chain 0 off address zero and gives each chain its own range: chain 0 with
    // view 1 gives 0x1001.
    static UW addr(UW view) { return 0x1000 * (C + 1) + view; }
    // Registration takes a pointer to this table, which stays valid because a static member lives
    // for the whole program.
    static constexpr img_iso_chain_ops ops = {init, exec, addr};
};

class StillMode : public coretest::Core {
protected:
    void run(std::function<void()> body)
    {
        // The body is captured by value, so the closure owns its copy.
        start([body] {
            img_still_mode_reset();
            inits.clear();
            img_iso_chain_register(IMG_CHAIN_LOW, &chain<IMG_CHAIN_LOW>::ops);
            img_iso_chain_register(IMG_CHAIN_MID, &chain<IMG_CHAIN_MID>::ops);
            img_iso_chain_register(IMG_CHAIN_HIGH, &chain<IMG_CHAIN_HIGH>::ops);
            body();
            for (int c = 0; c < IMG_CHAIN_COUNT; c++) img_iso_chain_register(img_iso_chain(c), nullptr);
        });
        run_ms(100);
    }
};

}  // namespace

TEST_F(StillMode, EachCodeStoresItsViewAndInitialisesItsChain)
{
    run([] {
        struct {
            UW code;
            int result;
            UB fv, qv;
            std::vector<std::string> inits;
        } rows[] = {
            {IMG_MODE_VIDEO, 0, IMG_MODE_LISO, 0, {"0 0"}},
            {IMG_MODE_STILL, 0, IMG_MODE_LISO, 0, {"0 0"}},
            {IMG_MODE_LISO, 0, IMG_MODE_LISO, 0, {"0 0"}},
            {IMG_MODE_HISO, 0, IMG_MODE_HISO, 0, {"2 0"}},
            {IMG_MODE_MISO, 0, IMG_MODE_MISO, 0, {"1 0"}},
            {IMG_MODE_QV_LISO, -1, 0, 0, {}},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.code);
            // The reset for each row is what makes 0 the right expectation for a view the setter
            // leaves alone: the quick view in every row, and both views in the refused last row.
            img_still_mode_reset();
            inits.clear();
            EXPECT_EQ(set_fullview_mode_paired(r.code), r.result);
            EXPECT_EQ(img_iso_select(IMG_VIEW_FV), r.fv);
            EXPECT_EQ(img_iso_select(IMG_VIEW_QV), r.qv) << "no quick-view size: the full view only";
            EXPECT_EQ(inits, r.inits);
        }
        // Belongs to the last row: the refused code 5 is printed directly after the function name.
        EXPECT_TRUE(logtext::printed("Unknown mode in set_fullview_mode5"));
        // The quick-view setter's own codes.
        struct {
            UW code;
            UB qv;
            const char *init;
        } qv[] = {{IMG_MODE_QV_LISO, IMG_MODE_QV_LISO, "0 1"}, {IMG_MODE_QV_MISO, IMG_MODE_QV_MISO, "1 1"},
                  {IMG_MODE_QV_HISO, IMG_MODE_QV_HISO, "2 1"}};
        // There is no reset between these rows, so each code has to replace the one before it. The
        // last row leaves IMG_MODE_QV_HISO stored, which the refusal check after the loop relies
        // on.
        for (const auto &r : qv) {
            inits.clear();
            EXPECT_EQ(set_quickview_mode(r.code), 0);
            EXPECT_EQ(img_iso_select(IMG_VIEW_QV), r.qv);
            EXPECT_EQ(inits, std::vector<std::string>{r.init});
        }
        // A full-view code is refused here, just as the full-view setter refuses a quick-view
        // code.
        EXPECT_EQ(set_quickview_mode(IMG_MODE_HISO), -1);
        EXPECT_EQ(img_iso_select(IMG_VIEW_QV), IMG_MODE_QV_HISO) << "an unknown code leaves the view as it was";
    });
}

// In dual-view operation (both quick-view size words set) the full view's partner goes to the
// quick view: 1, 2 give 5, 3 gives 6, 4 gives 7, and 0 is unknown to the pairing (5).
TEST_F(StillMode, DualViewSetsThePartnerOnTheQuickView)
{
    run([] {
        img_set_qv_src_size(320, 0);
        EXPECT_EQ(img_dual_view(), 0);
        // The return value is not the point here; the call gives the pairing a chance to act while
        // the height word is still 0.
        set_fullview_mode_paired(IMG_MODE_HISO);
        EXPECT_EQ(img_iso_select(IMG_VIEW_QV), 0) << "one size word alone is not dual view";
        img_set_qv_src_size(320, 240);
        EXPECT_EQ(img_dual_view(), 1);
        struct {
            UW code;
            UB fv, qv;
            std::vector<std::string> inits;
        } rows[] = {
            {IMG_MODE_STILL, IMG_MODE_LISO, IMG_MODE_QV_LISO, {"0 0", "0 1"}},
            {IMG_MODE_LISO, IMG_MODE_LISO, IMG_MODE_QV_LISO, {"0 0", "0 1"}},
            {IMG_MODE_HISO, IMG_MODE_HISO, IMG_MODE_QV_HISO, {"2 0", "2 1"}},
            {IMG_MODE_MISO, IMG_MODE_MISO, IMG_MODE_QV_MISO, {"1 0", "1 1"}},
            {IMG_MODE_VIDEO, IMG_MODE_LISO, IMG_MODE_QV_LISO, {"0 0", "0 1"}},
        };
        // The views carry over from row to row. IMG_MODE_VIDEO comes last, after a row that leaves
        // IMG_MODE_QV_MISO, so its fallback to IMG_MODE_QV_LISO shows as a real change.
        for (const auto &r : rows) {
            SCOPED_TRACE(r.code);
            inits.clear();
            EXPECT_EQ(set_fullview_mode_paired(r.code), 0);
            EXPECT_EQ(img_iso_select(IMG_VIEW_FV), r.fv);
            EXPECT_EQ(img_iso_select(IMG_VIEW_QV), r.qv);
            // The order counts too: the full view's chain is initialised before the quick view's.
            EXPECT_EQ(inits, r.inits);
        }
        // Code 0 is reported by the pairing, yet the call in the loop still returned 0 and set
        // both views.
        EXPECT_TRUE(logtext::printed("Unknown fv_mode 0"));
        UH w = 0, h = 0;
        img_get_qv_src_size(&w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
    });
}

// With nothing registered in its place a chain's own steps serve: the high chain's execute runs
// and its address is that of its full-view block.
TEST_F(StillMode, UnregisteredChainsAreTheChainsOwnSteps)
{
    run([] {
        img_iso_chain_register(IMG_CHAIN_HIGH, nullptr);
        EXPECT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        EXPECT_EQ(img_iso_select(IMG_VIEW_FV), IMG_MODE_HISO);
        EXPECT_EQ(img_iso_chain_get(IMG_CHAIN_HIGH)->execute(IMG_VIEW_FV), 0);
        UW a = 0;
        ASSERT_EQ(img_high_iso_get_regs_addr(&a), 0);
        EXPECT_EQ(img_iso_chain_get(IMG_CHAIN_HIGH)->config_addr(IMG_VIEW_FV), a);
        EXPECT_NE(a, 0u);
        EXPECT_EQ(img_iso_chain_get(IMG_CHAIN_LOW)->config_addr(IMG_VIEW_QV), 0x1001u);
    });
}
