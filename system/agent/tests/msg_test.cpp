// Message ports: numbering, local calls in fragments, missing ports, repeated packets.
#include "loopback.h"

using namespace looptest;

namespace {

class Msg : public Loop {
protected:
    // The receiver task, and a host that acknowledges every data packet and keeps what it got.
    void start_host(std::vector<std::vector<UB>> *got) {
        spawn(3, [] { msg_receiver_task(0); });
        spawn(4, [got] {
            for (;;) {
                std::vector<UB> p;
                while (host_take_data(p)) {
                    if (got)
                        got->push_back(std::vector<UB>(p.begin() + 12, p.end()));
                }
                dly_tsk(1);
            }
        });
    }
};

}  // namespace

TEST_F(Msg, PortNumbersAndNames) {
    run(
        [] {
            ASSERT_EQ(msg_service_init(), 0);
            EXPECT_EQ(msg_port_create(0, "a"), 1);
            EXPECT_EQ(msg_port_create(0, "b"), 2);
            EXPECT_EQ(msg_port_create(0, "a"), 0);
            EXPECT_EQ(msg_last_error(), MSG_EARG);
            EXPECT_EQ(msg_port_create(2, "c"), 0);
            EXPECT_EQ(msg_last_error(), MSG_ENOPORT);
            EXPECT_EQ(msg_port_create(32768, "d"), 0);
            EXPECT_EQ(msg_last_error(), MSG_EARG);
            EXPECT_EQ(msg_port_number("b"), 2u);
            char name[8];
            EXPECT_EQ(msg_port_name(1, name), 0);
            EXPECT_STREQ(name, "a");
            EXPECT_EQ(msg_port_delete(1), 0);
            EXPECT_EQ(msg_port_delete(1), MSG_ENOPORT);
            EXPECT_EQ(msg_port_create(0, "e"), 1);   // the lowest free number again
            EXPECT_EQ(msg_call(MSG_DEST(2, 1), "x", 1, name, 8), MSG_EGROUP);
            EXPECT_EQ(msg_call(MSG_DEST(1, 0), "x", 1, name, 8), MSG_ENOPORT);
            EXPECT_EQ(msg_call(MSG_DEST(1, 1), nullptr, 1, name, 8), MSG_EARG);
        },
        false);
}

TEST_F(Msg, LargeLocalCallArrivesWholeWithOneWakeUp) {
    run(
        [this] {
            ASSERT_EQ(msg_service_init(), 0);
            ASSERT_EQ(msg_port_create(7, "svc"), 7);
            static UW got_len;
            static msg_hdr got_hdr;
            static UB *got;
            got = static_cast<UB *>(dev_mem_alloc(3000));
            spawn(5, [] {
                UW len = 0;
                ASSERT_EQ(msg_receive(7, 3000, got, &got_hdr, &len), 0);
                got_len = len;
                UW sum = 0;
                for (UW i = 0; i < len; i++)
                    sum += got[i];
                msg_reply(&got_hdr, &sum, sizeof sum);
                ext_tsk();
            });
            static UB req[3000];
            UW want = 0;
            for (int i = 0; i < 3000; i++)
                want += (req[i] = static_cast<UB>(i * 7));
            UW answer = 0;
            EXPECT_EQ(msg_call(MSG_DEST(1, 7), req, sizeof req, &answer, sizeof answer), 4);
            EXPECT_EQ(answer, want);
            EXPECT_EQ(got_len, 3000u);
            EXPECT_EQ(got_hdr.kind, MSG_CALL);
            EXPECT_EQ(got_hdr.sender, MSG_SELF);
            EXPECT_EQ(got_hdr.remaining, 2u);        // the first of three fragments
            EXPECT_EQ(msg_port_wakeups(7), 1u);
            EXPECT_EQ(memcmp(got + 1400, req + 1400, 1600), 0);
            // A reply to a caller that is gone.
            EXPECT_EQ(msg_reply(&got_hdr, &want, 4), MSG_EGONE);
        },
        false);
}

TEST_F(Msg, CallToMissingPortFailsTwiceWithNotices) {
    static std::vector<std::vector<UB>> sent;
    sent.clear();
    run(
        [this] {
            ASSERT_EQ(msg_service_init(), 0);
            start_host(&sent);
            UB ans[4];
            EXPECT_EQ(msg_call(MSG_DEST(1, 99), "hello", 5, ans, sizeof ans), MSG_ENOANSWER);
            ASSERT_EQ(sent.size(), 2u);   // one kind-8 notice per attempt
            for (auto &n : sent) {
                msg_hdr h;
                memcpy(&h, n.data(), sizeof h);
                EXPECT_EQ(h.kind, MSG_NOPORT);
                EXPECT_EQ(h.src, 99);
            }
        },
        false);
}

TEST_F(Msg, HostCallIsDeliveredOnceAndAnswered) {
    static std::vector<std::vector<UB>> sent;
    sent.clear();
    run(
        [this] {
            ASSERT_EQ(msg_service_init(), 0);
            ASSERT_EQ(msg_port_create(5, "echo"), 5);
            start_host(&sent);
            msg_hdr h{MSG_CALL, 5, 0x4001, 3, 77, 1, 0x0a000001, 0, 3};
            std::vector<UB> d(reinterpret_cast<UB *>(&h), reinterpret_cast<UB *>(&h) + sizeof h);
            d.insert(d.end(), {'a', 'b', 'c'});
            host_send(packet(LINK_DATA, 20, static_cast<UW>(d.size()), 0, d));
            host_send(packet(LINK_DATA, 21, static_cast<UW>(d.size()), 0, d));   // same message again
            UB buf[16];
            msg_hdr got;
            UW len = 0;
            ASSERT_EQ(msg_receive(5, sizeof buf, buf, &got, &len), 0);
            EXPECT_EQ(len, 3u);
            EXPECT_EQ(got.seq, 77);
            EXPECT_EQ(msg_reply(&got, "ok", 2), 0);
            dly_tsk(20);
            ASSERT_EQ(sent.size(), 1u);
            msg_hdr a;
            memcpy(&a, sent[0].data(), sizeof a);
            EXPECT_EQ(a.kind, MSG_ANSWER);
            EXPECT_EQ(a.dst, 0x4001);
            EXPECT_EQ(a.seq, 77);
            EXPECT_EQ(std::string(sent[0].begin() + 24, sent[0].end()), "ok");
            EXPECT_EQ(msg_last_error(), MSG_ENOANSWER);   // the second copy was dropped by the filter
        },
        false);
}

TEST_F(Msg, HostCallGoesOutInFragmentsOfTheLinkLimit) {
    static std::vector<msg_hdr> frags;
    frags.clear();
    run(
        [this] {
            ASSERT_EQ(msg_service_init(), 0);
            spawn(3, [] { msg_receiver_task(0); });
            spawn(4, [] {
                UB seq = 50;
                for (;;) {
                    std::vector<UB> p;
                    while (host_take_data(p)) {
                        msg_hdr h;
                        memcpy(&h, p.data() + 12, sizeof h);
                        frags.push_back(h);
                        if (h.remaining == 0) {   // the whole call is in: answer it
                            msg_hdr a{MSG_ANSWER, h.src, h.dst, 2, static_cast<UH>(h.seq - 2), h.call, 9, 0, 2};
                            std::vector<UB> d(reinterpret_cast<UB *>(&a), reinterpret_cast<UB *>(&a) + sizeof a);
                            d.insert(d.end(), {'o', 'k'});
                            host_send(packet(LINK_DATA, seq++, static_cast<UW>(d.size()), 0, d));
                        }
                    }
                    dly_tsk(1);
                }
            });
            static UB req[3000];
            char ans[8] = {};
            EXPECT_EQ(msg_call(MSG_DEST(MSG_GROUP_HOST, 0x4001), req, sizeof req, ans, sizeof ans), 2);
            EXPECT_STREQ(ans, "ok");
            ASSERT_EQ(frags.size(), 3u);
            const UH sizes[3] = {1400, 1400, 200};
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(frags[i].size, sizes[i]);
                EXPECT_EQ(frags[i].remaining, 2u - i);
                EXPECT_EQ(frags[i].seq, frags[0].seq + i);   // consecutive sequence numbers
            }
        },
        false);
}
