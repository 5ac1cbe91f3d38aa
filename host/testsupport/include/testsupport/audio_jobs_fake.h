// A recording double of the audio job manager behind the IAV audio job API, for the recorder's
// handshake tests (the real jobs, registered by the start-up's audio_iav_jobs_init, are in
// mw/recorder/tests/movie_sound_test.cpp): one encode job with its states (idle after creation
// and close, ready after its set-up and stop, started after a start), every call recorded by name
// in order, and two fault switches the real jobs cannot show on demand: an encoder that never
// reports idle, and one that never reports ready. Its frame sizes follow the audio layer's
// formulas. Registered with iav_audio_set_jobs.
//
// Header-only; the test links fw_dsp.
#pragma once

#include <string>
#include <vector>

#include "dsp/iav_audio.h"

namespace testsupport {

class audio_jobs_fake {
public:
    enum class state { idle, ready, started };

    static audio_jobs_fake &get()
    {
        static audio_jobs_fake f;
        return f;
    }
    // Registers the fake, forgetting earlier calls, faults and the job.
    void install()
    {
        *this = audio_jobs_fake{};
        iav_audio_set_jobs(&ops);
    }
    size_t count(const std::string &name) const
    {
        size_t n = 0;
        for (const std::string &c : calls)
            n += c == name;
        return n;
    }

    std::vector<std::string> calls;
    state st = state::idle;
    bool never_idle = false, never_ready = false;
    iav_audio_job_info info{};

private:
    static UW create(int) { return get().note("create"), 1; }
    static int setup_info(UW, const iav_audio_job_info *in)
    {
        audio_jobs_fake &f = get();
        f.note("setup_info");
        f.info = *in;
        f.st = state::ready;
        return 0;
    }
    static int start(UW, UW, UW)
    {
        audio_jobs_fake &f = get();
        f.note("start");
        f.st = state::started;
        if (f.info.dma_cb)
            f.info.dma_cb();
        return 0;
    }
    static int stop(UW, UW)
    {
        get().note("stop");
        get().st = state::ready;
        return 0;
    }
    static int close(UW)
    {
        get().note("close");
        get().st = state::idle;
        return 0;
    }
    static int pause(UW) { return get().note("pause"), 0; }
    static int resume(UW) { return get().note("resume"), 0; }
    static int chk_idle(UW) { return get().st == state::idle && !get().never_idle ? 0 : -1; }
    static int chk_ready(UW) { return get().st == state::ready && !get().never_ready ? 0 : -1; }
    static int chk_started(UW) { return get().st == state::started ? 0 : -1; }
    static UW enc_needed_size(UW codec, UW value16, UW bits, UW mode)
    {
        const UW ch = mode >= 1 && mode <= 6 ? mode : 2;
        switch (codec) {
        case 0x00: return ch * bits / 8 * value16;
        case 0x10:
        case 0x11: return ch * value16;
        case 0x60: return value16;
        default: return ch * 768;
        }
    }
    static UW zero_w(void) { return 0; }
    static UW zero_job(UW) { return 0; }
    static int zero2(UW, UW) { return 0; }
    static int zero3(UW, UW, UW) { return 0; }
    static int zero_out(UW, UW *) { return 0; }
    static int zero1(UW) { return 0; }
    static int zero_on(UW, int) { return 0; }
    void note(const char *name) { calls.emplace_back(name); }

    static constexpr iav_audio_jobs ops = {
        .create = create,
        .setup_info = setup_info,
        .start = start,
        .stop = stop,
        .pause = pause,
        .resume = resume,
        .close = close,
        .chk_idle = chk_idle,
        .chk_ready = chk_ready,
        .chk_started = chk_started,
        .task_handler = zero_job,
        .enc_needed_size = enc_needed_size,
        .aout_address = zero_w,
        .set_dec_volume = zero2,
        .set_fadeout_time = zero3,
        .mute = zero_on,
        .downmix = zero_on,
        .playtime = zero_out,
        .set_adec_vpts = zero1,
        .set_play_vpts = zero1,
        .set_sample_freq = zero2,
        .first_pts = zero_w,
    };
};

}  // namespace testsupport
