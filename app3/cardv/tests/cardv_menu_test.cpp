// The tab menu through the GUI fake: paging by four on a tab of 19 items, the highlight, locks and
// hidden items, tab switching and the tab remembered across resets, the refusals, the key map.
#include <string.h>

#include <utility>

#include "cardv_fixture.h"
#include "cardv/menu.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;
constexpr UW TAB_ICON = 0x60, ITEM_BAR = 0x64, ITEM_TEXT = 0x68;
constexpr UW BAR_LIT = 0x1fe, BAR_NORMAL = 0x1fd;
constexpr int ITEMS = 19;

std::vector<int> selected;
template <int N>
UW label() { return 1000 + N; }
template <int N>
int select_item() { selected.push_back(N); return 7; }
template <size_t... I>
constexpr std::array<UW (*)(), sizeof...(I)> labels(std::index_sequence<I...>) { return {&label<I>...}; }
template <size_t... I>
constexpr std::array<int (*)(), sizeof...(I)> selects(std::index_sequence<I...>) { return {&select_item<I>...}; }

menu_item items[ITEMS];
menu_item_def item_defs[ITEMS];
menu_item *visible[ITEMS];
menu_tab big = {.id = 0, .flags = MENU_TAB_STATIC, .item_count = 0, .cur_item = 0, .icon = 0x300, .icon_hl = 0x301,
                .items = nullptr, .init = nullptr, .start = nullptr, .stop = nullptr};
menu_tab_def big_def = {.tab = &big, .items = item_defs, .item_count = ITEMS, .visible = visible};
int big_init() { return menu_tab_build(&big_def, nullptr); }

// Tabs 1..3: one item each.
menu_item small_items[3];
menu_item_def small_defs[3];
menu_item *small_visible[3][1];
menu_tab small[3];
menu_tab_def small_tab_defs[3] = {
    {.tab = &small[0], .items = &small_defs[0], .item_count = 1, .visible = small_visible[0]},
    {.tab = &small[1], .items = &small_defs[1], .item_count = 1, .visible = small_visible[1]},
    {.tab = &small[2], .items = &small_defs[2], .item_count = 1, .visible = small_visible[2]},
};
template <int T>
int small_init() { return menu_tab_build(&small_tab_defs[T], nullptr); }
int (*const small_inits[3])() = {small_init<0>, small_init<1>, small_init<2>};

void build_catalogue()
{
    static constexpr auto lbl = labels(std::make_index_sequence<ITEMS>{});
    static constexpr auto sel = selects(std::make_index_sequence<ITEMS>{});
    for (int i = 0; i < ITEMS; i++) {
        items[i] = menu_item{};
        items[i].id = static_cast<UB>(i);
        items[i].flags = MENU_ITEM_SHOWN;
        items[i].get_label = lbl[i];
        items[i].select = sel[i];
        item_defs[i] = {.item = &items[i], .table = nullptr, .count = 0};
    }
    big.flags = MENU_TAB_STATIC;
    big.cur_item = 0;
    big.item_count = 0;
    big.init = big_init;
    for (int t = 0; t < 3; t++) {
        small_items[t] = menu_item{};
        small_items[t].flags = MENU_ITEM_SHOWN;
        small_items[t].get_label = lbl[t];
        small_defs[t] = {.item = &small_items[t], .table = nullptr, .count = 0};
        small[t] = menu_tab{};
        small[t].id = static_cast<UB>(t + 1);
        small[t].icon = 0x310 + 2 * t;
        small[t].icon_hl = 0x311 + 2 * t;
        small[t].init = small_inits[t];
    }
    menu_catalogue[0] = &menu_tab_ops_of<big_def>::ops;
    menu_catalogue[1] = &menu_tab_ops_of<small_tab_defs[0]>::ops;
    menu_catalogue[2] = &menu_tab_ops_of<small_tab_defs[1]>::ops;
    menu_catalogue[3] = &menu_tab_ops_of<small_tab_defs[2]>::ops;
    menu_catalogue[4] = nullptr;
    menu_last_tab_id = -1;
    menu_reset();
}

// The labels the four item lines show (0 for a hidden line) and the slot whose bar is lit (-1 none).
std::vector<UW> lines()
{
    const ext_fake &f = ext_fake::get();
    std::vector<UW> v;
    for (UW s = 0; s < 4; s++) v.push_back(f.shown(1, ITEM_TEXT + s) ? f.string(1, ITEM_TEXT + s) : 0);
    return v;
}
int lit()
{
    int r = -1;
    for (UW s = 0; s < 4; s++)
        if (ext_fake::get().bitmap(1, ITEM_BAR + s) == BAR_LIT) r = static_cast<int>(s);
    return r;
}
int key(UW code) { return menu_get_widget_ops()->on_message(KEY + code, 0, 0); }

class CardvMenu : public Cardv {};

}  // namespace

TEST_F(CardvMenu, NineteenItemsPageByFourAndTheHighlightFollows)
{
    run([&] {
        install();
        build_catalogue();
        ASSERT_EQ(menu_refresh_items(), -1);   // not shown since the reset
        ASSERT_EQ(menu_add_tab(0), 0);
        ASSERT_EQ(menu_get_widget_ops()->on(0), 0);
        EXPECT_EQ(big.item_count, ITEMS);
        EXPECT_EQ(lines(), (std::vector<UW>{1000, 1001, 1002, 1003}));
        EXPECT_EQ(lit(), 0);
        EXPECT_EQ(ext_fake::get().bitmap(1, TAB_ICON), 0x301u);   // the current tab lit
        EXPECT_TRUE(ext_fake::get().shown(1, TAB_ICON));
        EXPECT_FALSE(ext_fake::get().shown(1, TAB_ICON + 1));
        // Item 1 to 2 only moves the highlight; 3 to 4 turns the page and lights slot 0.
        key(0x01);
        ext_fake::get().calls.clear();
        key(0x01);
        EXPECT_EQ(lit(), 2);
        for (const std::string &c : ext_fake::get().calls) EXPECT_EQ(c.rfind("gui_string", 0), std::string::npos) << c;
        key(0x01);
        key(0x2d);
        EXPECT_EQ(lines(), (std::vector<UW>{1004, 1005, 1006, 1007}));
        EXPECT_EQ(lit(), 0);
        EXPECT_EQ(menu_state.item_page_first, 4);
        // Previous from 0 wraps to the last page: three lines; next from 18 wraps to item 0.
        for (int i = 0; i < 4; i++) key(0x00);
        EXPECT_EQ(big.cur_item, 0);
        key(0x2c);
        EXPECT_EQ(big.cur_item, 18);
        EXPECT_EQ(lines(), (std::vector<UW>{1016, 1017, 1018, 0}));
        EXPECT_EQ(lit(), 2);
        EXPECT_EQ(menu_state.item_page_count, 3);
        key(0x01);
        EXPECT_EQ(lines(), (std::vector<UW>{1000, 1001, 1002, 1003}));
        EXPECT_EQ(lit(), 0);
        // SET enters the current item's select handler.
        selected.clear();
        key(0x01);
        EXPECT_EQ(key(0x11), 7);
        EXPECT_EQ(selected, (std::vector<int>{1}));
        // Off hides the tab row and the lines; the cursor stays for the next showing.
        menu_get_widget_ops()->off(0);
        EXPECT_EQ(lines(), (std::vector<UW>{0, 0, 0, 0}));
        EXPECT_FALSE(ext_fake::get().shown(1, TAB_ICON));
        EXPECT_EQ(menu_refresh_items(), 0);   // shown stays set after off
        EXPECT_EQ(big.cur_item, 1);
    });
}

TEST_F(CardvMenu, LocksAndHiddenItems)
{
    run([&] {
        install();
        build_catalogue();
        menu_add_tab(0);
        // A hidden item leaves the list at the next build, which keeps the current item.
        menu_get_widget_ops()->on(0);
        key(0x01);
        key(0x01);   // item 2
        EXPECT_EQ(menu_hide_item(0, 1), 0);
        EXPECT_FALSE(big.flags & MENU_TAB_BUILT);
        menu_get_widget_ops()->off(0);
        menu_get_widget_ops()->on(0);
        EXPECT_EQ(big.item_count, ITEMS - 1);
        EXPECT_EQ(lines(), (std::vector<UW>{1000, 1002, 1003, 1004}));
        EXPECT_EQ(big.items[big.cur_item]->id, 2);
        EXPECT_EQ(lit(), 1);
        menu_show_item(0, 1);
        menu_get_widget_ops()->on(0);
        EXPECT_EQ(big.item_count, ITEMS);
        // A locked item: drawn in the locked colour; SET only says so.
        menu_lock_item(0, 2);
        menu_refresh_items();
        const ext_fake &f = ext_fake::get();
        EXPECT_EQ(f.colors(1, ITEM_TEXT + 2), (std::array<UW, 2>{8, 0}));
        EXPECT_EQ(f.colors(1, ITEM_TEXT + 1), (std::array<UW, 2>{1, 0}));
        selected.clear();
        log_text();
        logged.clear();
        EXPECT_EQ(key(0x11), -1);
        EXPECT_TRUE(selected.empty());
        EXPECT_TRUE(logged_has("[MENU] Tab or item is locked"));
        menu_unlock_item(0, 2);
        EXPECT_EQ(key(0x30), 7);
        // A locked tab: every line locked, nothing entered.
        menu_lock_tab(0);
        menu_refresh_items();
        for (UW s = 0; s < 4; s++) EXPECT_EQ(f.colors(1, ITEM_TEXT + s), (std::array<UW, 2>{8, 0})) << s;
        EXPECT_EQ(menu_cmd(4, 0), -1);
        menu_unlock_tab(0);
        // Selections: enable and disable clear the item's built flag, locks do not.
        static menu_sel table[3] = {};
        item_defs[4].count = 3;
        EXPECT_EQ(menu_set_sel_table(0, 4, table), 0);
        EXPECT_EQ(menu_get_sel(0, 4, 2), &table[2]);
        EXPECT_EQ(menu_get_sel(0, 4, 3), nullptr);
        items[4].flags |= MENU_ITEM_BUILT;
        menu_lock_sel(0, 4, 1);
        EXPECT_TRUE(items[4].flags & MENU_ITEM_BUILT);
        EXPECT_EQ(table[1].flags, MENU_SEL_LOCKED);
        menu_enable_sel(0, 4, 1);
        EXPECT_FALSE(items[4].flags & MENU_ITEM_BUILT);
        EXPECT_EQ(table[1].flags, MENU_SEL_LOCKED | MENU_SEL_ENABLED);
        menu_unlock_sel(0, 4, 1);
        menu_disable_sel(0, 4, 1);
        EXPECT_EQ(table[1].flags, 0);
    });
}

TEST_F(CardvMenu, TabsSwitchAndTheLastTabComesBack)
{
    run([&] {
        install();
        build_catalogue();
        for (int t : {0, 1, 2, 3, 0}) ASSERT_EQ(menu_add_tab(t), 0);
        EXPECT_EQ(menu_add_tab(1), -1);   // a sixth tab
        EXPECT_EQ(menu_state.tab_count, 5);
        menu_reset();
        for (int t : {0, 1, 2, 3}) menu_add_tab(t);
        // The first showing takes the last tab added.
        menu_get_widget_ops()->on(0);
        EXPECT_EQ(menu_state.cur_tab, 3);
        EXPECT_EQ(menu_last_tab_id, 3);
        const ext_fake &f = ext_fake::get();
        EXPECT_EQ(f.bitmap(1, TAB_ICON + 3), 0x315u);
        // Next tab wraps to tab 0, which is lit while tab 3 goes back to its plain icon.
        key(0x02);
        EXPECT_EQ(menu_state.cur_tab, 0);
        EXPECT_EQ(f.bitmap(1, TAB_ICON + 3), 0x314u);
        EXPECT_EQ(f.bitmap(1, TAB_ICON), 0x301u);
        EXPECT_EQ(lines(), (std::vector<UW>{1000, 1001, 1002, 1003}));
        key(0x03);
        key(0x2f);
        EXPECT_EQ(menu_state.cur_tab, 2);
        EXPECT_EQ(menu_last_tab_id, 2);
        EXPECT_EQ(lines(), (std::vector<UW>{1001, 0, 0, 0}));   // tab id 2's one item
        // One visible item: previous and next item do nothing.
        ext_fake::get().calls.clear();
        key(0x00);
        key(0x01);
        EXPECT_TRUE(ext_fake::get().calls.empty());
        // After a reset and another order the tab used last is current again.
        menu_get_widget_ops()->off(0);
        menu_reset();
        for (int t : {2, 0, 3}) menu_add_tab(t);
        EXPECT_EQ(menu_state.cur_tab, 0);
        menu_get_widget_ops()->on(0);
        EXPECT_EQ(menu_state.cur_tab, 0);
        EXPECT_EQ(menu_state.tabs[0]->id, 2);
        // With one tab the tab keys do nothing.
        menu_get_widget_ops()->off(0);
        menu_reset();
        menu_add_tab(1);
        menu_get_widget_ops()->on(0);
        ext_fake::get().calls.clear();
        key(0x02);
        key(0x03);
        EXPECT_TRUE(ext_fake::get().calls.empty());
    });
}

// Tab ids outside the catalogue and a tab without items are refused.
TEST_F(CardvMenu, TabIdsOutsideTheCatalogueAndEmptyTabsAreRefused)
{
    run([&] {
        install();
        build_catalogue();
        for (int t : {5, 200, -1, 4}) {
            SCOPED_TRACE(t);
            EXPECT_EQ(menu_add_tab(t), -1);
            EXPECT_EQ(menu_get_tab(t), nullptr);
            EXPECT_EQ(menu_get_item(t, 0), nullptr);
            EXPECT_EQ(menu_get_sel(t, 0, 0), nullptr);
            EXPECT_EQ(menu_lock_tab(t), -1);
            EXPECT_EQ(menu_show_item(t, 0), -1);
            EXPECT_EQ(menu_enable_sel(t, 0, 0), -1);
        }
        EXPECT_EQ(menu_get_item(0, ITEMS), nullptr);
        EXPECT_EQ(menu_lock_item(0, ITEMS), -1);
        // Entering with no visible item, and with no tab at all.
        EXPECT_EQ(menu_cmd(4, 0), -1);
        for (int i = 0; i < ITEMS; i++) menu_hide_item(0, i);
        menu_add_tab(0);
        menu_get_widget_ops()->on(0);
        EXPECT_EQ(big.item_count, 0);
        EXPECT_EQ(lines(), (std::vector<UW>{0, 0, 0, 0}));
        EXPECT_EQ(key(0x11), -1);
        EXPECT_EQ(key(0x01), 0);
        // Other commands say so and answer 0.
        log_text();
        logged.clear();
        EXPECT_EQ(menu_cmd(5, 0), 0);
        EXPECT_TRUE(logged_has("The function is undefined"));
        // A menu with no tab shows nothing.
        menu_reset();
        ext_fake::get().calls.clear();
        EXPECT_EQ(menu_get_widget_ops()->on(0), -1);
        EXPECT_TRUE(ext_fake::get().calls.empty());
    });
}

TEST_F(CardvMenu, KeyMap)
{
    struct row {
        UW msg;
        const char *effect;   // what moved
    };
    const row rows[] = {
        {0xd8010000u, "item-"}, {0xd801002cu, "item-"}, {0xd8010001u, "item+"}, {0xd801002du, "item+"},
        {0xd8010002u, "tab+"},  {0xd801002eu, "tab+"},  {0xd8010003u, "tab-"},  {0xd801002fu, "tab-"},
        {0xd8010011u, "set"},   {0xd8010030u, "set"},   {0xd8010010u, "close"}, {0xd8010034u, "close"},
        {0xd8010004u, ""},      {0xd8010811u, ""},      {0xf0010318u, ""},      {0x12345678u, ""},
    };
    run([&] {
        install();
        build_catalogue();
        widget_mgr_set_ops(WIDGET_MENU, menu_get_widget_ops());
        widget_mgr_init();
        for (const row &r : rows) {
            SCOPED_TRACE(r.msg);
            menu_reset();
            menu_last_tab_id = 0;
            for (int t : {0, 1, 2}) menu_add_tab(t);
            ASSERT_EQ(widget_mgr_show(WIDGET_MENU), 0);
            menu_cmd(3, 5);
            selected.clear();
            const int res = widget_mgr_on_message(r.msg, 0, 0);
            const std::string e = r.effect;
            std::string got;
            if (widget_mgr_get_current() == 0) got = "close";
            else if (!selected.empty()) got = "set";
            else if (menu_state.cur_tab == 1) got = "tab+";
            else if (menu_state.cur_tab == 2) got = "tab-";
            else if (big.cur_item == 4) got = "item-";
            else if (big.cur_item == 6) got = "item+";
            EXPECT_EQ(got, e);
            EXPECT_EQ(res, e.empty() ? WIDGET_NOT_HANDLED : e == "set" ? 7 : 0);
            widget_mgr_close(WIDGET_ALL, -1);
            queued();
        }
        widget_mgr_set_ops(WIDGET_MENU, nullptr);
    });
}
