// Frames and packets over the in-process channel pair.
#include <arch/mmu.h>

#include "loopback.h"

using namespace looptest;

namespace {

class Link : public Loop {};

}  // namespace

TEST_F(Link, OneBytePayloadIsSixWords) {
    run(
        [] {
            ASSERT_EQ(link_frame_init(), 0);
            const UB one = 0x5a;
            ASSERT_EQ(link_frame_send(&one, 1), 0);
            std::vector<UW> want = {0x5f504544u, 0x44414548u, 0x5b5a0100u, 0, 0x5f444e45u, 0x41544144u};
            ASSERT_EQ(chan().to_host.size(), 6u);
            for (int i = 0; i < 6; i++)
                if (i != 3) {
                    EXPECT_EQ(chan().to_host[i], want[i]) << i;
                }
            EXPECT_EQ(chan().to_host[3] & 0xff, 0x5au);   // the padding bytes are not cleared
        },
        false);
}

TEST_F(Link, BadHeaderChecksumIsSkipped) {
    run(
        [] {
            ASSERT_EQ(link_frame_init(), 0);
            host_send({1, 2, 3, 4, 5}, true);
            host_send({9, 8, 7});
            UB buf[16];
            EXPECT_EQ(link_frame_receive(buf, sizeof buf, 1), 3);
            EXPECT_EQ(buf[0], 9);
            EXPECT_EQ(buf[2], 7);
            // A frame whose end marker is wrong is dropped too.
            std::vector<UW> f = frame({6, 6});
            f.back() ^= 1;
            for (UW w : f)
                chan().to_fw.push_back(w);
            host_send({4});
            EXPECT_EQ(link_frame_receive(buf, sizeof buf, 1), 1);
            EXPECT_EQ(buf[0], 4);
        },
        false);
}

TEST_F(Link, RepeatedDataPacketIsAcknowledgedButDeliveredOnce) {
    run(
        [] {
            ASSERT_EQ(link_init(), 0);
            host_send(packet(LINK_DATA, 5, 2, 0, {0xaa, 0xbb}));
            host_send(packet(LINK_DATA, 5, 2, 0, {0xaa, 0xbb}));
            host_send(packet(LINK_PROBE, 9, 0, 0));
            host_send(packet(LINK_DATA, 6, 1, 0, {0xcc}));
            UB hdr[12], buf[16];
            EXPECT_EQ(link_receive(hdr, buf, sizeof buf), 2);
            EXPECT_EQ(buf[1], 0xbb);
            EXPECT_EQ(link_receive(hdr, buf, sizeof buf), 1);
            EXPECT_EQ(buf[0], 0xcc);
            std::vector<std::pair<UB, UB>> answers;
            std::vector<UB> p;
            while (host_take(p))
                answers.push_back({p[0], p[1]});
            EXPECT_EQ(answers, (std::vector<std::pair<UB, UB>>{{LINK_ACK, 5}, {LINK_ACK, 5}, {LINK_PROBE_ANS, 9}, {LINK_ACK, 6}}));
        },
        false);
}

TEST_F(Link, SendWithoutAcknowledgementReportsFailureAfterFiveTries) {
    run(
        [this] {
            ASSERT_EQ(link_init(), 0);
            const UB d[3] = {1, 2, 3};
            uint32_t t0 = coretest::now_ms();
            EXPECT_EQ(link_send(d, 3, nullptr, 0), -1);
            // Five waits of 50 periods of the 1 ms handler (the first one starts inside a period).
            EXPECT_GE(coretest::now_ms() - t0, 246u);
            EXPECT_LE(coretest::now_ms() - t0, 250u);
            int frames = 0;
            std::vector<UB> p;
            while (host_take(p)) {
                EXPECT_EQ(p[0], LINK_DATA);
                EXPECT_EQ(p[1], 2);   // the first data packet carries 2, repeated unchanged
                frames++;
            }
            EXPECT_EQ(frames, 5);
            EXPECT_EQ(link_send(nullptr, 0, nullptr, 0), LINK_EARG);
            EXPECT_EQ(link_send(nullptr, 4, d, 1), LINK_EARG);

            // With a receiver and a host that acknowledges, the send succeeds at once.
            spawn(3, [] {
                UB h[12], b[64];
                for (;;)
                    link_receive(h, b, sizeof b);
            });
            spawn(4, [] {
                std::vector<UB> q;
                while (!host_take(q))
                    dly_tsk(1);
                host_send(packet(LINK_ACK, q[1], 0, 0));
                ext_tsk();
            });
            EXPECT_EQ(link_send(d, 1, d + 1, 2), 0);
        },
        false);
}

TEST_F(Link, MemoryAccessIsBoundToTheMemoryMap) {
    run(
        [] {
            ASSERT_EQ(link_init(), 0);
            static UB *target;
            target = reinterpret_cast<UB *>(coretest::test_cached_start + 0x1000);
            memset(target, 0, 16);
            mem_map_virtual = coretest::test_map();
            const UW inside = coretest::test_cached_start + 0x1000;
            // Write four bytes inside the map, then try one outside it.
            host_send(packet(LINK_MEMWR, 7, 4, inside));
            host_send({1, 2, 3, 4, 1});   // data, then the block number
            host_send(packet(LINK_MEMWR_END, 7, 0, 0));
            static UB outside[8];
            host_send(packet(LINK_MEMWR, 8, 4, static_cast<UW>(reinterpret_cast<uintptr_t>(outside))));
            host_send({9, 9, 9, 9, 1});
            host_send(packet(LINK_MEMWR_END, 8, 0, 0));
            host_send(packet(LINK_MEMRD, 9, 4, inside));
            host_send(packet(LINK_MEMRD_REQ, 9, 4, 1));
            host_send(packet(LINK_MEMRD_END, 9, 0, 0));
            host_send(packet(LINK_DATA, 3, 1, 0, {0}));   // ends the test's receive
            UB h[12], b[8];
            EXPECT_EQ(link_receive(h, b, sizeof b), 1);
            EXPECT_EQ(target[0], 1);
            EXPECT_EQ(target[3], 4);
            EXPECT_EQ(outside[0], 0);
            std::vector<UB> p;
            std::vector<UB> types;
            std::vector<UB> block;
            while (host_take(p)) {
                types.push_back(p[0]);
                if (p[0] == LINK_MEMRD_BLK)
                    block.assign(p.begin() + 12, p.end());
            }
            EXPECT_EQ(types, (std::vector<UB>{LINK_MEMWR_ANS, LINK_MEMWR_ACK, LINK_MEMWR_ANS, LINK_MEMRD_ANS,
                                              LINK_MEMRD_BLK, LINK_ACK}));
            EXPECT_EQ(block, (std::vector<UB>{1, 2, 3, 4}));
        },
        false);
}
