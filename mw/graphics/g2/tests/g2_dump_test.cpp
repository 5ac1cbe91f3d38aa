// The VOUT pipe's OSD dump (0x1353) on a card: "D:\OSD_0000.bmp", which ImageMagick opens and
// which equals the OSD buffer shown (no display registered: a grey palette).
#include <cstring>
#include <fstream>
#include <vector>

#include "card_fixture.h"
#include "g2_start.h"
#include "g2/g2_anim.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_res.h"
#include "mqueue/mqueue.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"

using fattest::run;

namespace {

using g2start::u;
int cmd(UW c, UW p1 = 0, UW p2 = 0) { return VQP_graphics_cmd(c, p1, p2); }
constexpr UW W = 100, H = 30;   // an OSD of 100 × 30: rows of 100 bytes, padded to 100 in the file

class Dump : public cardtest::Card {};

TEST_F(Dump, TheOsdDumpIsABitmapOfTheShownBuffer)
{
    const std::string img = pc_card("c.img", 64, "-F 32");
    run_card(img, [] {
        ASSERT_EQ(mq_mem_init(), 0);
        static INT slot = 3;   // the card as the active storage slot: drive D:
        ASSERT_EQ(VQP_system_cmd(MW_SYS_ACTIVE_SLOT_SET, u(&slot), 0), 0);
        static g2_obj t[2];
        t[0].w = W, t[0].h = H;
        ASSERT_NO_FATAL_FAILURE(g2start::vout_instance(t, nullptr, 0));
        g2_vout_view v{};
        ASSERT_EQ(g2_voutbuf_view(0, &v), 0);
        g2_gda_select(0);
        g2_gda_area *a = g2_gda_area_of(v.osd);
        ASSERT_NE(a, nullptr);
        UB *shown = a->buf[1 - a->cur];
        for (UW y = 0; y < H; y++)
            for (UW x = 0; x < W; x++) shown[y * a->pitch_bytes + x] = UB((x * 2 + y * 5) & 0xff);
        g2_gda_deselect();
        EXPECT_EQ(cmd(G2_GUI_DUMP, 0, 0), 0);
    });
    std::vector<UB> ref;
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++) ref.push_back(UB((x * 2 + y * 5) & 0xff));
    {
        std::ofstream f(path("ref.pgm"), std::ios::binary);
        f << "P5\n" << W << " " << H << "\n255\n";
        f.write(reinterpret_cast<const char *>(ref.data()), std::streamsize(ref.size()));
    }
    ASSERT_EQ(run("mcopy " + m(img) + " ::OSD_0000.bmp " + path("osd.bmp")).status, 0);
    const auto id = run("identify " + path("osd.bmp"));
    EXPECT_EQ(id.status, 0) << id.text;
    EXPECT_NE(id.text.find(" 100x30 "), std::string::npos) << id.text;
    const auto ae = run("compare -metric AE " + path("osd.bmp") + " " + path("ref.pgm") + " null:");
    EXPECT_EQ(ae.text, "0") << ae.text;
}

}  // namespace
