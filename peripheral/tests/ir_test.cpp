// IR remote: each protocol decoded from the widths its remote sends, repeats, stray widths,
// overflow, the key map and the texts of misuse.
#include "periph_fixture.h"

#include <vector>

#include "peripheral/gpio.h"
#include "peripheral/ir.h"
#include "peripheral/keys.h"
#include "soc/ir.h"

using namespace periphtest;

namespace {

using widths = std::vector<uint16_t>;

// Pulse widths in receiver counts (about 76 us each), as each remote sends them.
widths nec(uint32_t code) {
    widths w = {118, 57};
    for (int i = 31; i >= 0; i--) {
        w.push_back(7);
        w.push_back((code >> i) & 1 ? 21 : 7);
    }
    return w;
}

widths kaseikyo(const uint8_t (&b)[6]) {
    widths w = {46, 22};
    for (uint8_t byte : b)
        for (int i = 7; i >= 0; i--) {
            w.push_back(5);
            w.push_back((byte >> i) & 1 ? 16 : 5);
        }
    return w;
}

widths sirc(uint32_t command, uint32_t device) {
    widths w = {31};
    for (int i = 0; i < 7; i++) { w.push_back(7); w.push_back((command >> i) & 1 ? 15 : 7); }
    for (int i = 0; i < 5; i++) { w.push_back(7); w.push_back((device >> i) & 1 ? 15 : 7); }
    return w;
}

// RC-5 bi-phase (1: space then mark, 0: mark then space, 889 us halves = 11.7 counts), from
// the levels of the half bits: runs of equal halves become one width; the idle line before
// the frame and a trailing space are not widths of their own.
widths rc5(unsigned toggle, unsigned address, unsigned command) {
    std::vector<int> halves;
    const unsigned bits = 1u << 13 | 1u << 12 | toggle << 11 | address << 6 | command;
    for (int i = 13; i >= 0; i--) {
        const int v = (bits >> i) & 1;
        halves.push_back(v ? 0 : 1);
        halves.push_back(v ? 1 : 0);
    }
    widths w = {60};   // the idle gap, with the first start bit's first half
    for (std::size_t i = 1; i < halves.size();) {
        std::size_t j = i;
        while (j < halves.size() && halves[j] == halves[i]) j++;
        if (j == halves.size() && halves[i] == 0) break;   // trailing space: the idle line
        w.push_back(j - i == 1 ? 11 : 23);
        i = j;
    }
    return w;
}

std::vector<UW> g_codes;
void on_code(UW code) { g_codes.push_back(code); }

class Ir : public Periph {
protected:
    void SetUp() override {
        Periph::SetUp();
        g_codes.clear();
    }
    void run_ir(std::function<void()> body) {
        run([body] {
            irq_board_init();
            gpio_init();
            ASSERT_EQ(ir_init(), 0);
            ASSERT_EQ(ir_add_callback(on_code), 0);
            body();
        });
    }
};

void send(const widths &w) {
    soc::ir_feed(w);
    dly_tsk(1);
}

TEST_F(Ir, NecFramesAndRepeatsDecode) {
    run_ir([] {
        send(nec(0x0100bcbd));
        send({118, 28});   // repeat
        send(nec(0xfe01a55a));
        const std::vector<UW> want = {0x0100bcbd, 0, 0xfe01a55a};
        EXPECT_EQ(g_codes, want);
        EXPECT_EQ(soc::ir_pending(), 0u);
    });
}

TEST_F(Ir, EveryOtherProtocolDecodesFromItsTimings) {
    run_ir([] {
        ASSERT_EQ(ir_set_protocol(IR_PROTO_KASEIKYO), 0);
        const uint8_t k[6] = {0x02, 0x20, 0x80, 0x00, 0x3d, 0xbd};
        send(kaseikyo(k));
        ASSERT_EQ(ir_set_protocol(IR_PROTO_SIRC), 0);
        send(sirc(0x15, 0x01));
        send(sirc(0x7f, 0x1f));
        ASSERT_EQ(ir_set_protocol(IR_PROTO_RC5), 0);
        send(rc5(0, 0x05, 0x35));
        send(rc5(1, 0x1f, 0x00));
        send(rc5(0, 0x00, 0x3f));
        EXPECT_EQ(ir_set_protocol(99), -1);   // keeps RC-5
        send(rc5(1, 0x0a, 0x15));
        const std::vector<UW> want = {0x80003dbd, 0x00010015, 0x001f007f,
                                      0x00050035, 0x001f0000, 0x0000003f, 0x000a0015};
        EXPECT_EQ(g_codes, want);
    });
}

TEST_F(Ir, StrayWidthsAreDroppedAndTheFrameStillDecodes) {
    run_ir([] {
        widths w = nec(0x01004c4d);
        w.insert(w.begin(), 40);
        w.insert(w.begin(), 3);
        send(w);
        send({200});   // noise alone
        send(nec(0x0100d2d3));
        const std::vector<UW> want = {0x01004c4d, 0x0100d2d3};
        EXPECT_EQ(g_codes, want);
    });
}

TEST_F(Ir, OverflowDropsTheBurst) {
    run_ir([] {
        widths w = nec(0x01005253);
        widths two = w;
        two.insert(two.end(), w.begin(), w.end());   // 132 widths: more than the FIFO holds
        send(two);
        EXPECT_TRUE(g_codes.empty());
        send(w);
        ASSERT_EQ(g_codes.size(), 1u);
        EXPECT_EQ(g_codes[0], 0x01005253u);
    });
}

TEST_F(Ir, CallsBeforeInitSayWhyAndRegisterNothing) {
    run([this] {
        irq_board_init();
        EXPECT_EQ(ir_add_callback(on_code), -1);
        EXPECT_EQ(ir_del_callback(on_code), -1);
        EXPECT_EQ(ir_enable(), -1);
        EXPECT_EQ(ir_disable(), -1);
        const std::string text = console_text(*console);
        std::size_t n = 0;
        for (std::size_t p = text.find("IR is not initialized!"); p != std::string::npos;
             p = text.find("IR is not initialized!", p + 1))
            n++;
        EXPECT_EQ(n, 4u) << text;
        ASSERT_EQ(ir_init(), 0);
        send(nec(0x0100bcbd));
        EXPECT_TRUE(g_codes.empty());
    });
}

std::vector<UW> g_keys;
void on_key(UW key) { g_keys.push_back(key); }

TEST_F(Ir, RemoteCodesBecomeKeyValues) {
    run_ir([] {
        g_keys.clear();
        ASSERT_EQ(board_ir_keys_init(on_key), 0);
        for (uint32_t code : {0x0100bcbdu, 0x01004140u, 0x01009293u, 0x12345678u, 0x0100f0f1u})
            send(nec(code));
        const std::vector<UW> want = {0x0a, 0x28, 0x3b, 0x33};
        EXPECT_EQ(g_keys, want);
        ASSERT_EQ(ir_disable(), 0);
        send(nec(0x0100bcbd));
        EXPECT_EQ(g_keys.size(), 4u);
    });
}

}  // namespace
