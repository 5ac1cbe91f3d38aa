// The DCF engine on card images: configuration, roots, refresh and numbering.

#include "dcf_engine_fixture.h"

using namespace dcfeng;

namespace {

TEST_F(Engine, DefaultNumberingStartsAt100ZelivZeli0001)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(root(3)->root_fcount, 2);
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(record("JPG", 0), "D:\\DCIM\\100ZELIV\\ZELI0004.JPG");
    });
    expect_clean(img);
}

}  // namespace
