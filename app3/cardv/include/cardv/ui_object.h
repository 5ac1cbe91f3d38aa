// The car recorder's small GUI object model: every element begins with a common header (its
// index, flags, the model it is built from and six common operations), then its own fields and
// operations. Three primitives wrap one GUI object of the display channels (a text and two bitmap
// kinds); a page groups up to six child elements and routes messages to the one with the focus.
// Every drawing goes to both display channels (mask 3). An operation on a record that is not
// constructed (flags bit 0 clear) returns -1 and changes nothing.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UI_FLAG_CONSTRUCTED 0x01u
#define UI_FLAG_ACTIVE 0x02u
#define UI_NO_FOCUS 255u
#define UI_PAGE_CHILDREN 6

struct ui_base;
typedef int (*ui_layout_fn)(struct ui_base *self);
typedef int (*ui_message_fn)(struct ui_base *self, UW msg, UW p1, UW p2);
typedef int (*ui_set_flags_fn)(struct ui_base *self, INT keep, UW set);
typedef int (*ui_get_flags_fn)(struct ui_base *self);
typedef int (*ui_switch_fn)(struct ui_base *self, INT arg);

// The common header; every element record starts with it.
typedef struct ui_base {
    UW index;          // the element's index in its parent; a primitive's GUI object id
    UW flags;          // UI_FLAG_ bits
    const void *model; // the static layout or data record the element is built from
    ui_layout_fn layout;
    ui_message_fn on_message;
    ui_set_flags_fn set_flags;   // flags = set | (keep & flags)
    ui_get_flags_fn get_flags;
    ui_switch_fn on;
    ui_switch_fn off;
} ui_base;

// The 36-byte descriptor a primitive copies from its model.
typedef struct ui_desc {
    UW word[9];
} ui_desc;

// A 16-bit x, y (or width, height) pair as the primitives take it.
typedef UH ui_coord;
typedef int (*ui_lang_fn)(void);   // the current GUI language

struct ui_prim;
// The primitive operations, in this order; an operation a class does not have returns -1.
typedef struct ui_prim_ops {
    int (*set_descriptor)(struct ui_prim *self, const ui_desc *desc);
    int (*show)(struct ui_prim *self);
    int (*hide)(struct ui_prim *self);
    int (*get_state)(struct ui_prim *self);
    int (*set_position)(struct ui_prim *self, const ui_coord *x, const ui_coord *y);
    int (*set_string)(struct ui_prim *self, UW string);
    int (*set_text)(struct ui_prim *self, const UH *text);
    int (*set_bitmap)(struct ui_prim *self, UW bitmap);
    int (*set_colours)(struct ui_prim *self, UW a, UW b);
    int (*set_size)(struct ui_prim *self, const ui_coord *w, const ui_coord *h);
} ui_prim_ops;

// What the three primitives share: the header, the descriptor and the operation table.
typedef struct ui_prim {
    ui_base hdr;
    ui_desc desc;
    const ui_prim_ops *ops;
} ui_prim;

typedef struct ui_bitmap {
    ui_prim prim;
    UW bitmap;     // the bitmap bound last (0 none)
    UW string;     // the string bound last (0 none)
} ui_bitmap;
typedef ui_bitmap ui_bitmap2;

typedef struct ui_text {
    ui_prim prim;
    UW entry;          // the object's own string entry, which set_text writes
    ui_lang_fn lang;   // null: set_text does nothing
    int (*print_2d)(struct ui_text *self, INT value);   // "%02ld"
    int (*print_4d)(struct ui_text *self, INT value);   // "%04ld"
    int (*print_char)(struct ui_text *self, INT c);     // "%c"
    UW string;         // the string bound last
    UW colour_a, colour_b;
} ui_text;

typedef struct ui_page {
    ui_base hdr;
    UB child_count;
    UB focus;          // UI_NO_FOCUS for none
    UH reserved;
    int (*blur)(struct ui_page *self);
    int (*add_child)(struct ui_page *self, ui_base *child);
    int (*focus_child)(struct ui_page *self, INT id, INT arg);
    ui_base *child[UI_PAGE_CHILDREN];
} ui_page;

// Constructors: clear the record, fill its operations, store the arguments, set the constructed
// bit; 0, or -1 for a null record (and for a text without a language getter).
int ui_base_create(ui_base *self, UW index, const void *model);
int ui_text_create(ui_text *self, UW object, UW entry, const ui_desc *desc, ui_lang_fn lang);
int ui_bitmap_create(ui_bitmap *self, UW object, const ui_desc *desc);
int ui_bitmap2_create(ui_bitmap2 *self, UW object, const ui_desc *desc);
int ui_page_create(ui_page *self, UW index);

// The default common operations, for elements that build on the base.
int ui_base_set_flags(ui_base *self, INT keep, UW set);
int ui_base_get_flags(ui_base *self);
int ui_base_on(ui_base *self, INT arg);
int ui_base_off(ui_base *self, INT arg);

// The key code of a button message (0xd8010000 + code), or -1 for another message.
int ui_key_code(UW msg);

#ifdef __cplusplus
}
#endif
