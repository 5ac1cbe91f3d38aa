// The stream manager: registration (a failing init gets no id and the command fails), tables by
// id, the twelve handles, and general commands refused for an id that is not registered.
#include "stream_fixture.h"

namespace {

using namespace streamtest;

int init_calls;
int ok_init() { init_calls++; return 0; }
int bad_init() { init_calls++; return -1; }
int zero_func(UW, UW, UW) { return 7; }

stream_io_ops table(int (*init)()) {
    stream_io_ops o = str_null_ops;
    o.init = init;
    o.func = zero_func;
    return o;
}

class Manager : public Streams {};

TEST_F(Manager, RegistryHandlesAndForwarding) {
    run([] {
        init_calls = 0;
        static stream_io_ops good = table(ok_init), bad = table(bad_init);
        UW id = 1234;
        // a back-end whose init fails is not registered, the id is not touched, and the caller
        // learns it (the command fails rather than leaving it a stale id)
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&bad), u(&id)), -1);
        EXPECT_EQ(id, 1234u);
        for (UW i = 0; i < STREAM_BACKENDS; i++) {
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&good), u(&id)), 0);
            EXPECT_EQ(id, i);
        }
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&good), u(&id)), -1);   // the sixteenth
        EXPECT_EQ(init_calls, 1 + STREAM_BACKENDS);
        const stream_io_ops *p = nullptr;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_CREATE, STREAM_BACKENDS, u(&p)), -1);
        EXPECT_EQ(p, nullptr);
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_CREATE, 3, u(&p)), 0);
        EXPECT_EQ(p, &good);
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_DELETE, u(&p), 0), 0);
        EXPECT_EQ(p, nullptr);
        // general commands go to the named back-end's func, and to none for an unknown id
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_FLUSH, 2, 0), 7);
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_FLUSH, STREAM_BACKENDS, 0), -1);

        stream_handle *hs[STREAM_HANDLES];
        for (auto &h : hs) {
            h = handle();
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->ctx, nullptr);
        }
        stream_handle *extra = reinterpret_cast<stream_handle *>(1);
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&extra)), -1);
        EXPECT_EQ(extra, nullptr);
        stream_handle mine{};
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(&mine)), -1);
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(hs[5])), 0);
        EXPECT_EQ(handle(), hs[5]);   // the lowest free slot
    });
}

}  // namespace
