// The audio layer's kernel wrappers and codec-task loop, the performance monitor access, and
// buffer units with their ports.
#include <zq4/pmu.h>

#include "audio_fixture.h"
#include "soc/cpu.h"

namespace {

using audiotest::Audio;

TEST(AudioChannels, ChannelCountOfModeCode)
{
    struct row {
        UW mode, ch;
    } rows[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {16, 3}, {18, 3}, {5, 4}, {20, 4}, {7, 5}, {22, 5}, {23, 6}, {99, 2}};
    for (const row &r : rows) EXPECT_EQ(audio_get_ch_num_by_mode(r.mode), r.ch) << r.mode;
    EXPECT_EQ(audio_ch_mode_channels(0x02, 1), 2u);
    EXPECT_EQ(audio_ch_mode_channels(0x17, 1), 6u);
    EXPECT_EQ(audio_ch_mode_channels(0x01, 1), 2u);   // one channel rounds up
    EXPECT_EQ(audio_ch_mode_channels(0x01, 0), 1u);
}

TEST(AudioPmu, WrapGivesModularDifferenceAndEventSelectKeepsOtherBits)
{
    soc::pmu_reset();
    pmu_enable();
    pmu_select_event(0, 0x33);
    soc::pmu_set_ccnt(0xfffffff0u);
    const UW a = pmu_read_cycles();
    soc::advance(1000);   // 1 us at the core clock: some hundreds of cycles, across the wrap
    const UW b = pmu_read_cycles();
    EXPECT_LT(b, a);
    EXPECT_GT(UW(b - a), 16u);
    const UW before = pmu_read_control();
    pmu_select_event(1, 0x0c);
    const UW after = pmu_read_control();
    EXPECT_EQ(after & 0xff001u, before & 0xff001u);
    EXPECT_EQ((after >> 20) & 0xffu, 0x0cu);
    pmu_count_irq_on(1);
    EXPECT_TRUE(pmu_read_control() & PMU_IRQ_COUNT1);
    pmu_disable();
    const UW frozen = pmu_read_cycles();
    soc::advance(1000);
    EXPECT_EQ(pmu_read_cycles(), frozen);
}

// A codec task with a 2-state table: message 0 goes 0 -> 1, message 1 is invalid everywhere.
au_task probe;
int ops_run;
void probe_op(au_task *) { ops_run++; }
const au_op probe_matrix[4] = {au_task_nop, probe_op, au_task_nop, au_task_nop};
void probe_pre(au_task *t) { t->next_state = t->cur->id == 0 && t->state == 0 ? 1 : AU_STATE_INVALID; }
void probe_entry(VP_INT) { au_task_loop(&probe); }

TEST_F(Audio, TaskLoopIgnoresInvalidMessagesAndFreesThem)
{
    run_audio(
        [] {
            memset(&probe, 0, sizeof probe);
            probe.pre = probe_pre;
            probe.matrix = probe_matrix;
            probe.nstates = 2;
            ops_run = 0;
            ASSERT_EQ(au_task_create(&probe, probe_entry, 20, 8, 256, "probe"), 0);
            T_RMPL before{};
            ref_mpl(probe.mpl_id, &before);
            ASSERT_EQ(au_task_send_cmd(probe.dtq_id, probe.mpl_id, 1, 0, 0), 0);
            dly_tsk(1);
            EXPECT_EQ(probe.state, 0u);
            EXPECT_EQ(ops_run, 0);
            ASSERT_EQ(au_task_send_cmd(probe.dtq_id, probe.mpl_id, 0, 0, 0), 0);
            dly_tsk(1);
            EXPECT_EQ(probe.state, 1u);
            EXPECT_EQ(ops_run, 1);
            T_RMPL after{};
            ref_mpl(probe.mpl_id, &after);
            EXPECT_EQ(after.fmplsz, before.fmplsz);   // both messages went back to the pool
            EXPECT_EQ(au_task_send_msg(probe.dtq_id, 4), -1);
            void *big = audio_malloc(probe.mpl_id, 100000);
            EXPECT_EQ(big, AUDIO_NOMEM);
        },
        2000, false);
    const std::string out = uart_text();
    EXPECT_NE(out.find("AU: audio_ipsnd_msg: Wrong audio command!"), std::string::npos);
    EXPECT_NE(out.find("audio_malloc failed id:"), std::string::npos);
}

TEST_F(Audio, BufferUnitPortsAndLastOfFrame)
{
    run_audio(
        [this] {
            au_buf_unit *u = abu_create(4, 8 * 2 * 4);
            ASSERT_NE(u, nullptr);
            u->samples = 8;
            au_node n{};
            au_node_init(&n, 1, u, au_port_alloc(), nullptr, 0, 0, 2, 0);
            au_link link{};
            ASSERT_EQ(au_link_init(&link, nullptr, nullptr, nullptr), 0);
            au_link_attach_reader(&link, &n);
            W src[2 * 12];
            for (int i = 0; i < 24; i++) src[i] = i + 1;
            // A disabled port drops the data.
            EXPECT_EQ(abu_write(&n, src, 4, 12, 12, 2, 0), 0u);
            EXPECT_EQ(abu_desc_queued(u), 0u);
            au_port_set_state(n.in_port, AU_PORT_ENABLED);
            // 12 samples with `last`: one full block and one padded block marked last-of-frame.
            EXPECT_EQ(abu_write(&n, src, 4, 12, 12, 2, 1), 12u);
            EXPECT_EQ(abu_desc_queued(u), 2u);
            EXPECT_EQ(abu_samples_readable(u), 16u);
            W dst[2 * 16] = {};
            UW lof = 0;
            EXPECT_EQ(abu_read(&n, dst, 4, 16, 2, &lof, 8), 8u);
            EXPECT_EQ(lof, 0u);   // not before the end of the marked block
            EXPECT_EQ(dst[0], 1);
            EXPECT_EQ(dst[16], 13);   // plane 1
            EXPECT_EQ(abu_read(&n, dst, 4, 16, 2, &lof, 16), 8u);
            EXPECT_EQ(lof, 1u);
            EXPECT_EQ(dst[3], 12);
            EXPECT_EQ(dst[4], 0);   // padding
            EXPECT_EQ(dst[16 + 3], 24);
            // All blocks queued: a writer waits until the reader releases one.
            for (int i = 0; i < 4; i++) abu_write(&n, src, 4, 8, 8, 2, 0);
            EXPECT_EQ(abu_desc_free(u), 0u);
            static bool wrote;
            wrote = false;
            static au_node *np;
            np = &n;
            static W s2[16];
            spawn(9, [] {
                abu_write(np, s2, 4, 8, 8, 2, 0);
                wrote = true;
            });
            dly_tsk(5);
            EXPECT_FALSE(wrote);
            abu_read(&n, dst, 4, 16, 2, &lof, 8);
            dly_tsk(5);
            EXPECT_TRUE(wrote);
            // A linear-buffer move into less room leaves the rest in the first.
            au_lbuf_pair *p = lbuf_pair_create(64, 16);
            ASSERT_NE(p, nullptr);
            memset(p->first->wp, 7, 40);
            p->first->wp += 40;
            p->first->filled = 40;
            lbuf_move(p);
            EXPECT_EQ(p->second->filled, 16u);
            EXPECT_EQ(p->first->filled, 24u);
        },
        2000, false);
}

}  // namespace
