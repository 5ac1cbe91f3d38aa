// Recording stand-ins for the neighbours of the image-algorithm core that are not built yet: the
// 3A and exposure service with the lens driver, the digital-zoom and stabilisation components,
// the sensor-image manager, the recorder's VIN-change command and the operation groups of the
// dispatcher's forwarded codes. Every stand-in records (who, command, p1, p2) into one trace, in
// call order, so that a test can check a sequence across all of them; each answers from a script
// (a result, and optionally bytes written to the record p1 or p2 points to).
//
// Header-only; the test links fw_imgalgo and fw_mwsys.
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"

namespace testsupport {

// One recorded call. Pointer arguments are kept as address words, so a test that looks through one
// later sees what the memory holds then, not at the time of the call.
struct img_call {
    std::string who;   // "3a", "dzoom", "eis", "simg", "rec", or a target's name
    UW cmd, p1, p2;
};

// A scripted answer: the result, and bytes that record() copies to the address in p1 when out_arg
// is 1, otherwise to the one in p2. Empty out writes nothing.
struct img_reply {
    int result = 0;
    std::vector<UB> out;
    int out_arg = 2;
};

// The operation tables hold plain functions without a context argument, so all of them reach their
// state through the single instance of get(). Calls go through record(), which traces first and
// then answers from a hook, a scripted reply or 0.
class img_fakes {
public:
    static img_fakes &get()
    {
        // Lives from the first use to the end of the process, so what one test scripted stays
        // until the next install().
        static img_fakes f;
        return f;
    }

    // Registers every stand-in; forgets calls and scripts.
    void install()
    {
        trace.clear();
        replies.clear();
        hooks.clear();
        vin_drive = 0;
        // Unless a test clears it, the service reports that 3A ran for the frame.
        ran_3a = 1;
        video_req = {};
        still_req = {};
        still_flags = aeb = exposures = 0;
        stat_first.clear();
        stat_second.clear();
        img_svc_reset();
        img_aaa_service_register(&aaa_ops);
        img_algo_set_dzoom(&dzoom_ops);
        img_algo_set_eis(&eis_ops);
        // Each target gets a function of its own, through which the trace can name it.
        for (int t = 0; t < IMG_TGT_COUNT; t++) img_target_register(img_target(t), target_fn_of(t));
        // Only receives what the two registrations write; the fakes have no use for it.
        int idx = -1;
        mw_role_register(MW_ROLE_SENSOR_IMG, &simg_ops, &idx);
        mw_role_register(MW_ROLE_RECORDER, &rec_ops, &idx);
    }

    // Changes the result only: bytes scripted earlier for the same pair stay and are still
    // written.
    void answer(const std::string &who, UW cmd, int result) { replies[{who, cmd}].result = result; }
    void answer(const std::string &who, UW cmd, int result, const void *out, size_t n, int out_arg = 2)
    {
        img_reply &r = replies[{who, cmd}];
        r.result = result;
        // The bytes are copied, so the caller's buffer need not outlive this call.
        r.out.assign(static_cast<const UB *>(out), static_cast<const UB *>(out) + n);
        r.out_arg = out_arg;
    }
    // A call answered by the test's own function (it takes the place of a scripted answer).
    void on(const std::string &who, UW cmd, std::function<int(UW, UW)> fn) { hooks[{who, cmd}] = std::move(fn); }

    std::vector<img_call> calls_of(const std::string &who) const
    {
        std::vector<img_call> v;
        for (const img_call &c : trace)
            if (c.who == who) v.push_back(c);
        return v;
    }
    size_t count(const std::string &who, UW cmd) const
    {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const img_call &c : trace) n += c.who == who && c.cmd == cmd;
        return n;
    }
    // The index of the first call of (who, cmd) at or after `from`, or -1.
    int index_of(const std::string &who, UW cmd, size_t from = 0) const
    {
        // To check an order, pass the index found for the earlier call plus 1. Check that index
        // for -1 first, since -1 + 1 searches from the start again.
        for (size_t i = from; i < trace.size(); i++)
            if (trace[i].who == who && trace[i].cmd == cmd) return int(i);
        return -1;
    }

    // The 3A service's operations, as the trace names them (who "3a").
    enum aaa_op : UW {
        // Numbered from 1 in the order listed. These values serve as cmd in the trace and as keys
        // for answer() and on(), so tests should use the names.
        AAA_VDSP = 1, AAA_VIN_VALID, AAA_VIN_INVALID, AAA_VIN_VALID_PREP, AAA_CHANNEL_SETUP, AAA_RESET_TABLES,
        AAA_START_VALUES, AAA_WORK_AREAS, AAA_AWB_VIN, AAA_ADJ_REAPPLY, AAA_ADJ_PRESTEP, AAA_ADJ_VIDEO,
        AAA_ADJ_FILTER, AAA_EXP_RESET, AAA_EXP_SEND, AAA_EXP_RESTART, AAA_LENS_INFO, AAA_LENS_RATE, AAA_EXP_SS,
        AAA_CH_PARAM_SETUP, AAA_SETUP, AAA_ADJ_VIDEO_COUNT, AAA_ADJ_REINIT,
    };

    std::vector<img_call> trace;
    // Both maps are keyed by (who, cmd); the parameters play no part in choosing an answer.
    std::map<std::pair<std::string, UW>, img_reply> replies;
    std::map<std::pair<std::string, UW>, std::function<int(UW, UW)>> hooks;
    // The service hands out the address of this word, so the code under test can change it as well
    // as the test.
    UW vin_drive = 0;
    UB ran_3a = 1;
    // adj_request() gives out pointers to these two, so the code under test works on them directly
    // and a test can fill or inspect them.
    img_adj_request video_req{}, still_req{};
    UW still_flags = 0, aeb = 0, exposures = 0;
    // The 3A statistics buffers the service hands out (empty: none).
    std::vector<UB> stat_first, stat_second;

private:
    static int record(const char *who, UW cmd, UW p1, UW p2)
    {
        img_fakes &f = get();
        // Recorded before any answer, so a hook already finds its own call in the trace, and calls
        // it causes come after it.
        f.trace.push_back({who, cmd, p1, p2});
        const auto h = f.hooks.find({who, cmd});
        // A hook wins over a scripted reply for the same pair, and the reply's bytes are then not
        // written.
        if (h != f.hooks.end()) return h->second(p1, p2);
        const auto it = f.replies.find({who, cmd});
        // A call nobody scripted succeeds with 0.
        if (it == f.replies.end()) return 0;
        const img_reply &r = it->second;
        const UW dst = r.out_arg == 1 ? p1 : p2;
        // The whole of out is copied, so the record at dst must have room for it; a zero address
        // is skipped. The word is turned back into a pointer, which works only for memory whose
        // address fits in a UW.
        if (!r.out.empty() && dst) memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(dst)), r.out.data(), r.out.size());
        return r.result;
    }
    // Narrows a pointer to the word that the trace holds.
    static UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

    // The 3A service.
    static void vdsp(UW seq, UW p2) { record("3a", AAA_VDSP, seq, p2); }
    // For operations without a return value a scripted result has no effect, but a hook still
    // runs.
    static void vin_valid() { record("3a", AAA_VIN_VALID, 0, 0); }
    static void vin_invalid() { record("3a", AAA_VIN_INVALID, 0, 0); }
    static void vin_valid_prep() { record("3a", AAA_VIN_VALID_PREP, 0, 0); }
    static void channel_setup(UW ch) { record("3a", AAA_CHANNEL_SETUP, ch, 0); }
    static void reset_tables() { record("3a", AAA_RESET_TABLES, 0, 0); }
    static void start_values() { record("3a", AAA_START_VALUES, 0, 0); }
    static void work_areas(void *a, void *b) { record("3a", AAA_WORK_AREAS, u(a), u(b)); }
    static void awb_vin() { record("3a", AAA_AWB_VIN, 0, 0); }
    static void adj_reapply(UW flag) { record("3a", AAA_ADJ_REAPPLY, flag, 0); }
    // This and the other plain getters of the service leave no trace entry; they only show the
    // state set in the fake.
    static UW *vin_drive_word() { return &get().vin_drive; }
    static UB frame_3a_ran() { return get().ran_3a; }
    // Any non-zero still selects the still request, 0 the video request.
    static img_adj_request *adj_request(UW still) { return still ? &get().still_req : &get().video_req; }
    static void *adj_context(UW ch) { return nullptr; }
    // Only the still flag is traced; the two pointers are dropped.
    static void adj_prestep(UW still, const void *, void *) { record("3a", AAA_ADJ_PRESTEP, still, 0); }
    // Traces the mode of the request instead of its address, so r must point to a request.
    static int adj_video(const img_adj_request *r) { return record("3a", AAA_ADJ_VIDEO, r->mode, 0); }
    static int adj_filter(const img_adj_request *r) { return record("3a", AAA_ADJ_FILTER, r->mode, 0); }
    static int exp_reset() { return record("3a", AAA_EXP_RESET, 0, 0); }
    static int exp_send(UW ch, const void *rec) { return record("3a", AAA_EXP_SEND, ch, u(rec)); }
    static int exp_restart(UW fps) { return record("3a", AAA_EXP_RESTART, fps, 0); }
    // Rounds to the nearest whole rate: 30000 over 1001 gives (30000 + 500) / 1001 = 30, where
    // plain division would give 29. Zero units give 0.
    static UW frate_to_fps(UW scale, UW units) { return units ? (scale + units / 2) / units : 0; }
    // The output record is p1 here, so an answer that fills it needs out_arg 1; with the default
    // of 2 nothing is written, as p2 is 0.
    static int lens_info(img_lens_info *out) { return record("3a", AAA_LENS_INFO, u(out), 0); }
    static int lens_rate(UW fps) { return record("3a", AAA_LENS_RATE, fps, 0); }
    static int exp_ss(UW code, const void *rec) { return record("3a", AAA_EXP_SS, code, u(rec)); }
    static int stat_bufs(const UB **a, const UB **b)
    {
        img_fakes &f = get();
        // Only stat_first decides whether there are statistics. With none the caller's pointers
        // are left untouched; otherwise they point into the vectors and hold until a test resizes
        // or refills them.
        if (f.stat_first.empty()) return -1;
        *a = f.stat_first.data();
        *b = f.stat_second.data();
        return 0;
    }
    static UW flags() { return get().still_flags; }
    static UW aeb_count() { return get().aeb; }
    static UW exposure_count() { return get().exposures; }
    static int ch_param_setup(UW ch, const void *p) { return record("3a", AAA_CH_PARAM_SETUP, ch, u(p)); }
    static int aaa_setup(const void *a, const void *b) { return record("3a", AAA_SETUP, u(a), u(b)); }
    static void adj_video_count(UW n) { record("3a", AAA_ADJ_VIDEO_COUNT, n, 0); }
    static void adj_reinit() { record("3a", AAA_ADJ_REINIT, 0, 0); }
    // The designated initialisers must keep the order in which img_aaa_service declares its
    // members.
    static constexpr img_aaa_service aaa_ops = {
        .vdsp_handler = vdsp, .vin_valid = vin_valid, .vin_invalid = vin_invalid, .vin_valid_prep = vin_valid_prep,
        .channel_setup = channel_setup, .reset_tables = reset_tables, .start_values = start_values,
        .work_areas = work_areas, .awb_vin_step = awb_vin, .adj_reapply = adj_reapply,
        .vin_drive_word = vin_drive_word, .frame_3a_ran = frame_3a_ran, .adj_request = adj_request,
        .adj_context = adj_context, .adj_prestep = adj_prestep, .adj_video_control = adj_video,
        .adj_filter_table = adj_filter, .exp_reset = exp_reset, .exp_send = exp_send, .exp_restart = exp_restart,
        .frate_to_fps = frate_to_fps, .lens_get_info = lens_info, .lens_set_frame_rate = lens_rate,
        .exp_ss_request = exp_ss, .get_stat_bufs = stat_bufs, .still_flags = flags, .aeb_count = aeb_count, .exposure_count = exposure_count,
        .ch_param_setup = ch_param_setup, .aaa_setup = aaa_setup, .adj_set_video_count = adj_video_count,
        .adj_reinit = adj_reinit,
    };

    // A component recording under a name.
    template <const char *Who>
    struct component {
        // Starting, locking and status calls succeed without an entry, so that they do not clutter
        // the checked sequences.
        static int init() { return 0; }
        static int zero() { return 0; }
        // The first argument takes the place of the command and the third is dropped. The table
        // uses this function for get too, so the trace shows set(5, 7, 0) and get(5, 7, 0) alike,
        // as command 5 with p1 7.
        static int set(UW a, UW b, UW) { return record(Who, a, b, 0); }
        static int cmd(UW c, UW a, UW b) { return record(Who, c, a, b); }
        static int status(UW) { return 0; }
        static constexpr mw_component_ops ops = {
            .init = init, .lock = zero, .unlock = zero, .set = set, .get = set, .command = cmd, .status = status,
        };
    };
    // Named arrays, because a string literal cannot be a template argument; each name makes a
    // separate component type with its own table.
    static constexpr char dzoom_name[] = "dzoom";
    static constexpr char eis_name[] = "eis";
    static constexpr char simg_name[] = "simg";
    static constexpr char rec_name[] = "rec";
    // References, so that taking their address in install() yields the component's own table.
    static constexpr const mw_component_ops &dzoom_ops = component<dzoom_name>::ops;
    static constexpr const mw_component_ops &eis_ops = component<eis_name>::ops;
    static constexpr const mw_component_ops &simg_ops = component<simg_name>::ops;
    static constexpr const mw_component_ops &rec_ops = component<rec_name>::ops;

    // The target number is part of the function's type arguments, as the registered function is
    // not told which target it was called for.
    template <int T>
    static int target(UW code, UW p1, UW p2) { return record(img_target_name(img_target(T)), code, p1, p2); }
    template <int... T>
    static img_target_fn target_of(int t, std::integer_sequence<int, T...>)
    {
        // One entry per number of the sequence, in order: for 0, 1, 2 the table is target<0>,
        // target<1>, target<2>, so fns[t] is the function for target t. The index is not checked;
        // install() stays below IMG_TGT_COUNT.
        static constexpr img_target_fn fns[] = {target<T>...};
        return fns[t];
    }
    // Supplies the numbers 0 to IMG_TGT_COUNT - 1, so a target added to the enumeration before the
    // count gets its function without a change here.
    static img_target_fn target_fn_of(int t) { return target_of(t, std::make_integer_sequence<int, IMG_TGT_COUNT>{}); }
};

}  // namespace testsupport
