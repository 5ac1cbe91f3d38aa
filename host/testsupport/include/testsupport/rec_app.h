// A scripted application in place of the application library: it drives the recorder through
// VQP_recorder_cmd as the library does, registers raw capture's callbacks before a photograph,
// and answers the video and photo mode getters from its script. It records what its callbacks
// were called with.
#pragma once

#include <stdint.h>

#include <vector>

#include "mwsys/registry.h"

namespace testsupport {

class rec_app {
public:
    // The recorder commands the application issues around a photograph.
    static constexpr UW CB_FOLLOWING_CFG = 0xba00112du;
    static constexpr UW CB_FIRST_SHOT = 0xba0010bau;
    static constexpr UW CB_FOLLOWING_SHOT = 0xba001066u;

    static rec_app &get()
    {
        static rec_app a;
        return a;
    }
    void reset() { *this = rec_app{}; }

    int cmd(UW code, UW pipe = 0, UW param = 0) { return VQP_recorder_cmd(code, pipe, param); }
    int cmd_ptr(UW code, UW pipe, const void *param)
    {
        return VQP_recorder_cmd(code, pipe, static_cast<UW>(reinterpret_cast<uintptr_t>(param)));
    }
    // Registers the three raw-capture callbacks with a pipe; the first failing result, or 0.
    int register_capture_callbacks(UW pipe)
    {
        const UW codes[] = {CB_FOLLOWING_CFG, CB_FIRST_SHOT, CB_FOLLOWING_SHOT};
        const UW fns[] = {fn(on_following_cfg), fn(on_first_shot), fn(on_following_shot)};
        for (int i = 0; i < 3; i++)
            if (const int r = cmd(codes[i], pipe, fns[i]); r != 0)
                return r;
        return 0;
    }

    // The mode getters (the application library's app_sensor_get_video_mode_info,
    // app_video_get_enc_mode, app_video_get_record_res, app_get_vin_mode,
    // app_photo_get_still_param_a and _b), answered from the script.
    UW video_mode_info = 0, enc_mode = 0, record_res = 0;
    UB vin_mode = 0;
    UW still_param_a = 0, still_param_b = 0;

    // What the callbacks were called with: {which (0 following configuration, 1 first shot,
    // 2 following shot), a, b}.
    struct cb_call {
        int which;
        UW a, b;
    };
    std::vector<cb_call> callbacks;
    int callback_result = 0;

    // The following configuration gets (AE index, flags); the shots (flags, scene, capture index,
    // option, fifth word, still mode, optical-black callback): a is the flags, b the capture index.
    static int on_following_cfg(UW a, UW b) { return get().note(0, a, b); }
    static int on_first_shot(UW flags, UW, UW idx, UW, UW, W, void (*)(W *)) { return get().note(1, flags, idx); }
    static int on_following_shot(UW flags, UW, UW idx, UW, UW, W, void (*)(W *)) { return get().note(2, flags, idx); }

private:
    template <typename F> static UW fn(F f) { return static_cast<UW>(reinterpret_cast<uintptr_t>(f)); }
    int note(int which, UW a, UW b)
    {
        callbacks.push_back({which, a, b});
        return callback_result;
    }
};

}  // namespace testsupport
