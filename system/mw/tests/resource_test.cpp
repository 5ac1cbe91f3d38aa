// The resource manager: alternatives, enable and disable, categories, sets that fail part way.
#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/resource.h"

using namespace coretest;
using logtext::printed;

namespace {

UW owner_of(UW id) {
    const mw_res_desc d{id, 0, 0};
    return static_cast<UW>(mw_res_get_owner(&d));
}

int request(UW op, TMO tmo) { return mw_resource_cmd(MW_RESOURCE_REQUEST, op, static_cast<UW>(tmo)); }
int liberate(UW op, UW ch) { return mw_resource_cmd(MW_RESOURCE_LIBERATE, op, ch); }

class Res : public Core {
protected:
    void run(std::function<void()> body) {
        start([body] {
            ASSERT_EQ(mw_resource_init(), 0);
            body();
        });
        run_ms(1000);
    }
};

}  // namespace

TEST_F(Res, SecondRequestTakesTheAlternative) {
    run([] {
        EXPECT_EQ(request(0xb800100eu, 10), 0);
        EXPECT_EQ(owner_of(0xe), 0xb800100eu);
        const mw_res_desc d8{0x8, 0, 0};
        EXPECT_EQ(mw_resource_liberate(&d8), 0);   // 0x8 free again, 0xe still held
        const uint32_t t0 = now_ms();
        EXPECT_EQ(request(0xb800100eu, 10), 1);    // 0xe times out, 0x10e is taken
        EXPECT_EQ(now_ms() - t0, 10u);
        EXPECT_EQ(owner_of(0x10e), 0xb800100eu);
        EXPECT_EQ(liberate(0xb800100eu, 1), 0);
        EXPECT_EQ(owner_of(0x10e), 0u);
        EXPECT_EQ(owner_of(0xe), 0xb800100eu);
        EXPECT_EQ(liberate(0xb800100eu, 2), -1);
        EXPECT_TRUE(printed("Unknown channel id 2"));
        EXPECT_EQ(request(0xb8001014u, 0), -1);
        EXPECT_TRUE(printed("MWRES REQUEST: Unknown Operation"));
    });
}

TEST_F(Res, DisableOnlyWhenFree) {
    run([] {
        const mw_res_desc d{0x16, 0, 0};
        ASSERT_EQ(request(0xb800100bu, 0), 0);
        EXPECT_EQ(mw_resource_set_status(&d, 0), -1);
        EXPECT_TRUE(printed("mw_resource_set_status: 22 is occupied. Release it first."));
        EXPECT_EQ(liberate(0xb800100bu, 0), 0);
        EXPECT_EQ(mw_resource_set_status(&d, 0), 0);
        EXPECT_TRUE(printed("mw_resource_set_status: status DISABLED"));
        UW st = 9;
        EXPECT_EQ(mw_resource_get_status(&d, &st), 0);
        EXPECT_EQ(st, 0u);
        EXPECT_EQ(request(0xb800100bu, 0), -1);
        EXPECT_TRUE(printed("mw_resource_request: resource disabled"));
        EXPECT_EQ(mw_resource_set_status(&d, 2), -1);
        EXPECT_TRUE(printed("mw_resource_set_status: status 2 not allowed"));
        // Category 2 holds two units: one taken still counts as occupied.
        const mw_res_desc v{0x404, 0, 0};
        ASSERT_EQ(mw_resource_request(&v, 0, 5), 0);
        EXPECT_EQ(mw_resource_set_status(&v, 0), -1);
    });
}

TEST_F(Res, AddRefusesDuplicatesAndUnknownCategories) {
    run([] {
        const mw_res_desc dup{0x10e, 1, 0x101};
        EXPECT_EQ(mw_resource_add(&dup), -1);
        EXPECT_TRUE(printed("mw_resource_add: 270 already exist"));
        const mw_res_desc cat13{MW_RES_ID(13, 0), 1, 0x101};
        EXPECT_EQ(mw_resource_add(&cat13), -1);
        EXPECT_TRUE(printed("mw_resource_add: No such resource category"));
        const mw_res_desc ok{MW_RES_ID(10, 0), 7, 0x101};
        EXPECT_EQ(mw_resource_add(&ok), 0);
        UW type = 0;
        EXPECT_EQ(mw_res_get_type(&ok, &type), 0);
        EXPECT_EQ(type, 7u);
        const mw_res_desc none{0x7e, 0, 0};
        EXPECT_EQ(mw_res_get_owner(&none), -1);
        EXPECT_TRUE(printed("mw_res_get_owner: No such resource 7e"));
    });
}

// The recording set takes 0x404 ... 0xe, 0x12, then waits for 0x10, which someone else holds:
// everything it took goes back.
TEST_F(Res, ASetWhoseLastRequestTimesOutGivesBackWhatItTook) {
    run([] {
        const mw_res_desc d10{0x10, 0, 0};
        ASSERT_EQ(mw_resource_request(&d10, 0, 0x1234), 0);
        EXPECT_EQ(request(0xb800100cu, 5), -1);
        EXPECT_TRUE(printed("mw_res_request: Request timeout"));
        for (UW id : {0x404u, 0x104u, 0x204u, 0x8u, 0xau, 0xeu, 0x10eu, 0x12u})
            EXPECT_EQ(owner_of(id), 0u) << std::hex << id;
        EXPECT_EQ(owner_of(0x10), 0x1234u);
        ASSERT_EQ(mw_resource_liberate(&d10), 0);
        EXPECT_EQ(request(0xb800100cu, 5), 0);   // every unit was given back
        EXPECT_EQ(owner_of(0x10), 0xb800100cu);
        EXPECT_EQ(liberate(0xb800100cu, 0), 0);
        EXPECT_EQ(mw_resource_liberate(&d10), -1);
        EXPECT_TRUE(printed("MW_RESOURCE_LIBERATE: 8 Not occupied yet"));
    });
}

TEST_F(Res, ConditionalSetsNeedThePreviewOfTheirOperation) {
    run([] {
        ASSERT_EQ(request(0xb8001015u, 0), 0);   // the duplex preview holds the preview set
        EXPECT_EQ(request(0xb8001012u, 0), -1);
        EXPECT_EQ(owner_of(0x6), 0u);
        EXPECT_EQ(request(0xb8001016u, 0), 0);
        EXPECT_TRUE(printed("Request MW_RESOURCE_DPLX_AV_RECORD"));
        EXPECT_EQ(owner_of(0x6), 0xb8001016u);
        EXPECT_EQ(owner_of(0xc), 0xb8001016u);
        EXPECT_EQ(liberate(0xb8001016u, 0), 0);
        EXPECT_EQ(liberate(0xb8001015u, 0), 0);
        EXPECT_TRUE(printed("Release MW_RESOURCE_DPLX_PREVIEW"));
        EXPECT_EQ(owner_of(0x2), 0u);
    });
}
