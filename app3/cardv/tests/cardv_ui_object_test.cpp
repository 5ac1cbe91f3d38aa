// The GUI object model: the primitives as the GUI fake sees them, the page's children and focus,
// and the refusals of records that are not constructed.
#include <string.h>

#include "cardv_fixture.h"
#include "cardv/ui_object.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;
int lang() { return 2; }

// A child that records what it received and consumes what it is told to.
struct probe {
    ui_base b;
    int answer;
};
std::vector<std::string> events;
int probe_on(ui_base *b, INT arg)
{
    events.push_back("on" + std::to_string(b->index) + ":" + std::to_string(arg));
    return ui_base_on(b, arg);
}
int probe_off(ui_base *b, INT arg)
{
    events.push_back("off" + std::to_string(b->index));
    return ui_base_off(b, arg);
}
int probe_msg(ui_base *b, UW msg, UW, UW)
{
    events.push_back("msg" + std::to_string(b->index) + ":" + std::to_string(msg & 0xff));
    return reinterpret_cast<probe *>(b)->answer;
}
void make(probe &p, UW index, int answer)
{
    ui_base_create(&p.b, index, nullptr);
    p.b.on = probe_on;
    p.b.off = probe_off;
    p.b.on_message = probe_msg;
    p.answer = answer;
}

}  // namespace

TEST_F(Cardv, GuiPrimitivesDrawTheirObjectOnBothChannels)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        ui_text t;
        ui_bitmap b;
        ui_bitmap2 b2;
        ASSERT_EQ(ui_text_create(&t, 0x40, 0x300, nullptr, lang), 0);
        ASSERT_EQ(ui_bitmap_create(&b, 0x41, nullptr), 0);
        ASSERT_EQ(ui_bitmap2_create(&b2, 0x42, nullptr), 0);
        const ui_coord x = 120, y = 48, w = 64, h = 20;
        EXPECT_EQ(t.prim.ops->show(&t.prim), 0);
        EXPECT_EQ(t.prim.ops->set_position(&t.prim, &x, &y), 0);
        EXPECT_EQ(b.prim.ops->set_size(&b.prim, &w, &h), 0);
        EXPECT_EQ(b.prim.ops->set_bitmap(&b.prim, 0x1fe), 0);
        EXPECT_EQ(b.prim.ops->set_string(&b.prim, 0x77), 0);
        EXPECT_EQ(b2.prim.ops->set_bitmap(&b2.prim, 0x1fd), 0);
        EXPECT_EQ(t.prim.ops->set_colours(&t.prim, 52, 0), 0);
        for (int ch : {1, 2}) {
            EXPECT_TRUE(f.shown(ch, 0x40));
            EXPECT_EQ(f.obj_cmd(ch, 0x40, 0x1333), (std::array<UW, 4>{120, 120, 48, 48}));
            EXPECT_EQ(f.obj_cmd(ch, 0x41, 0x1332), (std::array<UW, 4>{64, 64, 20, 20}));
            EXPECT_EQ(f.bitmap(ch, 0x41), 0x1feu);
            EXPECT_EQ(f.string(ch, 0x41), 0x77u);
            EXPECT_EQ(f.bitmap(ch, 0x42), 0x1fdu);
            EXPECT_EQ(f.colors(ch, 0x40), (std::array<UW, 2>{52, 0}));
        }
        EXPECT_EQ(t.prim.ops->hide(&t.prim), 0);
        EXPECT_FALSE(f.shown(1, 0x40));
        // What a class does not have it refuses.
        EXPECT_EQ(t.prim.ops->set_bitmap(&t.prim, 1), -1);
        const UH wx[] = {0x78, 0};
        EXPECT_EQ(b.prim.ops->set_text(&b.prim, wx), -1);
        EXPECT_EQ(b2.prim.ops->set_string(&b2.prim, 1), -1);
        // The text's formatting writes its own string entry and binds it.
        struct row {
            int (*print)(ui_text *, INT);
            INT value;
            const char *text;
        };
        for (const row &r : {row{t.print_4d, 7, "0007"}, row{t.print_2d, 123, "123"}, row{t.print_2d, 5, "05"},
                             row{t.print_char, 'Q', "Q"}}) {
            EXPECT_EQ(r.print(&t, r.value), 0);
            EXPECT_EQ(f.shown_text(0x40), r.text);
        }
        EXPECT_TRUE(f.has("gui_text(0,300,2,0007)"));
        // Without a language getter the constructor says so and the text is not written.
        ui_text bare;
        EXPECT_EQ(ui_text_create(&bare, 0x43, 0x301, nullptr, nullptr), -1);
        EXPECT_EQ(bare.prim.ops->set_text(&bare.prim, wx), 0);
        EXPECT_EQ(f.text(0x301), "");
        // The descriptor is copied from the model, and a null one copies nothing.
        ui_desc d{};
        d.word[0] = 0x1234;
        ui_bitmap m;
        ui_bitmap_create(&m, 0x44, &d);
        EXPECT_EQ(m.prim.desc.word[0], 0x1234u);
        EXPECT_EQ(m.prim.ops->set_descriptor(&m.prim, nullptr), 0);
        EXPECT_EQ(m.prim.desc.word[0], 0x1234u);
    });
}

TEST_F(Cardv, GuiRecordsNotConstructedRefuseEveryOperation)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        ui_text t;
        ui_page p;
        ui_base b;
        ui_text_create(&t, 0x40, 0x300, nullptr, lang);
        ui_page_create(&p, 1);
        ui_base_create(&b, 3, nullptr);
        t.prim.hdr.flags &= ~UI_FLAG_CONSTRUCTED;
        p.hdr.flags &= ~UI_FLAG_CONSTRUCTED;
        b.flags = 0;
        f.calls.clear();
        const ui_coord x = 1;
        EXPECT_EQ(t.prim.ops->show(&t.prim), -1);
        EXPECT_EQ(t.prim.ops->set_position(&t.prim, &x, &x), -1);
        EXPECT_EQ(t.prim.ops->get_state(&t.prim), -1);
        EXPECT_EQ(t.print_4d(&t, 7), -1);
        EXPECT_EQ(p.add_child(&p, &b), -1);
        EXPECT_EQ(p.hdr.on(&p.hdr, 0), -1);
        EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + 0x11, 0, 0), -1);
        EXPECT_EQ(b.set_flags(&b, -1, 2), -1);
        EXPECT_EQ(b.get_flags(&b), -1);
        EXPECT_EQ(b.flags, 0u);
        EXPECT_TRUE(f.calls.empty());
        // The base's defaults: layout fails, every message is consumed, on and off move bit 1.
        ui_base_create(&b, 3, nullptr);
        EXPECT_EQ(b.layout(&b), -1);
        EXPECT_EQ(b.on_message(&b, 0x1234, 0, 0), 0);
        EXPECT_EQ(b.on_message(nullptr, 0x1234, 0, 0), -1);
        EXPECT_EQ(b.on(&b, 0), 0);
        EXPECT_EQ(b.get_flags(&b), 3);
        EXPECT_EQ(b.off(&b, 0), 0);
        EXPECT_EQ(b.get_flags(&b), 1);
    });
}

TEST_F(Cardv, GuiPageHoldsSixChildrenAndRoutesMessagesToItsFocus)
{
    run([&] {
        install();
        ui_page p;
        probe c[7];
        ASSERT_EQ(ui_page_create(&p, 9), 0);
        for (int i = 0; i < 7; i++) make(c[i], 10 + i, i == 1 ? 0 : -1);
        for (int i = 0; i < 6; i++) EXPECT_EQ(p.add_child(&p, &c[i].b), 0);
        EXPECT_EQ(p.add_child(&p, &c[6].b), -1);
        EXPECT_EQ(p.add_child(&p, nullptr), -1);
        EXPECT_EQ(p.child_count, 6);
        events.clear();
        // Without a focus a message is not consumed.
        EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + 0x11, 0, 0), -1);
        EXPECT_EQ(p.focus_child(&p, 10, 5), 0);
        EXPECT_EQ(p.focus_child(&p, 11, 6), 0);
        EXPECT_EQ(p.focus_child(&p, 99, 0), -1);   // no such child: the focus stays
        EXPECT_EQ(p.focus, 1);
        EXPECT_EQ(events, (std::vector<std::string>{"on10:5", "off10", "on11:6"}));
        // The focus child consumes.
        events.clear();
        EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + 0x02, 0, 0), 0);
        EXPECT_EQ(events, (std::vector<std::string>{"msg11:2"}));
        // A child that does not consume: the previous and menu keys blur the page.
        p.focus_child(&p, 12, 0);
        for (UW key : {0x11u, 0x02u}) {
            events.clear();
            EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + key, 0, 0), -1);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"msg12:2", "off12"}));
        EXPECT_EQ(p.focus, UI_NO_FOCUS);
        p.focus_child(&p, 13, 0);
        EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + 0x10, 0, 0), -1);
        EXPECT_EQ(p.focus, UI_NO_FOCUS);
        // A focus child that is not constructed fails at once.
        p.focus_child(&p, 14, 0);
        c[4].b.flags = 0;
        events.clear();
        EXPECT_EQ(p.hdr.on_message(&p.hdr, KEY + 0x02, 0, 0), -1);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(p.focus, 4);
        // On and off move the active bit; layout empties the page.
        EXPECT_EQ(p.hdr.on(&p.hdr, 0), 0);
        EXPECT_EQ(p.hdr.get_flags(&p.hdr), 3);
        EXPECT_EQ(p.hdr.off(&p.hdr, 0), 0);
        EXPECT_EQ(p.hdr.get_flags(&p.hdr), 1);
        EXPECT_EQ(p.hdr.layout(&p.hdr), 0);
        EXPECT_EQ(p.child_count, 0);
        EXPECT_EQ(p.focus, UI_NO_FOCUS);
    });
}
