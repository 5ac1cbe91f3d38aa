// The setup list through the GUI fake: 33 items in pages of four, the option selector, the date
// and time editor within its years and the car number editor's 37 characters in nine cells.
#include <string.h>

#include "cardv_fixture.h"
#include "cardv/setup_list.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;
constexpr int ITEMS = 33;
const setup_row_tpl &row_tpl(int r) { return setup_tpl_lcd.row[r]; }

std::vector<std::pair<UW, UW>> set_calls;   // (msg, value)
setup_datetime dt_seen;
UB number_seen[SETUP_NUMBER_CELLS];
int on_set(UW msg, UW value, UW)
{
    set_calls.push_back({msg, value});
    return 0;
}
int on_set_dt(UW msg, UW value, UW)
{
    dt_seen = *reinterpret_cast<const setup_datetime *>(static_cast<uintptr_t>(value));
    return on_set(msg, 0, 0);
}
int on_set_number(UW msg, UW value, UW)
{
    memcpy(number_seen, reinterpret_cast<const UB *>(static_cast<uintptr_t>(value)), sizeof number_seen);
    return on_set(msg, 0, 0);
}
INT stored = 20;
int init_option(void *v, UW, UW)
{
    *static_cast<INT *>(v) = stored;
    return 0;
}
int init_dt(void *v, UW, UW)
{
    *static_cast<setup_datetime *>(v) = setup_datetime{0, 58, 23, 31, 0, 2030};
    return 0;
}
int init_number(void *v, UW, UW)
{
    memcpy(v, "AB12     Z", SETUP_NUMBER_CELLS);
    return 0;
}
constexpr setup_option options[] = {{10, 0x500}, {20, 0x501}, {30, 0x502}};

setup_item items[ITEMS];
setup_item *item_ptrs[ITEMS];
setup_list_rec rec = {.title = 0x77, .page_bitmap = 0x78, .item_count = ITEMS, .items = item_ptrs};
setup_list list;

void build(int count = ITEMS)
{
    for (int i = 0; i < ITEMS; i++) {
        items[i] = setup_item{.title = 100u + i, .state = 0, .kind = SETUP_KIND_OPTION, .value = 0, .index = 0,
                              .option_count = 3, .options = options, .init = init_option, .on_set = on_set};
        item_ptrs[i] = &items[i];
    }
    items[1].kind = SETUP_KIND_DATETIME;
    items[1].init = init_dt;
    items[1].on_set = on_set_dt;
    items[2].kind = SETUP_KIND_NUMBER;
    items[2].init = init_number;
    items[2].on_set = on_set_number;
    rec.item_count = count;
    ASSERT_EQ(setup_list_create(&list, &setup_tpl_lcd, &rec), 0);
    set_calls.clear();
    setup_list_lock = 0;
}

// The titles the four rows show (0 for a hidden row) and the row lit (-1 none).
std::vector<UW> titles()
{
    const ext_fake &f = ext_fake::get();
    std::vector<UW> v;
    for (int r = 0; r < 4; r++) v.push_back(f.shown(1, row_tpl(r).title_obj) ? f.string(1, row_tpl(r).title_obj) : 0);
    return v;
}
int lit()
{
    int r = -1;
    for (int i = 0; i < 4; i++)
        if (ext_fake::get().shown(1, row_tpl(i).hl_obj)) r = r == -1 ? i : -2;
    return r;
}
int key(UW code) { return list.hdr.on_message(&list.hdr, KEY + code, 0, 0); }

}  // namespace

TEST_F(Cardv, SetupListPagesThirtyThreeItemsByFour)
{
    run([&] {
        install();
        build();
        ASSERT_EQ(list.hdr.on(&list.hdr, -1), 0);
        EXPECT_EQ(titles(), (std::vector<UW>{100, 101, 102, 103}));
        EXPECT_EQ(lit(), 0);
        EXPECT_EQ(ext_fake::get().string(1, setup_tpl_lcd.title_obj), 0x77u);
        for (int i = 0; i < 3; i++) key(0x03);
        EXPECT_EQ(lit(), 3);
        key(0x03);
        EXPECT_EQ(titles(), (std::vector<UW>{104, 105, 106, 107}));
        EXPECT_EQ(lit(), 0);
        // The last page holds one row; next from item 32 goes back to item 0.
        while (list.item != 32) key(0x03);
        EXPECT_EQ(titles(), (std::vector<UW>{132, 0, 0, 0}));
        EXPECT_EQ(lit(), 0);
        key(0x03);
        EXPECT_EQ(list.item, 0);
        EXPECT_EQ(titles(), (std::vector<UW>{100, 101, 102, 103}));
        // Previous from item 0 goes to item 32, row 0 of the last page; then back over the page.
        key(0x02);
        EXPECT_EQ(list.item, 32);
        EXPECT_EQ(list.row, 0);
        EXPECT_EQ(titles(), (std::vector<UW>{132, 0, 0, 0}));
        key(0x02);
        EXPECT_EQ(list.item, 31);
        EXPECT_EQ(titles(), (std::vector<UW>{128, 129, 130, 131}));
        EXPECT_EQ(lit(), 3);
        // A page shown from a start item.
        list.show_page(&list, 29);
        EXPECT_EQ(titles(), (std::vector<UW>{128, 129, 130, 131}));
        EXPECT_EQ(lit(), 1);
        list.show_page(&list, 32);
        EXPECT_EQ(titles(), (std::vector<UW>{132, 0, 0, 0}));
        list.show_page(&list, 40);   // beyond the list: the first page
        EXPECT_EQ(list.item, 0);
        // MENU closes the list, which says so.
        EXPECT_EQ(key(0x10), 1);
        EXPECT_EQ(titles(), (std::vector<UW>{0, 0, 0, 0}));
        EXPECT_EQ(key(0x10), 0);   // no longer active
        EXPECT_EQ(key(0x05), -1);
        // Within a single page the next and previous items wrap on it.
        build(3);
        list.hdr.on(&list.hdr, 2);
        key(0x03);
        EXPECT_EQ(list.item, 0);
        EXPECT_EQ(lit(), 0);
        key(0x02);
        EXPECT_EQ(lit(), 2);
    });
}

TEST_F(Cardv, SetupListOptionSelector)
{
    run([&] {
        install();
        build();
        const ext_fake &f = ext_fake::get();
        list.hdr.on(&list.hdr, 4);
        // The stored 20 is option 1.
        EXPECT_TRUE(items[4].state & SETUP_STATE_VALID);
        EXPECT_EQ(items[4].index, 1);
        EXPECT_EQ(f.string(1, row_tpl(0).value_obj), 0x501u);
        // SET opens the selector; next wraps; SET applies and hands back to the row.
        EXPECT_EQ(key(0x11), 0);
        EXPECT_TRUE(list.rows[0].option.hdr.flags & UI_FLAG_ACTIVE);
        EXPECT_EQ(f.colors(1, row_tpl(0).value_obj), (std::array<UW, 2>{52, 0}));
        key(0x03);
        key(0x03);
        EXPECT_EQ(f.string(1, row_tpl(0).value_obj), 0x500u);
        key(0x02);
        EXPECT_EQ(f.string(1, row_tpl(0).value_obj), 0x502u);
        EXPECT_EQ(list.item, 4);   // the list did not move while editing
        EXPECT_EQ(key(0x11), 0);
        EXPECT_EQ(set_calls, (std::vector<std::pair<UW, UW>>{{KEY + 0x11, 30}}));
        EXPECT_FALSE(list.rows[0].option.hdr.flags & UI_FLAG_ACTIVE);
        EXPECT_EQ(f.colors(1, row_tpl(0).value_obj), (std::array<UW, 2>{1, 0}));
        EXPECT_EQ(lit(), 0);
        // A stored value that is not an option: state bit 0 clear.
        stored = 25;
        list.show_page(&list, 5);
        EXPECT_FALSE(items[5].state & SETUP_STATE_VALID);
        stored = 20;
        // With the desktop's lock word set SET opens nothing.
        setup_list_lock = 1;
        EXPECT_EQ(key(0x11), 0);
        EXPECT_FALSE(list.rows[1].option.hdr.flags & UI_FLAG_ACTIVE);
        setup_list_lock = 0;
        // Bad arguments.
        setup_row r;
        EXPECT_EQ(setup_row_create(&r, 4, &setup_tpl_lcd), -1);
        EXPECT_EQ(setup_row_create(nullptr, 0, &setup_tpl_lcd), -1);
        EXPECT_EQ(setup_list_create(&list, nullptr, &rec), -1);
    });
}

TEST_F(Cardv, SetupDateTimeStepsWrapWithinTheirYears)
{
    struct row {
        setup_datetime from;
        int field, step;
        setup_datetime to;
    };
    //                 s  mi  h   d  mo  year
    const row rows[] = {
        {{0, 0, 0, 10, 5, 2030}, 0, +1, {0, 0, 0, 10, 5, 2014}},
        {{0, 0, 0, 10, 5, 2014}, 0, -1, {0, 0, 0, 10, 5, 2030}},
        {{0, 0, 0, 29, 1, 2016}, 0, +1, {0, 0, 0, 28, 1, 2017}},   // February 29 into a common year
        {{0, 0, 0, 31, 0, 2015}, 1, +1, {0, 0, 0, 28, 1, 2015}},
        {{0, 0, 0, 31, 0, 2016}, 1, +1, {0, 0, 0, 29, 1, 2016}},
        {{0, 0, 0, 31, 0, 2016}, 1, -1, {0, 0, 0, 31, 11, 2016}},
        {{0, 0, 0, 1, 3, 2016}, 2, -1, {0, 0, 0, 30, 3, 2016}},    // April
        {{0, 0, 0, 28, 1, 2015}, 2, +1, {0, 0, 0, 1, 1, 2015}},
        {{0, 0, 23, 1, 0, 2016}, 3, +1, {0, 0, 0, 1, 0, 2016}},
        {{0, 0, 0, 1, 0, 2016}, 4, -1, {0, 59, 0, 1, 0, 2016}},
        {{0, -1, 0, 1, 0, 2016}, 4, +1, {0, -1, 0, 1, 0, 2016}},   // a field of -1 is not stepped
    };
    for (const row &r : rows) {
        setup_datetime d = r.from;
        setup_datetime_step(&d, r.field, r.step);
        EXPECT_EQ(memcmp(&d, &r.to, sizeof d), 0) << "field " << r.field << " step " << r.step << " gives "
                                                   << d.year << "-" << d.month << "-" << d.day << " " << d.hour
                                                   << ":" << d.minute;
    }
    // Through the editor: year, month, day, hour, minute; SET on the minute applies.
    run([&] {
        install();
        build();
        const ext_fake &f = ext_fake::get();
        list.hdr.on(&list.hdr, 1);
        EXPECT_EQ(key(0x11), 0);
        const setup_row_tpl &t = row_tpl(1);
        EXPECT_EQ(f.shown_text(t.field_obj[0]), "2030");
        EXPECT_EQ(f.colors(1, t.field_obj[0]), (std::array<UW, 2>{52, 0}));
        EXPECT_EQ(key(0x00), 0);   // year up: 2014
        EXPECT_EQ(f.shown_text(t.field_obj[0]), "2014");
        key(0x11);
        key(0x01);   // month down from January: December
        EXPECT_EQ(f.shown_text(t.field_obj[1]), "12");
        EXPECT_EQ(f.colors(1, t.field_obj[1]), (std::array<UW, 2>{52, 0}));
        EXPECT_EQ(f.colors(1, t.field_obj[0]), (std::array<UW, 2>{1, 0}));
        key(0x11);
        key(0x11);
        key(0x02);   // hour up from 23
        EXPECT_EQ(f.shown_text(t.field_obj[3]), "00");
        key(0x11);
        EXPECT_TRUE(set_calls.empty());
        EXPECT_EQ(key(0x11), 0);
        ASSERT_EQ(set_calls.size(), 1u);
        EXPECT_EQ(dt_seen.year, 2014);
        EXPECT_EQ(dt_seen.month, 11);
        EXPECT_EQ(dt_seen.hour, 0);
        EXPECT_EQ(dt_seen.minute, 58);
        EXPECT_FALSE(list.rows[1].datetime.hdr.flags & UI_FLAG_ACTIVE);
    });
}

TEST_F(Cardv, SetupCarNumberCyclesThirtySevenCharactersInNineCells)
{
    // The cycle: blank, 0 to 9, A to Z; backward is its inverse; other bytes stay.
    std::string seen;
    UB c = ' ';
    for (int i = 0; i < 37; i++) {
        seen += static_cast<char>(c);
        EXPECT_EQ(setup_number_step(setup_number_step(c, 1), -1), c);
        c = setup_number_step(c, 1);
    }
    EXPECT_EQ(seen, " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(c, ' ');
    EXPECT_EQ(setup_number_step('-', 1), '-');
    EXPECT_EQ(setup_number_step('a', -1), 'a');
    run([&] {
        install();
        build();
        const ext_fake &f = ext_fake::get();
        list.hdr.on(&list.hdr, 2);
        EXPECT_EQ(key(0x11), 0);
        const setup_row_tpl &t = row_tpl(2);
        EXPECT_EQ(f.shown_text(t.cell_obj[0]), "A");
        EXPECT_EQ(f.shown_text(t.cell_obj[9]), "Z");
        key(0x01);   // A back to 9
        EXPECT_EQ(f.shown_text(t.cell_obj[0]), "9");
        for (int cell = 1; cell < 8; cell++) EXPECT_EQ(key(0x11), 0);
        EXPECT_EQ(list.rows[2].number.cursor, 7);
        key(0x11);
        EXPECT_EQ(list.rows[2].number.cursor, 8);
        key(0x00);   // blank to 0 on cell 8
        EXPECT_TRUE(set_calls.empty());
        EXPECT_EQ(key(0x11), 0);
        EXPECT_EQ(list.rows[2].number.cursor, 8);   // the cursor never reaches cell 9
        ASSERT_EQ(set_calls.size(), 1u);
        EXPECT_EQ(memcmp(number_seen, "9B12    0Z", 10), 0);
        EXPECT_EQ(memcmp(app_pref + PREF_SERIAL_TEXT, "9B12    0Z", 10), 0);
    });
}
