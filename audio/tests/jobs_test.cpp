// The audio job table and the main task: every (job type, state, request) against the state
// machines, the registry's limits, and set-ups that cannot make a job.
#include "audio_fixture.h"

#include "audio/aujob.h"

namespace {

using audiotest::Audio;

// A codec task that follows its messages at once and counts them.
struct fake_task {
    // The codec operations below set this at once, and .chksta compares against it. The set-up
    // test also writes it directly, to put a task out of step with its job.
    UW state = AUTASK_IDLE;
    // Both counts outlast .destroy, which only frees the slot. They are cleared when the slot is
    // next handed out or by SetUp, so a test can still read them after the job is deleted.
    int setups = 0, destroyed = 0;
    bool used = false;
};
fake_task fakes[AUJOB_MAX];

// Hands out the first free slot. Assigning a fresh fake_task resets state and counts in the same
// step, so nothing carries over from the slot's last job. With every slot in use it returns null.
void *fake_create(audio_job *)
{
    for (fake_task &f : fakes)
        if (!f.used) return &(f = fake_task{.used = true});
    return nullptr;
}
fake_task *ft(audio_job *j) { return static_cast<fake_task *>(j->task); }
// Each operation finishes inside the call, with no task behind it, so a job's state depends only
// on the messages the main task handles. .fade reports nothing back: a job with a fade-out time
// stays in its fade-out state until the test posts the next event. .chksta returns 0 for a match
// and 1 otherwise.
const aujob_codec_ops fake_ops = {
    .create = fake_create,
    .destroy = [](void *t) { static_cast<fake_task *>(t)->destroyed++, static_cast<fake_task *>(t)->used = false; },
    .setup = [](audio_job *j) { ft(j)->setups++, ft(j)->state = AUTASK_READY; return 0; },
    .start = [](audio_job *j) { ft(j)->state = AUTASK_PROC; return 0; },
    .fade = [](audio_job *, UW, UW) { return 0; },
    .stop = [](audio_job *j) { ft(j)->state = AUTASK_READY; return 0; },
    .close = [](audio_job *j) { ft(j)->state = AUTASK_IDLE; return 0; },
    .chksta = [](void *t, UW s) { return static_cast<fake_task *>(t)->state == s ? 0 : 1; },
};

class AudioJobs : public Audio {
protected:
    void SetUp() override
    {
        Audio::SetUp();
        // The slots are global and would otherwise carry one test's use marks and counts into the
        // next.
        for (auto &f : fakes) f = fake_task{};
    }
    // Polls until the main task has handled n messages more than `before`, for at most 2000 delays
    // of 1. It returns silently on a time-out, so the caller's own check of the job's state has to
    // catch that.
    static void wait_handled(UW before, UW n)
    {
        for (int i = 0; i < 2000 && aumain_handled() < before + n; i++) dly_tsk(1);
    }
    // Posts the events one by one through the main task and waits for each.
    static void drive(audio_job *j, std::initializer_list<UW> events)
    {
        for (UW e : events) {
            // Read before the post: the main task may handle the message before the send returns,
            // and a count taken afterwards would wait for one message too many.
            const UW before = aumain_handled();
            ASSERT_EQ(aumain_snd_msg(UH(e), j->index, j->type), 0);
            wait_handled(before, 1);
        }
    }
    // The returned info points at one static parameter block that each call rewrites. A test may
    // change the block through the pointer, and the next call restores it, but two infos cannot
    // hold different frame sizes at once.
    static audio_job_info pcm_info(UW frame, UB src = 2, UB dst = 2)
    {
        static au_pcm_param p;
        p = au_pcm_param{16, 0, 0, frame};
        audio_job_info i{};
        i.pure_mode = 1;
        i.fade_out_time = 20;   // an encode fade-out that the codec task reports (none ends at once)
        i.src_sample_freq = i.dst_sample_freq = 48000;
        i.src_ch_mode = src;
        i.dst_ch_mode = dst;
        i.codec_type = AU_CODEC_PCM;
        i.codec_param_size = sizeof p;
        i.codec_param = &p;
        return i;
    }
};

TEST_F(AudioJobs, EveryRequestInEveryStateOfEveryType)
{
    // Marks a request the state refuses: the job must stay where it is.
    constexpr UW X = AUJOB_INVALID;
    struct row {
        UW type;
        std::vector<UW> path;   // events leading from IDLE to the state under test
        UW state;
        // Indexed by event number, holding the state that follows. In the ENCODE row with path {0,
        // 1}, only event 2 is accepted and leads to state 3, AUJOB_ENC_FADEOUT, which the next row
        // reaches with path {0, 1, 2}.
        UW next[AUJOB_NEVENTS];
    };
    const std::vector<row> rows = {
        {AUJOB_ENCODE, {}, AUJOB_IDLE, {1, X, X, X, X, X}},
        {AUJOB_ENCODE, {0}, AUJOB_READY, {X, 2, X, X, X, 0}},
        {AUJOB_ENCODE, {0, 1}, AUJOB_ENC_PROC, {X, X, 3, X, X, X}},
        {AUJOB_ENCODE, {0, 1, 2}, AUJOB_ENC_FADEOUT, {X, X, X, 4, X, X}},
        {AUJOB_ENCODE, {0, 1, 2, 3}, AUJOB_ENC_STOP, {X, X, X, X, 1, X}},
        {AUJOB_DECODE, {}, AUJOB_IDLE, {1, X, X, X, X, X}},
        {AUJOB_DECODE, {0}, AUJOB_READY, {X, 2, X, X, X, 0}},
        {AUJOB_DECODE, {0, 1}, AUJOB_FILLPCM, {X, X, 3, 1, 1, X}},
        {AUJOB_DECODE, {0, 1, 2}, AUJOB_PROC, {X, X, X, 4, 1, X}},
        {AUJOB_DECODE, {0, 1, 2, 3}, AUJOB_FADEOUT, {X, X, X, X, 1, X}},
        // A preview job posts its own data ready and fade-out done: FILLPCM and FADEOUT pass.
        {AUJOB_PREVIEW, {}, AUJOB_IDLE, {1, X, X, X, X, X}},
        {AUJOB_PREVIEW, {0}, AUJOB_READY, {X, 3, X, X, X, 0}},
        {AUJOB_PREVIEW, {0, 1}, AUJOB_PROC, {X, X, X, 1, 1, X}},
    };
    run_audio(
        [&] {
            aujob_register_codec(AUJOB_ENCODE, &fake_ops);
            aujob_register_codec(AUJOB_DECODE, &fake_ops);
            for (const row &r : rows) {
                // Each event gets a new job, since an accepted one moves the job out of the state
                // under test.
                for (UW ev = 0; ev < AUJOB_NEVENTS; ev++) {
                    audio_job_handle h{};
                    h.type = UB(r.type);
                    ASSERT_GE(audio_job_create(&h), 0);
                    audio_job *j = h.job;
                    // Filled in directly because audio_job_setup_info would post the set-up
                    // message itself, and the IDLE rows must choose their own first event. The
                    // parameters are copied into the job's own buffer, so they do not depend on
                    // the shared static block.
                    j->info = pcm_info(1024);
                    j->info.codec_param = j->codec_param;
                    memcpy(j->codec_param, pcm_info(1024).codec_param, sizeof(au_pcm_param));
                    for (UW e : r.path) drive(j, {e});
                    ASSERT_EQ(j->state, r.state) << "type " << r.type << " path to " << r.state;
                    drive(j, {ev});
                    if (r.type == AUJOB_PREVIEW) drive(j, {});   // its own follow-up message
                    // drive waits only for the message it posted. This gives the main task time
                    // for messages the job posts to itself, such as those taking a preview job
                    // from READY to PROC.
                    dly_tsk(10);
                    const UW want = r.next[ev] == X ? r.state : r.next[ev];
                    EXPECT_EQ(j->state, want) << "type " << r.type << " state " << r.state << " event " << ev;
                    // A job that is not idle cannot be deleted, so the state is forced back,
                    // whatever the event led to.
                    j->state = AUJOB_IDLE;
                    ASSERT_EQ(audio_job_delete(&h), 0);
                }
            }
            // An encode job without a fade-out time: its fade is over at once, the stop goes on to STOP.
            audio_job_handle h{};
            h.type = UB(AUJOB_ENCODE);
            ASSERT_GE(audio_job_create(&h), 0);
            audio_job *j = h.job;
            j->info = pcm_info(1024);
            // With 20 here the job would wait in AUJOB_ENC_FADEOUT, as the table expects. With 0
            // it must reach AUJOB_ENC_STOP without event 3 being posted by the test.
            j->info.fade_out_time = 0;
            j->info.codec_param = j->codec_param;
            memcpy(j->codec_param, pcm_info(1024).codec_param, sizeof(au_pcm_param));
            for (UW e : {0u, 1u, 2u}) drive(j, {e});
            dly_tsk(10);
            EXPECT_EQ(j->state, AUJOB_ENC_STOP);
            j->state = AUJOB_IDLE;
            ASSERT_EQ(audio_job_delete(&h), 0);
            EXPECT_EQ(aujob_count(), 0u);
        },
        60000);
    EXPECT_NE(uart_text().find("[audio_main_task_state_trans]Invalid Command !!! idx: 0, 1, 0, 0 2"), std::string::npos);
}

TEST_F(AudioJobs, RegistryLimits)
{
    // Start values differ from the expected results, so an assertion that leaves the lambda early
    // still fails the checks below.
    int r17 = 0, r16 = 0, free_entry = 0, again = -1;
    run_audio([&] {
        audio_job *j = nullptr;
        for (UW i = 0; i < AUJOB_MAX; i++) ASSERT_EQ(aujob_register(&j), int(i));
        r17 = aujob_register(&j);
        // An index outside the table gives -1, while entry 3, unregistered twice, gives -3 the
        // second time.
        r16 = aujob_unregister(16);
        ASSERT_EQ(aujob_unregister(3), 0);
        free_entry = aujob_unregister(3);
        // The table is full but for entry 3, so that index must come back.
        again = aujob_register(&j);
        for (UW i = 0; i < AUJOB_MAX; i++) aujob_unregister(i);
    });
    EXPECT_EQ(r17, -2);
    EXPECT_EQ(r16, -1);
    EXPECT_EQ(free_entry, -3);
    EXPECT_EQ(again, 3);
}

TEST_F(AudioJobs, NoCodecTaskRegisteredFailsTheCreation)
{
    int r = 0;
    run_audio([&] {
        aujob_register_codec(AUJOB_DECODE, nullptr);
        audio_job_handle h{};
        h.type = AUJOB_DECODE;
        r = audio_job_create(&h);
        // The entry taken for the job must not stay behind when its codec task cannot be made.
        EXPECT_EQ(aujob_count(), 0u);
    });
    EXPECT_EQ(r, -2);
    EXPECT_NE(uart_text().find("AUJOB: Can't create audio decoder task"), std::string::npos);
}

TEST_F(AudioJobs, SetUpsThatCannotMakeAJobAreRefusedAndTheJobStaysIdle)
{
    struct row {
        const char *what;
        UW type;
        std::function<void(audio_job_info &)> change;
        const char *message;
    };
    // Static because the info keeps only a pointer to its parameters.
    static au_adpcm_param small_block{12};
    static UB big_param[40];
    const std::vector<row> rows = {
        {"param size 33", AUJOB_ENCODE, [](audio_job_info &i) { i.codec_param_size = 33, i.codec_param = big_param; },
         "AUJOB: codec_param_size 33 refused"},
        {"PCM frame 0", AUJOB_ENCODE, [](audio_job_info &i) { static_cast<au_pcm_param *>(i.codec_param)->frame_samples = 0; },
         "No set PCM encode frame size"},
        {"unit too small", AUJOB_ENCODE,
         [](audio_job_info &i) { static_cast<au_pcm_param *>(i.codec_param)->frame_samples = 100000; },
         "AU2: Error, not enough audio encoding buffer size!"},
        {"decode unit too small", AUJOB_DECODE,
         [](audio_job_info &i) { static_cast<au_pcm_param *>(i.codec_param)->frame_samples = 100000; },
         "AU2: Error, not enough audio decoding buffer size!"},
        {"stereo into mono", AUJOB_DECODE, [](audio_job_info &i) { i.src_ch_mode = 2, i.dst_ch_mode = 1; },
         "AU2: Error, wrong audio channel setting! 2, 1"},
        {"ADPCM block 12 stereo", AUJOB_ENCODE,
         [](audio_job_info &i) {
             i.codec_type = AU_CODEC_ADPCM, i.codec_param = &small_block, i.codec_param_size = sizeof small_block;
         },
         "AUJOB: ADPCM block of 12 bytes too small"},
    };
    run_audio(
        [&] {
            aujob_register_codec(AUJOB_ENCODE, &fake_ops);
            aujob_register_codec(AUJOB_DECODE, &fake_ops);
            for (const row &r : rows) {
                audio_job_handle h{};
                h.type = UB(r.type);
                ASSERT_GE(audio_job_create(&h), 0);
                audio_job_info info = pcm_info(1024);
                r.change(info);
                h.data = &info;
                const UW before = aumain_handled();
                // A set-up can be refused in the call itself, which posts nothing to wait for, or
                // later by the main task. Both ways must leave the job idle, its codec task never
                // set up, and the message on the UART.
                if (audio_job_setup_info(&h) == 0) wait_handled(before, 1);
                EXPECT_EQ(h.job->state, AUJOB_IDLE) << r.what;
                EXPECT_EQ(ft(h.job)->setups, 0) << r.what;
                EXPECT_NE(uart_text().find(r.message), std::string::npos) << r.what;
                ASSERT_EQ(audio_job_delete(&h), 0);
            }
            // A good set-up goes on; a job that is not idle is not deleted and keeps its task.
            audio_job_handle h{};
            h.type = AUJOB_ENCODE;
            ASSERT_GE(audio_job_create(&h), 0);
            audio_job_info info = pcm_info(1024);
            h.data = &info;
            const UW before = aumain_handled();
            ASSERT_EQ(audio_job_setup_info(&h), 0);
            wait_handled(before, 1);
            EXPECT_EQ(h.job->state, AUJOB_READY);
            EXPECT_EQ(audio_job_status_chk_ready(&h), 0);
            EXPECT_EQ(audio_job_status_chk_idle(&h), -1);
            EXPECT_EQ(audio_job_status_chk_started(&h), -1);
            EXPECT_EQ(audio_job_status_chk_all_idle(), -1);
            EXPECT_EQ(audio_get_tsk_hdlr_adr(&h), h.job->task);
            // The job READY but its task not: not ready.
            ft(h.job)->state = AUTASK_IDLE;
            EXPECT_EQ(audio_job_status_chk_ready(&h), -1);
            // Puts the task back in step with its job before the refused delete and the close that
            // follow.
            ft(h.job)->state = AUTASK_READY;
            EXPECT_EQ(audio_job_delete(&h), -4);
            EXPECT_EQ(ft(h.job)->destroyed, 0);
            EXPECT_EQ(aujob_count(), 1u);
            // Closing takes the job from READY to IDLE, the state in which the delete is accepted.
            drive(h.job, {AUJOB_EV_CLOSE});
            // Fetched while the job still exists; the slot itself is global and stays readable
            // after the delete.
            fake_task *t = ft(h.job);
            EXPECT_EQ(audio_job_delete(&h), 0);
            EXPECT_EQ(t->destroyed, 1);
            EXPECT_EQ(aujob_count(), 0u);
            EXPECT_EQ(audio_job_status_chk_all_idle(), 0);
            EXPECT_EQ(audio_job_status_chk_idle(&h), -3);   // deleted
            EXPECT_EQ(audio_get_tsk_hdlr_adr(&h), reinterpret_cast<void *>(-1));
        },
        20000);
}

}  // namespace
