// The "Preview YUV Processor" task with a scripted DSP, digital-effect batches and overlay
// blending with recording IAV calls.
#include <array>
#include <utility>

#include <core/byteorder.h>
#include <dsp/idsp_api.h>

#include "rec_fixture.h"
#include "recorder/rec_vpipe.h"
#include "recorder/av_overlay.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_de.h"
#include "recorder/rec_enc.h"
#include "recorder/rec_preview_proc.h"

using namespace rectest;

namespace {

// --- the post-processor ----------------------------------------------------------------------------

struct scripted_dsp {
    // The defaults (0, 1, 0) are a combination in which implementations are called, so a test that
    // leaves them alone sees its slot run.
    int op_mode = 0, enc_op = 1, still = 0;
    // Both are counted inside the fake, so a test can tell a task that waits for frames but calls
    // nothing from one that has stopped waiting.
    unsigned waits = 0, frames = 0;
    static scripted_dsp &get()
    {
        // The ops table holds plain function pointers without a context argument, so the state
        // lives in one static object that the functions and the tests reach alike.
        static scripted_dsp d;
        return d;
    }
    static int wait(int, TMO)
    {
        get().waits++;
        // One wait stands for one frame of 33 ms, about 30 a second. The delay also gives the
        // processor away; without it the task under test would loop without pause.
        dly_tsk(33);
        return 0;
    }
    static int op() { return get().op_mode; }
    static int enc() { return get().enc_op; }
    static int still_mode() { return get().still; }
    static void pictures(preview_proc_info *i)
    {
        // The luma address carries the frame number, counted from 1. count_process stores it, so a
        // test can compare the picture delivered with the last one read.
        i->preview_a.y = ++get().frames;
        i->encode.width = 1920;
    }
};
constexpr preview_proc_dsp scripted_dsp_ops = {
    .wait_vcap = scripted_dsp::wait,
    .op_mode = scripted_dsp::op,
    .enc_op_mode = scripted_dsp::enc,
    .still_cap_mode = scripted_dsp::still_mode,
    .read_pictures = scripted_dsp::pictures,
};

// One counter per slot, indexed by the number that registration answers. SetUp clears the counters
// but not last_frame, which means something only after a call.
unsigned processed[PREVIEW_PROC_SLOTS];
UW last_frame;
// An implementation receives the picture record but not its slot number. Instantiating one
// function per index builds the number in, so each slot has its own counter.
template <unsigned I>
int count_process(const preview_proc_info *info)
{
    processed[I]++;
    last_frame = info->preview_a.y;
    return 0;
}
// Expands the sequence 0, 1, 2... into one record per index, so that impls[i] counts in
// processed[i]. The records come in index order, which the tests rely on when they register them
// in a loop.
template <unsigned... I>
constexpr std::array<preview_proc_impl, sizeof...(I)> make_impls(std::integer_sequence<unsigned, I...>)
{
    return {preview_proc_impl{count_process<I>}...};
}
// The records have static storage, so the addresses given to the register command stay valid after
// a test body ends.
const auto impls = make_impls(std::make_integer_sequence<unsigned, PREVIEW_PROC_SLOTS>{});

class RecPreview : public Rec {
protected:
    void SetUp() override
    {
        Rec::SetUp();
        // The script is reset before the ops are installed, so the task cannot meet the modes or
        // counters of the test before.
        scripted_dsp::get() = scripted_dsp{};
        memset(processed, 0, sizeof processed);
        zelv_preview_proc_set_dsp(&scripted_dsp_ops);
    }
    void TearDown() override
    {
        // The fake is taken out before the base fixture tears down, the reverse of the order in
        // SetUp.
        zelv_preview_proc_set_dsp(nullptr);
        Rec::TearDown();
    }
    static int enable(UW id, UW mode)
    {
        // The command takes two consecutive words, the slot and then the mode, by pointer. The
        // record lives on this stack frame only until the command answers.
        struct {
            UW id, mode;
        } r{id, mode};
        return app().cmd_ptr(REC_CMD_ENABLE_PREVIEW_PROC, 0, &r);
    }
    // Sums over the slots. When the sum equals the counter of one slot, no other slot was called.
    static unsigned total()
    {
        unsigned n = 0;
        for (unsigned c : processed)
            n += c;
        return n;
    }
};

TEST_F(RecPreview, EnableWakesTheTaskAndTheDspModeGatesTheCalls)
{
    start([&] {
        up(false);
        // Each registration answers the next free slot, which fills the table; the one after the
        // loop therefore has to fail whatever record it names.
        for (unsigned i = 0; i < PREVIEW_PROC_SLOTS; i++)
            EXPECT_EQ(app().cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&impls[i])), static_cast<int>(i));
        EXPECT_EQ(app().cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&impls[0])), -1);
        EXPECT_TRUE(printed("zelv_preview_proc_register: too many postproc functions."));
        settle();
        // Only the refused registration reports an error: the successful ones before it leave the
        // count at one.
        EXPECT_EQ(msgs().count(REC_ERR_PREVIEW_PROC_REGISTER), 1u);
        // Suspended at creation: no frame is waited for.
        dly_tsk(3000);
        EXPECT_EQ(scripted_dsp::get().waits, 0u);
        EXPECT_EQ(enable(3, 1), 0);
        EXPECT_TRUE(printed("zelv_preview_proc_enable 3 1"));
        EXPECT_EQ(zelv_preview_proc_active(), 1);
        dly_tsk(1000);
        // 1000 ms at 33 ms a frame gives about 30 calls. The bound of 25 leaves room for the
        // wake-up and for scheduling.
        EXPECT_GE(processed[3], 25u);
        EXPECT_EQ(total(), processed[3]);
        // The number of the last picture delivered equals the number of pictures read, so the
        // implementation got the current picture and not an earlier one.
        EXPECT_EQ(last_frame, scripted_dsp::get().frames);
        // Decode mode, timer mode and the photo family's capture: no implementation is called.
        struct {
            // Columns: operation mode, encode operation mode, still-capture mode, and whether slot
            // 3 should be called. A non-zero operation mode blocks the calls even with encode mode
            // 1. With encode mode 5 the still mode decides: 3 and 0 block, 1 lets the calls
            // through.
            int op, enc, still;
            bool calls;
        } modes[] = {{1, 1, 0, false}, {2, 1, 0, false}, {0, 6, 0, false}, {0, 5, 3, false},
                     {0, 5, 0, false}, {0, 5, 1, true},  {0, 1, 0, true}};
        for (auto &m : modes) {
            scripted_dsp::get().op_mode = m.op;
            scripted_dsp::get().enc_op = m.enc;
            scripted_dsp::get().still = m.still;
            // Longer than one 33 ms wait, so a frame begun under the previous row's modes is
            // finished before the counters are sampled.
            dly_tsk(50);
            const unsigned before = processed[3];
            const unsigned waits = scripted_dsp::get().waits;
            dly_tsk(500);
            // The wait count grows in the blocked rows too: the task keeps pace with the frames
            // and only leaves out the call.
            EXPECT_GT(scripted_dsp::get().waits, waits);
            EXPECT_EQ(processed[3] > before, m.calls) << m.op << " " << m.enc << " " << m.still;
        }
        // Disabling the last enabled one: the task polls every 1000 ms, waiting for no frame.
        EXPECT_EQ(enable(3, 0), 0);
        EXPECT_EQ(zelv_preview_proc_active(), 0);
        // Lets the frame in progress at the disable run out; otherwise its wait or call could land
        // after the counters are sampled.
        dly_tsk(100);
        const unsigned waits = scripted_dsp::get().waits, calls = processed[3];
        dly_tsk(5000);
        EXPECT_EQ(scripted_dsp::get().waits, waits);
        EXPECT_EQ(processed[3], calls);
        // Enabled again, the poll sees it within a period.
        EXPECT_EQ(enable(7, 1), 0);
        // One poll period of 1000 ms plus 100 ms, which leaves time for about three frames. The
        // unchanged counter of slot 3 shows that enabling slot 7 does not bring the disabled one
        // back.
        dly_tsk(1100);
        EXPECT_GT(processed[7], 0u);
        EXPECT_EQ(processed[3], calls);
    });
    // The delays in the body add up to 3000 + 1000 + 7 * 550 + 100 + 5000 + 1100 = 14050 ms. The
    // time given here has to stay above that sum, or the later checks would not be reached.
    run_ms(30000);
}

TEST_F(RecPreview, AnUnregisteredSlotIsNeverEnabledNorCalled)
{
    start([&] {
        up(false);
        EXPECT_EQ(app().cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&impls[0])), 0);
        char line[64];
        // The message prints the record's address in hexadecimal, so the expected line has to be
        // built at run time.
        snprintf(line, sizeof line, "zelv_preview_proc_register 0 %x", static_cast<unsigned>(addr(&impls[0])));
        EXPECT_TRUE(printed(line));
        // Slot 5 is empty: enabling it would have the task call a null operation.
        EXPECT_EQ(enable(5, 1), -1);
        EXPECT_TRUE(printed("zelv_preview_proc_enable: postproc 5 is not registered"));
        // The refusal leaves the active state at 0, so the task stays suspended and the wait count
        // below is still 0 after two seconds.
        EXPECT_EQ(zelv_preview_proc_active(), 0);
        dly_tsk(2000);
        EXPECT_EQ(scripted_dsp::get().waits, 0u);
        EXPECT_EQ(enable(0, 1), 0);
        dly_tsk(500);
        EXPECT_GT(processed[0], 0u);
        EXPECT_EQ(app().cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, 0), -1);
        EXPECT_TRUE(printed("zelv_preview_proc_register: impl == NULL."));
        const UH geom[4] = {960, 540, 480, 270};
        EXPECT_EQ(zelv_preview_proc_set_geometry(geom), 0);
        EXPECT_EQ(stub_ret_arg_3(7, 8, 9), 7u);
    });
    run_ms(30000);
}

// --- digital effects -------------------------------------------------------------------------------

struct iav_log {
    // Each function appends its argument to a list and answers 0, so the tests can check both the
    // number of driver calls and their order. SetUp replaces the whole log, and some tests clear
    // parts of it between steps.
    std::vector<int> slots, flushes;
    std::vector<UW> setups;
    std::vector<std::pair<char, std::vector<UB>>> jobs;
    std::vector<std::vector<UB>> osd;
    static iav_log &get()
    {
        static iav_log l;
        return l;
    }
    static int slot(UB i) { return get().slots.push_back(i), 0; }
    static int flush(int p) { return get().flushes.push_back(p), 0; }
    static void job(char k, const void *j)
    {
        // The bytes are copied during the call, because the caller may reuse its job record
        // afterwards. The copy is 256 bytes long for all three kinds, so the record passed in must
        // have that many readable bytes. The tests read as far as offset 128, in the blend job.
        const UB *b = static_cast<const UB *>(j);
        get().jobs.emplace_back(k, std::vector<UB>(b, b + 256));
    }
    static int r2y(const void *j) { return job('r', j), 0; }
    static int y2y(const void *j) { return job('y', j), 0; }
    static int blend(const void *j) { return job('b', j), 0; }
    static int setup(UW w) { return get().setups.push_back(w), 0; }
    static int osd_blend(const void *b)
    {
        const UB *p = static_cast<const UB *>(b);
        get().osd.emplace_back(p, p + OSD_BLOCK_SIZE);
        return 0;
    }
};
constexpr de_iav_ops iav_log_ops = {
    .slot_state = iav_log::slot,
    .flush = iav_log::flush,
    .r2y = iav_log::r2y,
    .y2y = iav_log::y2y,
    .blend = iav_log::blend,
    .setup = iav_log::setup,
    .osd_blend = iav_log::osd_blend,
};

// After a capture the sensor goes back to the photo mode the first still-capture callback names
// (the image algorithm and the sensor-image component told, the mode kept for the channel); a
// YUV input is left alone, and without the callback the switch fails. The focus capability keeps
// the low byte of its third word; without the 3A's hook it fails with its message.
int photo_mode(UW, UW) { return 0x23; }
// The third word has bits above its low byte on purpose: 0x1234 has to come back as 0x34, while
// the other three words pass through unchanged.
int af_cap_fake(UW out[4])
{
    const UW rec[4] = {1, 2, 0x1234, 4};
    memcpy(out, rec, sizeof rec);
    return 0;
}
TEST_F(RecPreview, SensorBackToPhotoAndTheFocusCapability)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        auto &algo = testsupport::img_algo_fake::get();
        // vin_source selects the entry of vin_src_type and vin_value that the switch uses, so
        // index 1 is set and checked throughout this test.
        G_recorder.vin_source = 1;
        G_recorder.vin_src_type[1] = 2;
        G_recorder.still_cb[0] = nullptr;
        EXPECT_EQ(rec_switch_sensor_to_photo(), -1);
        G_recorder.still_cb[0] = photo_mode;
        // Calls recorded so far are dropped, so the counts of exactly one below belong to this
        // switch alone.
        simg.calls.clear();
        algo.calls.clear();
        EXPECT_EQ(rec_switch_sensor_to_photo(), 0);
        EXPECT_EQ(G_recorder.vin_value[1], 0x23u);
        ASSERT_EQ(algo.count(IMG_CMD_NEW_VIN_MODE), 1u);
        EXPECT_EQ(algo.calls_of(IMG_CMD_NEW_VIN_MODE)[0].p1, 0x23u);
        ASSERT_EQ(simg.count(SIMG_SET_SENSOR_MODE), 1u);
        EXPECT_EQ(simg.calls_of(SIMG_SET_SENSOR_MODE)[0], (mw_call{SIMG_SET_SENSOR_MODE, 0x23u, 1u}));
        EXPECT_TRUE(printed("//////// End of switching sensor mode"));
        G_recorder.vin_src_type[1] = 1;   // a YUV input
        // The callback is still installed here, so it is the input type alone that keeps the
        // sensor from being told. The switch still answers 0.
        simg.calls.clear();
        EXPECT_EQ(rec_switch_sensor_to_photo(), 0);
        EXPECT_TRUE(simg.calls.empty());
        G_recorder.still_cb[0] = nullptr;

        // Filled with 9s, so the values compared after the second call can only have come from the
        // registered hook.
        UW cap[4] = {9, 9, 9, 9};
        EXPECT_EQ(rec_get_af_cap(cap), -1);
        EXPECT_TRUE(printed("img_aaa_get_af_cap not built"));
        rec_af_cap_register(af_cap_fake);
        EXPECT_EQ(rec_get_af_cap(cap), 0);
        EXPECT_EQ(std::vector<UW>(cap, cap + 4), (std::vector<UW>{1, 2, 0x34, 4}));
        // The hook and the recorder fields are global. They are put back here because RecPreview's
        // own TearDown restores only the DSP ops.
        rec_af_cap_register(nullptr);
        G_recorder.vin_source = 0;
        G_recorder.vin_src_type[1] = 0;
        G_recorder.vin_value[1] = 0;
    });
    run_ms(2000);
}

class RecDe : public Rec {
protected:
    void SetUp() override
    {
        Rec::SetUp();
        iav_log::get() = iav_log{};
        rec_de_set_iav(&iav_log_ops);
        // Tests change the global video settings, for instance overlay_on. The copy is put back in
        // TearDown, so a test that ends early cannot pass its settings on to the next one.
        saved = G_rec_video;
    }
    void TearDown() override
    {
        rec_de_set_iav(nullptr);
        G_rec_video = saved;
        Rec::TearDown();
    }
    rec_video_settings saved{};

    // r2y (pipeline 1), blend, y2y, a stage without a job.
    alignas(4) UB list[128 + 256 + 128 + 128] = {};
    // Writes four records back to back at offsets 0, 128, 384 and 512; the blend record takes 256
    // bytes and the others 128. A repeated call overwrites the records in place, which also
    // repairs a stage code that a test has spoiled. Pipelines 1 and 3 are accepted by the tests'
    // batches, 2 is refused.
    void make_list(UB pipeline = 1)
    {
        de_stage r{};
        r.code = DE_STAGE_R2Y;
        r.pipeline = pipeline;
        // Input and output have the same size, so any horizontal scaling in the resulting job
        // comes from the width limit and not from the request.
        r.in = {0xc1000000, 0, 2560, 2560, 1440, 1, 0};
        r.out = {0xc2000000, 0xc2400000, 2560, 2560, 1440, 1, 0};
        r.routing[0] = 1;
        r.routing[1] = 2;
        r.routing[2] = 3;
        memcpy(list, &r, sizeof r);
        de_blend_stage b{};
        b.code = DE_STAGE_BLEND;
        b.out = {0xc3000000, 0xc3100000, 640, 640, 480, 1, 0};
        b.routing[0] = 4;
        memcpy(list + 128, &b, sizeof b);
        de_stage y{};
        y.code = DE_STAGE_Y2Y;
        y.in = {0xc4000000, 0xc4100000, 1280, 1280, 720, 1, 0};
        y.out = {0xc5000000, 0xc5100000, 640, 640, 360, 1, 0};
        // The crop window is 640 x 360 out of a 1280 x 720 input, the same size as the output.
        // Scaling has to be worked out from the window: 1:1 here, where the full input would give
        // a half.
        y.crop_x = 320;
        y.crop_w = 640;
        y.crop_h = 360;
        y.routing[0] = 5;
        memcpy(list + 384, &y, sizeof y);
        // Only the code word is written, since this stage produces no job. It still counts as a
        // stage in the request.
        const UW nojob = DE_STAGE_NOJOB_FIRST;
        memcpy(list + 512, &nojob, 4);
    }
    // The request points at the fixture's list and does not copy it, so a later make_list()
    // changes what an existing request describes. The parameters 5 and 9 reappear in the setup
    // word.
    de_request request(UB double_buf)
    {
        de_request q{};
        q.param[0] = 5;
        q.param[1] = 9;
        q.stage_count = 4;
        q.double_buf = double_buf;
        q.stages = list;
        return q;
    }
};

// Holds copies of the callback arguments, since the pointer is used only during the call. The
// fixture does not clear this list, so a test has to do it before counting.
std::vector<de_cb_arg> preproc_seen;
int preproc_ok(const de_cb_arg *a) { return preproc_seen.push_back(*a), 0; }
// -7 differs from the -1 of the other failures, so the test can see that the callback's own result
// is passed on.
int preproc_fail(const de_cb_arg *) { return -7; }
int postproc_any(const de_cb_arg *) { return 0; }

TEST_F(RecDe, StagesBuffersAndBatch)
{
    start([&] {
        up(false);
        make_list();
        // Expected byte offset of each stage: 128 after the first, 128 + 256 = 384 after the blend
        // stage, 384 + 128 = 512 after the third.
        struct {
            unsigned index;
            UW code;
            unsigned at;
        } walk[] = {{0, DE_STAGE_R2Y, 0}, {1, DE_STAGE_BLEND, 128}, {2, DE_STAGE_Y2Y, 384}, {3, DE_STAGE_NOJOB_FIRST, 512}};
        for (auto &w : walk) {
            UW code = 0;
            const UB *rec = nullptr;
            ASSERT_EQ(rec_de_get_stage(list, w.index, &code, &rec), 0);
            EXPECT_EQ(code, w.code);
            EXPECT_EQ(rec - list, static_cast<long>(w.at));
        }
        // Double buffers: 1, 0, 1; off: 0, and the counter restarts.
        for (UB db : {1, 1, 1, 0, 1}) {
            const de_request q = request(db);
            EXPECT_EQ(rec_de(2, &q), 0);
        }
        // The fifth value shows the restart: had the counter gone on from 1, 0, 1, the batch after
        // the single-buffered one would have used slot 0.
        EXPECT_EQ(iav_log::get().slots, (std::vector<int>{1, 0, 1, 0, 1}));
        EXPECT_EQ(iav_log::get().flushes, (std::vector<int>{2, 2, 2, 2, 2}));
        // Parameter 0 sits at bit 3 and parameter 1 at bit 9: 6 + 40 + 4608 = 0x122e.
        const UW word = 6 | 5 << 3 | 9 << 9;
        // Five batches make only four setup calls, and one word is still pending afterwards: the
        // word of a batch goes out with a later batch, and the first batch has none to send.
        EXPECT_EQ(iav_log::get().setups, (std::vector<UW>{word, word, word, word}));
        EXPECT_EQ(rec_de_pending_setup(), word);
        auto &simg = testsupport::sensor_img_fake::get();
        // Five batches of four stages. The stage without a job is flushed and processed as well,
        // though it adds nothing to the job log.
        EXPECT_EQ(simg.count(SIMG_DE_FLUSH_BATCH), 20u);
        EXPECT_EQ(simg.count(SIMG_DE_PROCESS_BATCH), 20u);
        // Three jobs a batch, in stage order, with the routing bytes where the driver reads them.
        ASSERT_EQ(iav_log::get().jobs.size(), 15u);
        const auto &r = iav_log::get().jobs[0].second;
        EXPECT_EQ(iav_log::get().jobs[0].first, 'r');
        EXPECT_EQ(iav_log::get().jobs[1].first, 'b');
        EXPECT_EQ(iav_log::get().jobs[2].first, 'y');
        EXPECT_EQ(r[IDSP_API_R2Y_SLOT], 1);
        EXPECT_EQ(r[IDSP_API_R2Y_SLOT + 2], 3);
        EXPECT_EQ((rd_le32(&r[4]) >> 4) & 0xff, 1u);
        // The output width is limited to 1920: 1920 << 16 / 2560.
        EXPECT_EQ(rd_le16(&r[84 + 16]), 1920u);
        // Scale factors are 16.16 fixed point: 1920 / 2560 is 0.75, or 0xc000. The height is not
        // limited, so its factor below is 0x10000, exactly 1.
        EXPECT_EQ(rd_le32(&r[84 + 20]), (1920u << 16) / 2560);
        EXPECT_EQ(rd_le32(&r[84 + 24]), 0x10000u);
        const auto &y = iav_log::get().jobs[2].second;
        EXPECT_EQ(rd_le16(&y[16 + 12]), 320u);                  // the crop window
        // The divisor is the crop width 640, not the input width 1280, so the factor is 1.0;
        // dividing by the full input would give 0x8000.
        EXPECT_EQ(rd_le32(&y[72 + 20]), (640u << 16) / 640);
        EXPECT_EQ(rd_le32(&y[72 + 24]), (360u << 16) / 360);
        EXPECT_EQ(iav_log::get().jobs[1].second[128], 4);

        // Callbacks: the pre-processing one per stage with the routing bytes; a failure ends it.
        de_request q = request(1);
        q.preproc = preproc_ok;
        q.postproc = postproc_any;
        preproc_seen.clear();
        EXPECT_EQ(rec_de(1, &q), 0);
        // One call for each of the four stages, the one without a job included.
        ASSERT_EQ(preproc_seen.size(), 4u);
        EXPECT_EQ(preproc_seen[0].routing[1], 2);
        EXPECT_EQ(preproc_seen[2].routing[0], 5);
        EXPECT_EQ(preproc_seen[2].pipe, 1u);
        EXPECT_TRUE(printed("rec_de(): preview de does not support postproc callback function"));
        q.preproc = preproc_fail;
        EXPECT_EQ(rec_de(1, &q), -7);
        EXPECT_TRUE(printed("rec_de(): preproc callback on stage 0 fail, r = -7"));
    });
    run_ms(30000);
}

TEST_F(RecDe, UnknownStagesAndPipelines)
{
    start([&] {
        up(false);
        const de_request q0 = request(0);
        make_list(2);
        EXPECT_EQ(rec_de(1, &q0), -1);
        EXPECT_TRUE(printed("Unknown r2y pipeline_id 2"));
        EXPECT_TRUE(printed("rec_de(): gen_dsp_desc fail, r -1"));
        make_list(3);
        // An unknown code replaces the third stage while the two before it stay valid. The empty
        // job log below shows that the list is walked to the end before a job is sent.
        const UW bad = 0xc0000009;
        memcpy(list + 384, &bad, 4);
        iav_log::get() = iav_log{};
        EXPECT_EQ(rec_de(1, &q0), -1);
        EXPECT_TRUE(printed("Unknown code 0xc0000009"));
        EXPECT_TRUE(printed("rec_de(): get_stage_info fail, r -1"));
        EXPECT_TRUE(iav_log::get().jobs.empty());
        auto &simg = testsupport::sensor_img_fake::get();
        simg.answer(SIMG_DE_FLUSH_BATCH, -1);
        simg.answer(SIMG_DE_PROCESS_BATCH, -1);
        // Rebuilds the list, since the third stage still carries the unknown code.
        make_list(3);
        EXPECT_EQ(rec_de(1, &q0), 0);
        EXPECT_TRUE(printed("rec_de_flush_batch(): digital_effect_flush_batch  fail"));
        EXPECT_TRUE(printed("rec_de_process_batch(): digital_effect_process_batch  fail"));
        // Four stages would make four calls each. The count of one shows that a failure ends the
        // loop over the stages, while rec_de() itself still answers 0.
        EXPECT_EQ(simg.count(SIMG_DE_FLUSH_BATCH), 1u);
        EXPECT_EQ(simg.count(SIMG_DE_PROCESS_BATCH), 1u);
    });
    run_ms(30000);
}

// An overlay block with its first area at (x, y) of w x h and, optionally, its third area.
std::array<UB, OSD_BLOCK_SIZE> block(UW x, UW y, UW w, UW h, bool third = false)
{
    // Fields not written stay 0, so the second area is off. The first area gets a width but no
    // pitch; the 1928 that the size check reports as pitch is that width.
    std::array<UB, OSD_BLOCK_SIZE> b{};
    b[OSD_AREAS[0].enable] = 1;
    wr_le16(&b[OSD_AREAS[0].x], x);
    wr_le16(&b[OSD_AREAS[0].y], y);
    wr_le16(&b[OSD_AREAS[0].width], w);
    wr_le16(&b[OSD_AREAS[0].height], h);
    if (third) {
        b[OSD_AREAS[2].enable] = 1;
        wr_le16(&b[OSD_AREAS[2].x], 0);
        wr_le16(&b[OSD_AREAS[2].y], 1000);
        wr_le16(&b[OSD_AREAS[2].pitch], 64);
        wr_le16(&b[OSD_AREAS[2].height], 100);
    }
    return b;
}

TEST_F(RecDe, OverlayAreasThatDoNotFitAreReportedAndNotBlended)
{
    start([&] {
        up(false);
        // The requests below keep only data() pointers to these arrays, so the arrays have to live
        // as long as the requests are used.
        auto wide = block(0, 0, 1928, 64);            // 8 pixels wider than the picture
        // Ends exactly on the picture's edges, 1600 + 320 = 1920 and 1000 + 80 = 1080. It has to
        // pass, which pins the check to "greater than".
        auto fits = block(1600, 1000, 320, 80);
        auto tall = block(0, 0, 320, 32, true);       // its third area ends at 1100
        rec_overlay_request r = {};
        r.kind = 1;
        r.count = 3;
        r.enable[0] = r.enable[1] = r.enable[2] = 1;
        r.width = 1920;
        r.height = 1080;
        r.block[0] = wide.data();
        r.block[1] = fits.data();
        r.block[2] = tall.data();
        // The answer is 0 although two of the three blocks are dropped; the refusals show only in
        // the messages and in the number of blends.
        EXPECT_EQ(rec_osd_blend(&r), 0);
        EXPECT_TRUE(printed("ERR: area[0] offset_x 0 + pitch 1928 > encode_w 1920 !"));
        EXPECT_TRUE(printed("ERR: area[2] offset_y 1000 + height 100 > encode_h 1080 !"));
        ASSERT_EQ(iav_log::get().osd.size(), 1u);
        // The x offset 1600 identifies the surviving block as the one that fits.
        EXPECT_EQ(rd_le16(&iav_log::get().osd[0][OSD_AREAS[0].x]), 1600u);
        // The caller's request is left as it was.
        EXPECT_EQ(r.enable[0], 1);
        // The overlay switch off: an encode target is refused.
        G_rec_video.overlay_on = 0;
        EXPECT_EQ(rec_osd_blend(&r), -1);
        EXPECT_EQ(iav_log::get().osd.size(), 1u);
        r.kind = 2;
        // Kind 2 is not subject to the overlay switch. The size check still applies, so the same
        // single block is added.
        EXPECT_EQ(rec_osd_blend(&r), 0);
        EXPECT_EQ(iav_log::get().osd.size(), 2u);
        EXPECT_EQ(rec_osd_check_areas(4, &r), -1);
        G_rec_video.overlay_on = 1;

        // The dispatch: each pending block against its target's size; a forbidden mode ends it.
        rec_ob_set set = {};
        // Sizes are indexed by mode - 1: mode 1 uses entry 0 and mode 3 uses entry 2. Entry 1
        // stays 0 until a block of mode 2 needs it below.
        set.width[0] = 1920;
        set.height[0] = 1080;
        set.width[2] = 960;
        set.height[2] = 540;
        set.count = 3;
        set.pending[0] = {1, 0, {}, fits.data()};
        set.pending[1] = {3, 0, {}, fits.data()};   // 1600 + 320 > 960
        set.pending[2] = {7, 0, {}, fits.data()};
        iav_log::get().osd.clear();
        // The blocks are taken in order, so the first is blended and the second reported before
        // mode 7 ends the run. The set is not left busy on this way out.
        EXPECT_EQ(dispatch_unissued_video_ob(&set), -1);
        EXPECT_TRUE(printed("ERR: blending mode 7 in dispatch_unissued_video_ob is not allowed!"));
        EXPECT_TRUE(printed("ERR: area[0] offset_x 1600 + pitch 320 > encode_w 960 !"));
        EXPECT_EQ(set.busy, 0);
        EXPECT_EQ(iav_log::get().osd.size(), 1u);
        // With an allowed mode the same set can be dispatched again. Mode 2 takes its limits from
        // entry 1, which therefore has to be filled in first.
        set.pending[2].mode = 2;
        set.width[1] = 1920;
        set.height[1] = 1080;
        EXPECT_EQ(dispatch_unissued_video_ob(&set), 0);
        EXPECT_EQ(iav_log::get().osd.size(), 2u);   // only the one not issued before
    });
    run_ms(30000);
}

// The AV recorder's overlay blending (0xba001091): a stream's list of graphics areas becomes that
// stream's OSD blend block (the first area in the block's own fields, the others in areas 2 and
// 3); an area outside the stream's picture is refused, an empty list takes the stream's areas
// off, a list of no stream is refused.
TEST_F(RecDe, ABlendListBecomesTheStreamsOsdBlend)
{
    start([&] {
        up(false);
        av_stream_cfg s0 = {}, s1 = {}, s2 = {};
        s1.width = 1920, s1.height = 1080;
        // The instance holds pointers to the stream records, so the changes to s1.width further
        // down take effect without rebuilding it.
        av_instance in = {};
        in.stream[0] = &s0, in.stream[1] = &s1, in.stream[2] = &s2;
        rec_blend_area a[2] = {};
        // Ends at 1216 + 576 = 1792 and 848 + 128 = 976, inside 1920 x 1080. The planes lie one
        // plane size apart: 576 * 128 = 0x12000 here, 64 * 32 = 0x800 in the second area.
        a[0] = {1, 0, 576, 576, 128, 1216, 848, {0xc1000000u, 0xc1012000u, 0xc1024000u}, 0};
        a[1] = {1, 0, 64, 64, 32, 10, 20, {0xc1100000u, 0xc1100800u, 0xc1101000u}, 1};
        // Stream numbers in a list count from 1, so 2 means in.stream[1]; the block carries the
        // index 1. The areas are passed as addresses narrowed to UW, so they must lie where that
        // type can hold their address.
        rec_blend_list l = {2, 2, {}, {UW(uintptr_t(&a[0])), UW(uintptr_t(&a[1])), 0}};   // stream 1
        iav_log::get().osd.clear();
        EXPECT_EQ(av_overlay_blend(in, &l), 0);
        ASSERT_EQ(iav_log::get().osd.size(), 1u);
        const std::vector<UB> b = iav_log::get().osd[0];
        EXPECT_EQ(b[1], 1);   // the stream
        struct want {
            // Byte offsets of the fields inside the block, followed by the expected values. The
            // two areas order their fields differently: the plane addresses follow the enable at 4
            // in the first, but come last at 44 in the second.
            unsigned enable, width, pitch, height, x, y, luma;
            UW w, h, px, py, addr;
        };
        for (const want &w : {want{2, 20, 22, 24, 26, 28, 4, 576, 128, 1216, 848, 0xc1000000u},
                              want{32, 34, 36, 38, 40, 42, 44, 64, 32, 10, 20, 0xc1100000u}}) {
            EXPECT_EQ(b[w.enable], 1) << w.enable;
            EXPECT_EQ(rd_le16(&b[w.width]), w.w);
            EXPECT_EQ(rd_le16(&b[w.pitch]), w.w);
            EXPECT_EQ(rd_le16(&b[w.height]), w.h);
            EXPECT_EQ(rd_le16(&b[w.x]), w.px);
            EXPECT_EQ(rd_le16(&b[w.y]), w.py);
            EXPECT_EQ(rd_le32(&b[w.luma]), w.addr);
            EXPECT_EQ(rd_le32(&b[w.luma + 4]), w.addr + (w.enable == 2 ? 0x12000u : 0x800u));   // chroma
            EXPECT_EQ(rd_le32(&b[w.luma + 8]), w.addr + (w.enable == 2 ? 0x24000u : 0x1000u));  // alpha
        }
        EXPECT_EQ(b[56], 0);   // no third area

        // Past the picture's right edge (1216 + 576 > 1720): refused, nothing blended.
        s1.width = 1720;
        iav_log::get().osd.clear();
        // The second area would still fit, but one area out of bounds holds back the whole list.
        // The answer is 0 all the same, as with rec_osd_blend().
        EXPECT_EQ(av_overlay_blend(in, &l), 0);
        EXPECT_TRUE(printed("ERR: area[0] offset_x 1216 + pitch 576 > encode_w 1720 !"));
        EXPECT_TRUE(iav_log::get().osd.empty());
        // A stream record without its size: sent, the DSP cuts at the picture's edges.
        rec_blend_list l0 = {1, 1, {}, {UW(uintptr_t(&a[0])), 0, 0}};
        EXPECT_EQ(av_overlay_blend(in, &l0), 0);
        ASSERT_EQ(iav_log::get().osd.size(), 1u);
        EXPECT_EQ(iav_log::get().osd[0][1], 0);
        // The empty list: a block with every enable 0 for the stream.
        l.count = 0;
        // The full width is restored, so that the empty list is the only difference from the first
        // call. The log now holds the block for stream 0 and then this one.
        s1.width = 1920;
        EXPECT_EQ(av_overlay_blend(in, &l), 0);
        ASSERT_EQ(iav_log::get().osd.size(), 2u);
        EXPECT_EQ(iav_log::get().osd[1][1], 1);
        for (unsigned e : {2u, 32u, 56u}) EXPECT_EQ(iav_log::get().osd[1][e], 0) << e;
        // No stream: refused with the recorder's message.
        for (UB id : {UB(0), UB(4)}) {
            // 0 and 4 are the values just outside the valid stream numbers 1 to 3. The area itself
            // is a good one, so the refusal can only come from the number.
            rec_blend_list bad = {id, 1, {}, {UW(uintptr_t(&a[0])), 0, 0}};
            EXPECT_EQ(av_overlay_blend(in, &bad), -1);
            EXPECT_TRUE(printed("ERR: blending mode " + std::to_string(id) + " in av_pipeline is not allowed!"));
        }
        EXPECT_EQ(iav_log::get().osd.size(), 2u);
    });
    run_ms(30000);
}

}  // namespace
