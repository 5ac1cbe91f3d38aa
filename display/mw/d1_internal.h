// The display middleware's module state and the steps its parts share.
#pragma once

#include "dispmw/d1.h"

namespace d1 {

// Banked parameter kinds.
enum bank_kind { KIND_ADDR = 0, KIND_OSD_VIDEO = 1, KIND_GEOMETRY = 2, KINDS = 3 };
constexpr int BANK_WORDS = 8;   // 32 bytes

struct win_preset {
    d1_dev_cfg key;
    d1_win win;
};
struct layout_preset {
    d1_dev_cfg key;
    W count;
    d1_win wins[D1_LAYOUT_WINDOWS];
};

// The colour-conversion record of a channel.
struct csc_rec {
    W in, out, dev, sdhd, idx;
    UW matrix[9];
};
constexpr W CSC_SPACE_YCC = 0, CSC_SPACE_RGB = 1;
constexpr W CSC_DEV_LCD = 0, CSC_DEV_TV = 1, CSC_DEV_HDMI = 2;
constexpr W CSC_SD = 0, CSC_HD = 1, CSC_UNKNOWN = 255;

struct state {
    d1_chan chan[D1_CHANNELS];
    d1_osd osd[D1_CHANNELS];
    UW bank[KINDS][D1_CHANNELS][2][BANK_WORDS];
    W live[KINDS][D1_CHANNELS];
    d1_osd_entry entry[D1_CHANNELS][2];   // the old-style switch's entries by bank
    UW addr_set[D1_CHANNELS];             // an OSD address was ever given
    win_preset wins[D1_WIN_KINDS][D1_WIN_PRESETS];
    W win_count[D1_WIN_KINDS];
    layout_preset layouts[D1_LAYOUT_PRESETS];
    W layout_count;
    const d1_listener *listeners[D1_LISTENERS];
    W added_3d[D1_CHANNELS];
    csc_rec csc[D1_CHANNELS];
    // Global settings.
    W osd_dbuf, repeat_field, hdmi_checks, rescale[D1_CHANNELS];
    UW class_selector;
    W stored_word, locked, system_type;
    ID mutex;
};

extern state s;

// The module mutex, held around record accesses only.
struct guard {
    guard();
    ~guard();
    guard(const guard &) = delete;
    guard &operator=(const guard &) = delete;
};

bool valid_chan(UW ch);
int bytes_per_pixel(W fmt);
bool interlaced(const d1_chan &c);

// Listener calls (event, channel, reason, filter); the last negative result.
int notify(int event, int ch, int reason, int filter);
// Device steps of the mode change.
void stop_device(int ch, W type);
int configure_device(int ch, const d1_dev_cfg &cfg);
void refresh_from_hw(int ch);
int config_step(int ch, const d1_dev_cfg &n, const d1_dev_cfg &o, bool *failed);
void finish_lcd_mode(int ch, const d1_dev_cfg &n);
int mode_change(int ch, const d1_dev_cfg *n);
void video_window_apply(int ch);
void flush_preview(void);
void resource_begin(void);
void resource_end(void);
void wait_frames(int n, TMO tmo);
int wait_vout(int ch, int n, TMO tmo);

// Presets (scene part).
bool key_matches(const d1_dev_cfg &key, const d1_dev_cfg &cfg);
int win_lookup(int ch, int kind, d1_win *out);
void apply_presets(int ch);
int preset_cmd(UW cmd, UW p1, UW p2);
int layer_on(int ch, UW mask);
int layer_off(int ch, UW mask);
int device_off(int ch);
int set_win(UW word, const d1_win *w);
int rotate(int ch, W v);
void rotate_again(int ch);

// OSD part.
int osd_cmd(UW cmd, UW p1, UW p2);
int osd_place_live(int ch);
int osd_place(int ch, W buf_w, W buf_h, W buf_p, W osd_x, W osd_y, W osd_w, W osd_h, W set_win);
void osd_free_all(void);

// Mode switch, colour conversion, hardware scaler.
int mode_switch(UW flags, d1_mode_switch_req *rec);
int csc_apply(int ch, const UW *table);
int hw_scaler(int ch, W w, W h, W p, W x, W y, W ow, W oh, W vs, UW addr);
void csc_reset(int ch);

}  // namespace d1
