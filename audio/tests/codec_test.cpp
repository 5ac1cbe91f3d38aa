// The ES8388 driver and the codec control layer, judged by the codec model's transaction log:
// every sequence with its waits, for both chip revisions; bus errors; the beep's write queue.
#include "audio_fixture.h"

namespace {

using audiotest::Audio;

// Both markers are negative, so neither can be taken for a register number in an op's first field.
constexpr int W8 = -1;   // {W8, ms}: a wait of at least ms before the next transaction
constexpr int RD = -2;   // {RD, reg}: a read of reg

// An ordinary entry is a write of val to reg; with W8 or RD in reg, val is the milliseconds or the
// register read.
struct op {
    int reg, val;
};

// The log against the expected writes, reads and waits.
void expect_log(const std::vector<soc::es8388_txn> &log, const std::vector<op> &want, const char *what)
{
    // i walks the log and k the expectations; they drift apart because a wait takes up a step but
    // no transaction.
    size_t i = 0;
    uint64_t wait_ms = 0;
    for (size_t k = 0; k < want.size(); k++) {
        const op &o = want[k];
        if (o.reg == W8) {
            // The wait is held until the next transaction. A second wait in a row would replace
            // this one, not add to it, and a wait at the end of the list would go unchecked.
            wait_ms = uint64_t(o.val);
            continue;
        }
        // This has to be an ASSERT, since the next line would otherwise index past the end of the
        // log. It leaves only this helper; the calling test goes on.
        ASSERT_LT(i, log.size()) << what << ": log ends before step " << k;
        const soc::es8388_txn &t = log[i];
        if (o.reg == RD) {
            EXPECT_FALSE(t.write) << what << " step " << k;
            // For a read only the register is compared, not the value the chip returned.
            EXPECT_EQ(t.reg, o.val) << what << " step " << k;
        } else {
            EXPECT_TRUE(t.write) << what << " step " << k;
            EXPECT_EQ(t.reg, o.reg) << what << " step " << k;
            EXPECT_EQ(t.value, o.val) << what << " step " << k << " reg " << o.reg;
        }
        if (wait_ms) {
            ASSERT_GT(i, 0u);
            // The gap is cut to whole milliseconds, so one millisecond short is accepted, and
            // fewer than five over: for {W8, 50} a gap of 49 to 54 passes. Transactions with no
            // wait before them have no timing check.
            const uint64_t gap = (t.t_ns - log[i - 1].t_ns) / 1000000;
            EXPECT_GE(gap + 1, wait_ms) << what << " step " << k;
            EXPECT_LT(gap, wait_ms + 5) << what << " step " << k;
            wait_ms = 0;
        }
        i++;
    }
    EXPECT_EQ(i, log.size()) << what << ": more transactions than expected";
}

const std::vector<op> init_rev0 = {
    {RD, 0x28},   {0x00, 0x80}, {W8, 50},     {0x00, 0x05}, {0x02, 0xf3}, {0x08, 0x00}, {0x2b, 0x80},
    {0x2d, 0x10}, {0x00, 0x35}, {0x01, 0x72}, {0x07, 0x7a}, {0x09, 0x40}, {0x0a, 0xf1}, {0x0b, 0x00},
    {0x35, 0xa0}, {0x38, 0x02}, {0x0c, 0x0c}, {0x0d, 0x02}, {0x0e, 0x20}, {0x10, 0x00}, {0x11, 0x00},
    {0x12, 0xd2}, {0x13, 0x90}, {0x14, 0x05}, {0x15, 0x06}, {0x16, 0x11}, {0x17, 0x18}, {0x18, 0x02},
    {0x19, 0x02}, {0x1a, 0x00}, {0x1b, 0x00}, {0x27, 0xb8}, {0x2a, 0xb8}, {0x03, 0x00}, {0x02, 0x30},
    {0x02, 0x00}, {0x04, 0x2c}, {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e}, {0x08, 0x00},
    {0x08, 0x00},   // the DAI's format through the dispatcher: slave mode
};
// The waits add up to 240 ms, which is why the tests that start from an initialised codec sleep
// 400 ms first.
const std::vector<op> init_rev1 = {
    {RD, 0x28},   {0x00, 0x80}, {W8, 20},     {0x00, 0x06}, {W8, 20},     {0x35, 0xa0}, {0x01, 0x50},
    {0x02, 0xf3}, {0x2b, 0x80}, {0x00, 0x36}, {0x08, 0x00}, {0x09, 0x99}, {0x0a, 0xf0}, {0x0b, 0x02},
    {0x0c, 0x0c}, {0x0d, 0x02}, {0x12, 0xe2}, {0x13, 0xc0}, {0x14, 0x05}, {0x15, 0x06}, {0x16, 0x13},
    {0x17, 0x18}, {0x18, 0x02}, {0x19, 0x02}, {0x1a, 0x00}, {0x1b, 0x00}, {0x27, 0xb8}, {0x2a, 0xb8},
    {0x02, 0x00}, {0x04, 0x3c}, {W8, 200},    {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e},
    {0x03, 0x00}, {0x08, 0x00}, {0x08, 0x00},
};

std::vector<op> power_down()
{
    std::vector<op> v;
    // The ramp lowers all four registers to one level before going to the next: 29 levels from
    // 0x1c to 0, hence 116 writes, with no wait between them.
    for (int x = 0x1c; x >= 0; x--)
        for (int r = 0x2e; r <= 0x31; r++) v.push_back({r, x});
    for (op o : {op{0x19, 0xe6}, op{0x04, 0x00}, op{W8, 10}, op{0x04, 0xc0}, op{W8, 10}, op{0x03, 0xff}, op{0x02, 0xf3}})
        v.push_back(o);
    return v;
}
// The same sequence is expected of both revisions, so on revision 0 register 0x04 ends at 0x3c,
// not at the 0x2c its init sequence leaves.
const std::vector<op> power_up = {{0x02, 0x00}, {0x03, 0x00}, {0x04, 0x00}, {W8, 10}, {0x04, 0x3c}, {W8, 10},
                                  {0x19, 0x02}, {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e}};

struct seq_case {
    // Also the test's name suffix, so it must be unique and alphanumeric; a name starting with
    // "Out" skips the check of the result.
    const char *name;
    int rev;
    std::function<int()> run;
    std::vector<op> want;
};

std::vector<seq_case> cases()
{
    // On revision 0 this differs from the init sequence in 0x12 (0xe2, not 0xd2) and 0x16 (0x10,
    // not 0x11); on revision 1 the values repeat those of the init.
    const std::vector<op> mic0 = {{0x03, 0x00}, {0x09, 0x40}, {0x0a, 0xf1}, {0x0b, 0x00}, {0x12, 0xe2}, {0x16, 0x10}};
    const std::vector<op> mic1 = {{0x03, 0x00}, {0x09, 0x99}, {0x0a, 0xf0}, {0x0b, 0x02}, {0x12, 0xe2}, {0x16, 0x13}};
    const std::vector<op> line = {{0x03, 0xff}, {0x0f, 0xf0}, {0x12, 0x2a}, {0x09, 0x00}, {0x0a, 0x50}};
    // The output cases start from what the init left in register 0x04, so a change there changes
    // them too. Out1On0 goes from 0x2c to 0x20 (0x2c & 0xf3) and back to 0x2c; Out2On1 writes 0x3c
    // unchanged, then 0x0c.
    return {
        {"PowerUp0", 0, [] { return aucodec_power_up_all(); }, power_up},
        {"PowerUp1", 1, [] { return aucodec_power_up_all(); }, power_up},
        {"PowerDown0", 0, [] { return aucodec_power_down_all(); }, power_down()},
        {"PowerDown1", 1, [] { return aucodec_power_down_all(); }, power_down()},
        {"InputMic0", 0, [] { return aucodec_set_input_mode(1); }, mic0},
        {"InputMic1", 1, [] { return aucodec_set_input_mode(1); }, mic1},
        {"InputLine0", 0, [] { return aucodec_set_input_mode(2); }, line},
        {"InputOff0", 0, [] { return aucodec_set_input_mode(0); }, {{0x03, 0xff}}},
        // Outputs: out1 on and out2 off keep the register's other bits (read first); the out1b
        // pair is not the ES8388's (a message, and the dispatcher reports it).
        {"Out1On0", 0, [] { aucodec_set_outputs(1); return 0; }, {{RD, 0x04}, {0x04, 0x2c & 0xf3}, {RD, 0x04}, {0x04, 0x2c}}},
        {"Out2On1", 1, [] { aucodec_set_outputs(4); return 0; }, {{RD, 0x04}, {0x04, 0x3c}, {RD, 0x04}, {0x04, 0x0c}}},
        {"ClockChange0", 0, [] { return aucodec_set_format_all(4, 3) | aucodec_set_rate_all(44100); }, {{0x08, 0x00}}},
    };
}

class Es8388Seq : public Audio, public ::testing::WithParamInterface<seq_case> {};

TEST_P(Es8388Seq, TransactionLogEqualsTheSequence)
{
    const seq_case &c = GetParam();
    soc::es8388_set_revision(c.rev);
    soc::board_reset();
    // Stays -9 if the board does not come up and the body never runs, so the result check fails
    // too.
    int r = -9;
    run_audio(
        [&] {
            dly_tsk(400);   // the init task's codec start-up
            EXPECT_EQ(es8388_rev, c.rev);
            // Drops the start-up's transactions, so the log begins with the case's own first one.
            soc::es8388_log_clear();
            r = c.run();
        },
        3000, false);
    // Put back for the tests that follow in the same process.
    soc::es8388_set_revision(0);
    if (std::string(c.name).rfind("Out", 0) != 0) {
        EXPECT_EQ(r, 0);
    }
    expect_log(soc::es8388_log(), c.want, c.name);
}

INSTANTIATE_TEST_SUITE_P(Audio, Es8388Seq, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class Es8388Init : public Audio, public ::testing::WithParamInterface<int> {};

TEST_P(Es8388Init, PowerOnSequenceOfTheRevision)
{
    const int rev = GetParam();
    soc::es8388_set_revision(rev);
    soc::board_reset();
    // The body only waits, and the log is not cleared: it must match from the very first read of
    // the start-up.
    run_audio([] { dly_tsk(600); }, 3000, false);
    soc::es8388_set_revision(0);
    expect_log(soc::es8388_log(), rev ? init_rev1 : init_rev0, rev ? "init rev 1" : "init rev 0");
    const std::string out = uart_text();
    EXPECT_NE(out.find(rev ? ">>>>>>>>>>>>>>>>data is 0x28" : ">>>>>>>>>>>>>>>>data is 0x0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Audio, Es8388Init, ::testing::Values(0, 1));

TEST_F(Audio, CodecNackIsAnErrorAndCounted)
{
    run_audio(
        [] {
            dly_tsk(400);
            aucodec *c = aucodec_get(0);
            ASSERT_NE(c, nullptr);
            soc::es8388_set_nack(true);
            const UW before = c->bus_errors;
            EXPECT_EQ(aucodec_power_up_all(), -1);
            EXPECT_EQ(aucodec_read(c, 0x04), -1);
            // One error comes from the power-up and one from the read.
            EXPECT_EQ(c->bus_errors, before + 2);   // the sequence stops at the first refused write
            soc::es8388_set_nack(false);
            EXPECT_EQ(aucodec_power_up_all(), 0);
            // Revision 0: a register from 0x36 up is still written.
            const UW v = 0x12;
            const aucodec_reg_req req = {0, 0x38, const_cast<UW *>(&v)};
            EXPECT_EQ(aucodec_reg_write(&req), 0);
            EXPECT_EQ(soc::es8388_reg(0x38), 0x12);
            UB pair[2] = {0, 0};
            aucodec_clock_for_rate(44100, pair);
            EXPECT_EQ(pair[0], 11);
            EXPECT_EQ(pair[1], 1);
            aucodec_clock_for_rate(7350, pair);
            EXPECT_EQ(pair[0], 0xff);
            EXPECT_EQ(aucodec_mclk_ratio(48000), 256);
            // 256 x 48000 = 12288000, in step with the ratio above.
            EXPECT_EQ(aucodec_mclk_hz(48000), 12288000u);
        },
        3000, false);
    EXPECT_NE(uart_text().find("write failed"), std::string::npos);
}

TEST_F(Audio, BeepQueueHoldsWritesInOrderAndAFullQueueWaits)
{
    // These live outside the body because the spawned task writes them and the last check comes
    // after the run.
    bool writer_done = false;
    int writer_result = -9;
    run_audio(
        [&, this] {
            dly_tsk(400);
            soc::es8388_log_clear();
            aucodec_beep_hold(1);
            // The power-down ramp alone is 123 writes: more than the queue's 64.
            spawn(12, [&] {
                writer_result = aucodec_power_down_all();
                writer_done = true;
            });
            dly_tsk(50);
            // The ramp fills the queue before its first wait: 64 entries are 16 levels of four
            // registers, 0x1c down to 0x0d, and the writer blocks on the next. It needs a task of
            // its own so that this one can lift the hold.
            EXPECT_FALSE(writer_done);
            EXPECT_EQ(aucodec_queue_count(), AUCODEC_QUEUE);
            EXPECT_TRUE(soc::es8388_log().empty());   // nothing reached the chip
            EXPECT_GE(aucodec_queue_waits, 1u);
            aucodec_beep_hold(0);
            EXPECT_EQ(aucodec_flush_queue(), 0);
            // Time for the writer to queue the rest of the ramp and sit through its two 10 ms
            // waits.
            dly_tsk(200);
            EXPECT_TRUE(writer_done);
        },
        3000, false);
    EXPECT_EQ(writer_result, 0);
    // Every write arrived, in order (the waits inside the ramp happen while queueing).
    std::vector<op> want;
    // Waits are left out because the writer spends them while queueing, so they say nothing about
    // the gaps on the bus; only order, values and count are compared.
    for (const op &o : power_down())
        if (o.reg != W8) want.push_back(o);
    expect_log(soc::es8388_log(), want, "queued power-down");
}

}  // namespace
