// The OV4689's parameter proxy: the getters by slot, their selectors and messages, and the
// second variants while the image-algorithm mode is 3.
#include <gtest/gtest.h>

#include <zq4/byteorder.h>

#include "aaa/param_proxy.h"
#include "aaa/sensor.h"
#include "aaa3a_fixture.h"
#include "proxy_fixture.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using testsupport::img_algo_fake;

// Calls the getters of a freshly registered OV4689 proxy through its slot table and checks which
// block each pair of selectors returns and what is printed meanwhile. Versioned blocks are
// recognised by two little-endian words at their start: the structure version, then at byte 4 the
// parameter version, built from slot, selector and variant. The first part runs with
// image-algorithm mode 0; the second changes the faked answer to 3 and goes on with the same proxy
// pointer, so the order of the two parts matters.
UW param_version(const void *b) { return rd_le32(static_cast<const UB *>(b) + 4); }
UW struct_version(const void *b) { return rd_le32(static_cast<const UB *>(b)); }

TEST_F(Aaa, ProxyGettersBySlot)
{
    run([] {
        const sensor_param_proxy *p = aaatest::register_ov4689_proxy();
        EXPECT_EQ(p->sensor_id, 0x42u);
        EXPECT_STREQ(p->name, "ov4689_mipi_zq4");
        constexpr UW SCENE_TABLE = 1;   // a table with no version words
        struct c {
            // For ADJ_VIDEO, a is the colour and b the bin, and the block id packs them as bin <<
            // 4 | colour: (3, 1) gives 19. For ADJ_PHOTO, a is the bin.
            UW slot, a, b;
            UW id;              // the parameter version naming the block; 0: no table
            const char *line;   // what it printed, or null
        };
        const c cases[] = {
            {PROXY_NONE, 0, 0, 0, nullptr},
            {PROXY_IMG_PARAM, 0, 0, PROXY_BLOCK_ID(PROXY_IMG_PARAM, 0, 0), nullptr},
            {PROXY_AAA_PARAM, 0, 0, PROXY_BLOCK_ID(PROXY_AAA_PARAM, 0, 0), nullptr},
            {PROXY_DE_PARAM, 5, 0, PROXY_BLOCK_ID(PROXY_DE_PARAM, 5, 0), nullptr},
            {PROXY_DE_PARAM, 6, 0, PROXY_BLOCK_ID(PROXY_DE_PARAM, 6, 0), nullptr},
            {PROXY_DE_PARAM, 4, 0, 0, "unknown mode for DE_PARAM:4"},
            {PROXY_SCENE_DATA, 5, 0, SCENE_TABLE, nullptr},
            {PROXY_SCENE_DATA, 6, 0, 0, "unknown scene_set for SCENE_DATA:6"},
            {PROXY_ADJ_VIDEO, 3, 1, PROXY_BLOCK_ID(PROXY_ADJ_VIDEO, 1 << 4 | 3, 0), nullptr},
            {PROXY_ADJ_VIDEO, 0, 0, PROXY_BLOCK_ID(PROXY_ADJ_VIDEO, 0, 0), nullptr},
            {PROXY_ADJ_VIDEO, 4, 1, 0, "unknown param for ADJ_VIDEO_PARAM: color:4 bin:1"},
            {PROXY_ADJ_VIDEO, 2, 2, 0, nullptr},   // a bin other than 0 and 1: nothing said
            {PROXY_ADJ_PHOTO, 3, 0, PROXY_BLOCK_ID(PROXY_ADJ_PHOTO, 3, 0), nullptr},
            {PROXY_ADJ_PHOTO, 4, 0, 0, "unknown param for ADJ_PHOTO_PARAM: bin:4"},
            {PROXY_HISO_PARAM, 1, 0, PROXY_BLOCK_ID(PROXY_HISO_PARAM, 1, 0), nullptr},
            {PROXY_HISO_PARAM, 2, 0, 0, "unknown mode for HI-ISO PARAM:2"},
            {PROXY_LAST, 0, 0, 0, nullptr},
        };
        for (const c &k : cases) {
            SCOPED_TRACE(testing::Message() << "slot " << k.slot << " (" << k.a << ", " << k.b << ")");
            const void *t = nullptr;
            // The slot is called with no null check, so even PROXY_NONE and PROXY_LAST must hold a
            // callable getter that returns null.
            const auto lines = printed_by([&] { t = p->get[k.slot](k.a, k.b, 0); });
            if (k.id) {
                // Ends the whole lambda on failure, because the version read below would
                // dereference the null pointer.
                ASSERT_NE(t, nullptr);
                if (k.id != SCENE_TABLE) {   // scene sets carry no version words
                    EXPECT_EQ(param_version(t), k.id);
                }
            } else {
                EXPECT_EQ(t, nullptr);
            }
            // The whole list is compared, so a case with a null line fails if its getter prints
            // anything.
            EXPECT_EQ(aaatest::texts(lines), k.line ? std::vector<std::string>{k.line} : std::vector<std::string>{});
        }
        EXPECT_EQ(struct_version(p->get[PROXY_ADJ_VIDEO](1, 0, 0)), ADJ_STRUCT_VERSION);
        EXPECT_EQ(struct_version(p->get[PROXY_AAA_PARAM](0, 0, 0)), AAA_PARAM_VERSION);
        // Four video blocks a bin, 32636 bytes apart.
        const UB *b0 = static_cast<const UB *>(p->get[PROXY_ADJ_VIDEO](0, 1, 0));
        const UB *b3 = static_cast<const UB *>(p->get[PROXY_ADJ_VIDEO](3, 1, 0));
        // Byte pointers make the difference a byte count: 3 * 32636 = 97908 from colour 0 to
        // colour 3 of bin 1.
        EXPECT_EQ(b3 - b0, 3 * ptrdiff_t(ADJ_VIDEO_BLOCK_SIZE));

        // Image-algorithm mode 3: the second variants, seen at the next request.
        img_algo_fake::get().answer(IMG_CMD_MULTI_AAA_MODE, 3);
        // Nothing is registered again, so this holds only if the getter asks for the mode at each
        // call.
        EXPECT_EQ(param_version(p->get[PROXY_AAA_PARAM](0, 0, 0)), PROXY_BLOCK_ID(PROXY_AAA_PARAM, 0, 1));
        EXPECT_EQ(param_version(p->get[PROXY_AAA_PARAM2](0, 0, 0)), PROXY_BLOCK_ID(PROXY_AAA_PARAM2, 0, 1));
        EXPECT_EQ(param_version(p->get[PROXY_MODE_BLOCK](0, 0, 0)), PROXY_BLOCK_ID(PROXY_MODE_BLOCK, 0, 1));
        EXPECT_EQ(param_version(p->get[PROXY_ADJ_VIDEO](3, 1, 0)), PROXY_BLOCK_ID(PROXY_ADJ_VIDEO, 1 << 4 | 3, 1));
        // The photo blocks have no second variant here: the id still ends in 0 under mode 3.
        EXPECT_EQ(param_version(p->get[PROXY_ADJ_PHOTO](1, 0, 0)), PROXY_BLOCK_ID(PROXY_ADJ_PHOTO, 1, 0));
        // The colour-correction list is the sensor layer's own.
        EXPECT_EQ(p->get[PROXY_CC_LIST](0, 0, 0), static_cast<const void *>(sensor_get_cc_table_list()));
        // Without this check the comparison above would also pass with null on both sides.
        EXPECT_NE(p->get[PROXY_CC_LIST](0, 0, 0), nullptr);
    });
}

}  // namespace
