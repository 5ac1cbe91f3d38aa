// The setup list widget and its value editors (see cardv/setup_list.h).
#include <string.h>

#include <core/print.h>

#include "app3/app_datetime.h"
#include "app3/applib.h"
#include "cardv/cardv_ext.h"
#include "cardv/setup_list.h"

UW setup_list_lock;

namespace {

constexpr int KEY_UP = 0x00, KEY_DOWN = 0x01, KEY_PREV = 0x02, KEY_NEXT = 0x03, KEY_MENU = 0x10, KEY_SET = 0x11;
constexpr int FIELD_YEAR = 0, FIELD_MONTH = 1, FIELD_DAY = 2, FIELD_HOUR = 3, FIELD_MINUTE = 4, FIELDS = 5;

bool built(const ui_base *b) { return b && (b->flags & UI_FLAG_CONSTRUCTED); }
bool active(const ui_base *b) { return built(b) && (b->flags & UI_FLAG_ACTIVE); }

// --- primitives of a row ---------------------------------------------------------------------
int show(ui_prim *p) { return p->ops->show(p); }
int hide(ui_prim *p) { return p->ops->hide(p); }

// A text primitive made for one object and string entry of the template (built on the fly).
ui_text text_of(const setup_tpl *tpl, UW obj, UW entry)
{
    ui_text t;
    ui_text_create(&t, obj, entry, nullptr, tpl->lang);
    return t;
}
void colours(ui_text *t, const UW c[2]) { t->prim.ops->set_colours(&t->prim, c[0], c[1]); }

// --- editors ---------------------------------------------------------------------------------
setup_editor *ed_of(ui_base *b) { return reinterpret_cast<setup_editor *>(b); }
const setup_row_tpl &row_tpl(const setup_editor *e) { return e->row->tpl->row[e->row->hdr.index]; }

int apply(setup_editor *e, UW msg, UW value)
{
    const int r = e->item && e->item->on_set ? (e->item->on_set(msg, value, 0), 1) : 0;
    e->hdr.off(&e->hdr, 0);
    return r;
}

// The option selector.
int opt_bind(setup_editor *e, setup_item *it)
{
    e->item = it;
    if (!it) return -1;
    bool found = false;
    if (it->init) {
        it->init(&it->value, 0, 0);
        for (INT i = 0; i < it->option_count; i++)
            if (it->options[i].value == it->value) {
                it->index = i;
                found = true;
                break;
            }
    }
    it->state = found ? it->state | SETUP_STATE_VALID : it->state & ~SETUP_STATE_VALID;
    return 0;
}
void opt_draw(setup_editor *e)
{
    setup_item *it = e->item;
    if (!it || it->index < 0 || it->index >= it->option_count) return;
    ui_prim *v = &e->row->value.prim;
    v->ops->set_string(v, it->options[it->index].string);
    show(v);
}
int opt_on(ui_base *b, INT)
{
    setup_editor *e = ed_of(b);
    const setup_tpl *tpl = e->row->tpl;
    colours(&e->row->value, tpl->edit_colour);
    e->row->highlight_bmp.prim.ops->set_bitmap(&e->row->highlight_bmp.prim, tpl->hl_edit_bitmap);
    return ui_base_on(b, 0);
}
int opt_off(ui_base *b, INT)
{
    setup_editor *e = ed_of(b);
    const setup_tpl *tpl = e->row->tpl;
    colours(&e->row->value, tpl->colour);
    e->row->highlight_bmp.prim.ops->set_bitmap(&e->row->highlight_bmp.prim, tpl->hl_bitmap);
    opt_draw(e);
    return ui_base_off(b, 0);
}
int opt_message(ui_base *b, UW msg, UW, UW)
{
    setup_editor *e = ed_of(b);
    setup_item *it = e->item;
    if (!it || it->option_count <= 0) return -1;
    switch (ui_key_code(msg)) {
    case KEY_PREV:
        it->index = it->index <= 0 ? it->option_count - 1 : it->index - 1;
        opt_draw(e);
        return 0;
    case KEY_NEXT:
        it->index = it->index + 1 >= it->option_count ? 0 : it->index + 1;
        opt_draw(e);
        return 0;
    case KEY_SET:
        log_printf("\n  --------on_set_bn   LINE=%d\n", 1356);
        return apply(e, msg, static_cast<UW>(it->options[it->index].value));
    default: return -1;
    }
}

// The date and time editor.
INT *field(setup_datetime *dt, int f)
{
    switch (f) {
    case FIELD_YEAR: return &dt->year;
    case FIELD_MONTH: return &dt->month;
    case FIELD_DAY: return &dt->day;
    case FIELD_HOUR: return &dt->hour;
    default: return &dt->minute;
    }
}
void dt_draw_field(setup_editor *e, int f, bool editing)
{
    const setup_row_tpl &rt = row_tpl(e);
    ui_text t = text_of(e->row->tpl, rt.field_obj[f], rt.field_entry[f]);
    colours(&t, editing ? e->row->tpl->edit_colour : e->row->tpl->colour);
    const INT v = *field(&e->dt, f);
    if (f == FIELD_YEAR) t.print_4d(&t, v);
    else t.print_2d(&t, f == FIELD_MONTH ? v + 1 : v);
    show(&t.prim);
}
void dt_draw(setup_editor *e, int cursor)
{
    for (int f = 0; f < FIELDS; f++) dt_draw_field(e, f, f == cursor);
}
int dt_bind(setup_editor *e, setup_item *it)
{
    e->item = it;
    if (!it) return -1;
    if (it->init) it->init(&e->dt, 0, 0);
    it->state = it->init ? it->state | SETUP_STATE_VALID : it->state & ~SETUP_STATE_VALID;
    return 0;
}
int dt_on(ui_base *b, INT)
{
    setup_editor *e = ed_of(b);
    e->cursor = FIELD_YEAR;
    dt_draw(e, e->cursor);
    return ui_base_on(b, 0);
}
int dt_off(ui_base *b, INT)
{
    setup_editor *e = ed_of(b);
    dt_draw(e, -1);
    return ui_base_off(b, 0);
}
// The keys of the field editors (date and time, car number): up and previous step the field
// under the cursor forward, down and next backward; SET moves to the next field and, on the last,
// applies the record (after `store`, when given).
struct field_editor {
    void (*step)(setup_editor *e, int dir);
    void (*draw)(setup_editor *e, int cursor);
    INT last;
    UW (*record)(setup_editor *e);
    void (*store)(setup_editor *e);
};
int field_message(setup_editor *e, UW msg, const field_editor &f)
{
    const int key = ui_key_code(msg);
    switch (key) {
    case KEY_UP: case KEY_PREV: case KEY_DOWN: case KEY_NEXT:
        f.step(e, key == KEY_UP || key == KEY_PREV ? 1 : -1);
        f.draw(e, e->cursor);
        return 0;
    case KEY_SET:
        if (e->cursor >= f.last) {
            if (f.store) f.store(e);
            return apply(e, msg, f.record(e));
        }
        e->cursor++;
        f.draw(e, e->cursor);
        return 0;
    default: return -1;
    }
}

void dt_step(setup_editor *e, int dir) { setup_datetime_step(&e->dt, e->cursor, dir); }
UW dt_record(setup_editor *e) { return static_cast<UW>(reinterpret_cast<uintptr_t>(&e->dt)); }
constexpr field_editor dt_keys = {.step = dt_step, .draw = dt_draw, .last = FIELD_MINUTE, .record = dt_record,
                                  .store = nullptr};
int dt_message(ui_base *b, UW msg, UW, UW) { return field_message(ed_of(b), msg, dt_keys); }

// The car number editor.
void cn_draw(setup_editor *e, int cursor)
{
    const setup_row_tpl &rt = row_tpl(e);
    for (int c = 0; c < SETUP_NUMBER_CELLS; c++) {
        ui_text t = text_of(e->row->tpl, rt.cell_obj[c], rt.cell_entry[c]);
        colours(&t, c == cursor ? e->row->tpl->edit_colour : e->row->tpl->colour);
        t.print_char(&t, e->number[c]);
        show(&t.prim);
    }
}
int cn_bind(setup_editor *e, setup_item *it)
{
    e->item = it;
    if (!it) return -1;
    if (it->init) it->init(e->number, 0, 0);
    it->state = it->init ? it->state | SETUP_STATE_VALID : it->state & ~SETUP_STATE_VALID;
    return 0;
}
int cn_on(ui_base *b, INT)
{
    setup_editor *e = ed_of(b);
    e->cursor = 0;
    cn_draw(e, 0);
    return ui_base_on(b, 0);
}
int cn_off(ui_base *b, INT)
{
    cn_draw(ed_of(b), -1);
    return ui_base_off(b, 0);
}
void cn_step(setup_editor *e, int dir) { e->number[e->cursor] = setup_number_step(e->number[e->cursor], dir); }
UW cn_record(setup_editor *e) { return static_cast<UW>(reinterpret_cast<uintptr_t>(e->number)); }
// The ten bytes go to the preferences before the item hears of them.
void cn_store(setup_editor *e)
{
    if (app_pref) memcpy(app_pref + PREF_SERIAL_TEXT, e->number, SETUP_NUMBER_CELLS);
}
constexpr field_editor cn_keys = {.step = cn_step, .draw = cn_draw, .last = SETUP_NUMBER_EDITABLE - 1,
                                  .record = cn_record, .store = cn_store};
int cn_message(ui_base *b, UW msg, UW, UW) { return field_message(ed_of(b), msg, cn_keys); }

void editor_create(setup_editor *e, setup_row *row, UW index, ui_switch_fn on, ui_switch_fn off, ui_message_fn msg,
                   int (*bind)(setup_editor *, setup_item *))
{
    ui_base_create(&e->hdr, index, row->tpl);
    e->hdr.on = on;
    e->hdr.off = off;
    e->hdr.on_message = msg;
    e->row = row;
    e->bind = bind;
}

// --- rows ------------------------------------------------------------------------------------
setup_row *row_of(ui_base *b) { return reinterpret_cast<setup_row *>(b); }

int row_highlight(setup_row *r, int on)
{
    ui_prim *h = &r->highlight_bmp.prim;
    if (!on) return hide(h);
    h->ops->set_bitmap(h, r->tpl->hl_bitmap);
    return show(h);
}

int row_refresh(setup_row *r)
{
    if (!r->item) return -1;
    r->title.prim.ops->set_string(&r->title.prim, r->item->title);
    show(&r->title.prim);
    switch (r->item->kind) {
    case SETUP_KIND_OPTION: opt_draw(&r->option); break;
    case SETUP_KIND_DATETIME: dt_draw(&r->datetime, active(&r->datetime.hdr) ? r->datetime.cursor : -1); break;
    case SETUP_KIND_NUMBER: cn_draw(&r->number, active(&r->number.hdr) ? r->number.cursor : -1); break;
    default: break;
    }
    return 0;
}

int row_bind(setup_row *r, setup_item *it)
{
    r->item = it;
    r->editor = nullptr;
    if (!it) return -1;
    r->title.prim.ops->set_string(&r->title.prim, it->title);
    switch (it->kind) {
    case SETUP_KIND_OPTION: r->editor = &r->option; break;
    case SETUP_KIND_DATETIME: r->editor = &r->datetime; break;
    case SETUP_KIND_NUMBER: r->editor = &r->number; break;
    default: return 0;
    }
    return r->editor->bind(r->editor, it);
}

int row_open_editor(setup_row *r)
{
    if (!r->editor) return 0;
    row_refresh(r);
    r->editor->hdr.on(&r->editor->hdr, 0);
    row_refresh(r);
    return 0;
}

int row_confirm(setup_row *) { return 0; }

// Hides everything a row shows.
void row_hide(setup_row *r)
{
    hide(&r->title.prim);
    hide(&r->value.prim);
    hide(&r->value_bmp.prim);
    hide(&r->highlight_bmp.prim);
    const setup_row_tpl &rt = r->tpl->row[r->hdr.index];
    for (UW o : rt.field_obj) cardv_ext->gui_show(3, o, 0);
    for (UW o : rt.cell_obj) cardv_ext->gui_show(3, o, 0);
}

int row_off(ui_base *b, INT)
{
    setup_row *r = row_of(b);
    if (r->editor && active(&r->editor->hdr)) r->editor->hdr.off(&r->editor->hdr, 0);
    row_highlight(r, 0);
    return ui_base_off(b, 0);
}

int row_message(ui_base *b, UW msg, UW p1, UW p2)
{
    setup_row *r = row_of(b);
    setup_editor *e = r->editor;
    const bool editing = e && active(&e->hdr);
    if (editing) {
        const int res = e->hdr.on_message(&e->hdr, msg, p1, p2);
        if (res == 0) return 0;
        if (res == 1) {
            row_refresh(r);
            row_highlight(r, 1);
            return 0;
        }
    }
    if (!editing && ui_key_code(msg) == KEY_SET) return setup_list_lock ? 0 : r->open_editor(r);
    return -1;
}

// --- the list --------------------------------------------------------------------------------
setup_list *list_of(ui_base *b) { return reinterpret_cast<setup_list *>(b); }
setup_item *item_at(const setup_list *l, INT i) { return i >= 0 && i < l->count ? l->list->items[i] : nullptr; }

void hide_rows(setup_list *l)
{
    for (setup_row &r : l->rows) row_hide(&r);
}

// Binds rows from the page's first item up to `last` and draws them unhighlighted.
void bind_page(setup_list *l, INT first, INT last)
{
    for (INT i = first; i <= last && i - first < SETUP_ROWS; i++) {
        setup_row *r = &l->rows[i - first];
        r->bind(r, item_at(l, i));
        r->refresh(r);
        r->highlight(r, 0);
    }
}

void move_to(setup_list *l, INT item)
{
    l->rows[l->row].highlight(&l->rows[l->row], 0);
    l->item = item;
    l->row = item % SETUP_ROWS;
    l->rows[l->row].highlight(&l->rows[l->row], 1);
}

int list_show_page(setup_list *l, INT s)
{
    const INT c = l->count;
    show(&l->background.prim);
    l->background.prim.ops->set_bitmap(&l->background.prim, l->tpl->bg_bitmap);
    l->title.prim.ops->set_string(&l->title.prim, l->list->title);
    show(&l->title.prim);
    l->page.prim.ops->set_bitmap(&l->page.prim, l->list->page_bitmap);
    show(&l->page.prim);
    hide_rows(l);
    if (c <= 0) return 0;
    if (s == -1 || s >= c || s < 0) {
        l->item = 0;
        l->row = 0;
        bind_page(l, 0, c - 1);
    } else {
        const INT first = s / SETUP_ROWS * SETUP_ROWS;
        l->row = s % SETUP_ROWS;
        l->item = s;
        const INT shown = s / SETUP_ROWS < c / SETUP_ROWS ? SETUP_ROWS : c % SETUP_ROWS;
        bind_page(l, first, first + shown - 1);
    }
    l->rows[l->row].highlight(&l->rows[l->row], 1);
    return 0;
}

int list_next(setup_list *l)
{
    const INT c = l->count;
    if (c <= 0) return 0;
    if (l->row == SETUP_ROWS - 1 || l->item == c - 1) {
        const INT next = l->item + 1 >= c ? 0 : l->item + 1;
        if (next / SETUP_ROWS == l->item / SETUP_ROWS) {
            move_to(l, next);
            return 0;
        }
        hide_rows(l);
        bind_page(l, next, c - 1);
        l->item = next;
        l->row = 0;
        l->rows[0].highlight(&l->rows[0], 1);
        return 0;
    }
    move_to(l, l->item + 1);
    return 0;
}

int list_prev(setup_list *l)
{
    const INT c = l->count;
    if (c <= 0) return 0;
    if (l->row != 0 && l->item != 0) {
        move_to(l, l->item - 1);
        return 0;
    }
    const INT idx = l->item == 0 ? c - 1 : l->item - 1;
    if (idx / SETUP_ROWS == l->item / SETUP_ROWS) {
        move_to(l, idx);
        return 0;
    }
    hide_rows(l);
    bind_page(l, idx / SETUP_ROWS * SETUP_ROWS, idx);
    l->item = idx;
    l->row = idx % SETUP_ROWS;
    l->rows[l->row].highlight(&l->rows[l->row], 1);
    return 0;
}

int list_hide_all(setup_list *l)
{
    hide(&l->background.prim);
    hide(&l->title.prim);
    hide(&l->page.prim);
    hide_rows(l);
    return 0;
}

int list_on(ui_base *b, INT start)
{
    if (!built(b)) return -1;
    setup_list *l = list_of(b);
    l->show_page(l, start);
    return ui_base_on(b, 0);
}

int list_off(ui_base *b, INT)
{
    if (!built(b)) return -1;
    setup_list *l = list_of(b);
    l->rows[l->row].hdr.off(&l->rows[l->row].hdr, 0);
    l->hide_all(l);
    l->row = 0;
    l->item = 0;
    return ui_base_off(b, 0);
}

int list_close(setup_list *l)
{
    if (!active(&l->hdr)) return 0;
    const int r = l->hdr.off(&l->hdr, 0);
    return r == 0 ? 1 : r;
}

int list_message(ui_base *b, UW msg, UW p1, UW p2)
{
    if (!built(b)) return -1;
    setup_list *l = list_of(b);
    if (l->count > 0) {
        setup_row *r = &l->rows[l->row];
        if (r->hdr.on_message(&r->hdr, msg, p1, p2) == 0) return 0;
    }
    switch (ui_key_code(msg)) {
    case KEY_PREV: return l->prev_item(l);
    case KEY_NEXT: return l->next_item(l);
    case KEY_MENU: return l->close(l);
    default: return -1;
    }
}

int list_add_item(setup_list *l)
{
    if (l->count >= SETUP_ITEMS_MAX) return -1;
    l->count++;
    return 0;
}
int list_get_value(setup_list *l) { return l->item; }

// The templates: each row's objects and string entries in one block of its own.
constexpr setup_row_tpl row_block(UW r, ui_coord x, ui_coord y)
{
    setup_row_tpl t{};
    const UW obj = 0x140 + r * 0x20, entry = 0x3a0 + r * 0x20;
    t.title_obj = obj;
    t.title_entry = entry;
    t.value_obj = obj + 1;
    t.value_entry = entry + 1;
    t.value_bmp_obj = obj + 2;
    t.hl_obj = obj + 3;
    for (UW f = 0; f < 5; f++) {
        t.field_obj[f] = obj + 4 + f;
        t.field_entry[f] = entry + 4 + f;
    }
    for (UW c = 0; c < SETUP_NUMBER_CELLS; c++) {
        t.cell_obj[c] = obj + 9 + c;
        t.cell_entry[c] = entry + 9 + c;
    }
    t.x = x;
    t.y = static_cast<ui_coord>(y + r * 48);
    return t;
}
int lang_pref() { return app_pref ? app_pref[PREF_LANGUAGE] : 0; }
constexpr setup_tpl make_tpl(ui_coord x, ui_coord y)
{
    setup_tpl t{};
    t.lang = lang_pref;
    t.bg_obj = 0x13c;
    t.bg_bitmap = 0x1f0;
    t.title_obj = 0x13d;
    t.title_entry = 0x39e;
    t.page_obj = 0x13e;
    for (UW r = 0; r < SETUP_ROWS; r++) t.row[r] = row_block(r, x, y);
    t.hl_bitmap = 0x1fd;
    t.hl_edit_bitmap = 0x1fe;
    t.colour[0] = 1;
    t.colour[1] = 0;
    t.edit_colour[0] = 52;
    t.edit_colour[1] = 0;
    return t;
}

}  // namespace

const setup_tpl setup_tpl_lcd = make_tpl(40, 40);   // four rows under the title on the 240-line OSD
const setup_tpl setup_tpl_tv = make_tpl(40, 40);   // the TV canvas takes the same table

extern "C" void setup_datetime_step(setup_datetime *dt, int f, int a)
{
    using stepper = INT (*)(datetime_fields *, INT, step_result *);
    static constexpr stepper steppers[FIELDS] = {datetime_step_year, datetime_step_month, datetime_step_day,
                                                 datetime_step_hour, datetime_step_minute};
    datetime_fields d = {.minute = dt->minute, .hour = dt->hour, .day = dt->day, .month = dt->month, .year = dt->year};
    step_result r{};
    steppers[f >= 0 && f < FIELDS ? f : FIELD_MINUTE](&d, a, &r);
    dt->minute = d.minute, dt->hour = d.hour, dt->day = d.day, dt->month = d.month, dt->year = d.year;
}

extern "C" UB setup_number_step(UB c, int a)
{
    if (a > 0) {
        if (c == ' ') return '0';
        if (c == '9') return 'A';
        if (c == 'Z') return ' ';
        if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'Y')) return static_cast<UB>(c + 1);
        return c;
    }
    if (c == ' ') return 'Z';
    if (c == '0') return ' ';
    if (c == 'A') return '9';
    if ((c >= '1' && c <= '9') || (c >= 'B' && c <= 'Z')) return static_cast<UB>(c - 1);
    return c;
}

extern "C" int setup_row_create(setup_row *r, UW index, const setup_tpl *tpl)
{
    if (!r || !tpl || index >= SETUP_ROWS) return -1;
    memset(r, 0, sizeof *r);
    ui_base_create(&r->hdr, index, tpl);
    r->tpl = tpl;
    const setup_row_tpl &rt = tpl->row[index];
    ui_text_create(&r->title, rt.title_obj, rt.title_entry, nullptr, tpl->lang);
    ui_text_create(&r->value, rt.value_obj, rt.value_entry, nullptr, tpl->lang);
    ui_bitmap_create(&r->value_bmp, rt.value_bmp_obj, nullptr);
    ui_bitmap_create(&r->highlight_bmp, rt.hl_obj, nullptr);
    r->title.prim.ops->set_position(&r->title.prim, &rt.x, &rt.y);
    editor_create(&r->option, r, 0, opt_on, opt_off, opt_message, opt_bind);
    editor_create(&r->datetime, r, 1, dt_on, dt_off, dt_message, dt_bind);
    editor_create(&r->number, r, 2, cn_on, cn_off, cn_message, cn_bind);
    if (app_pref) memcpy(r->number.number, app_pref + PREF_SERIAL_TEXT, SETUP_NUMBER_CELLS);
    r->hdr.on_message = row_message;
    r->hdr.off = row_off;
    r->confirm = row_confirm;
    r->open_editor = row_open_editor;
    r->highlight = row_highlight;
    r->refresh = row_refresh;
    r->bind = row_bind;
    return 0;
}

extern "C" int setup_list_create(setup_list *l, const setup_tpl *tpl, const setup_list_rec *rec)
{
    if (!l || !tpl || !rec) return -1;
    memset(l, 0, sizeof *l);
    ui_base_create(&l->hdr, 0, rec);
    l->tpl = tpl;
    l->list = rec;
    l->count = rec->item_count < SETUP_ITEMS_MAX ? rec->item_count : SETUP_ITEMS_MAX;
    ui_bitmap_create(&l->background, tpl->bg_obj, nullptr);
    ui_text_create(&l->title, tpl->title_obj, tpl->title_entry, nullptr, tpl->lang);
    ui_bitmap_create(&l->page, tpl->page_obj, nullptr);
    for (UW i = 0; i < SETUP_ROWS; i++) setup_row_create(&l->rows[i], i, tpl);
    l->hdr.on = list_on;
    l->hdr.off = list_off;
    l->hdr.on_message = list_message;
    l->add_item = list_add_item;
    l->get_value = list_get_value;
    l->show_page = list_show_page;
    l->hide_all = list_hide_all;
    l->close = list_close;
    l->prev_item = list_prev;
    l->next_item = list_next;
    return 0;
}
