// The recorder, player and editor pipes of the application library ("[RiviZoz - Pipe]").
//
// A pipe is an instance of a recorder, player or editor implementation made through its
// middleware command entry; every record, playback and edit command of the library is addressed
// to a pipe handle. The pipes are made once, their handles kept here and found by pipe-type bit,
// and the application switches between pipe set-ups (which recorder pipe is current, which
// player pipes run), sending the old recorder pipe to idle and the new one to preview.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pipe-type bits.
#define APP_PIPE_REC_AV 0x1u
#define APP_PIPE_REC_PHOTO 0x2u
#define APP_PIPE_REC_VOICE 0x4u
#define APP_PIPE_REC_PCCAM 0x8u
#define APP_PIPE_REC_PBCAP 0x10u      // capture from playback
#define APP_PIPE_REC_AV2 0x20u
#define APP_PIPE_REC_CURRENT 0x80u    // the recorder pipe of the present set-up
#define APP_PIPE_PLYR_VIDEO 0x100u
#define APP_PIPE_PLYR_PHOTO 0x200u
#define APP_PIPE_PLYR_SOUND 0x400u
#define APP_PIPE_PLYR_THUMB 0x800u
#define APP_PIPE_EDITOR 0x10000u
#define APP_PIPE_EDITOR_2 0x20000u
#define APP_PIPE_EDITOR_3 0x40000u

// The 21 handles (-1 while missing).
enum app_pipe_handle_index {
    APP_PH_IMPL_AV,
    APP_PH_IMPL_PHOTO,
    APP_PH_IMPL_PCCAM,
    APP_PH_IMPL_PBCAP,
    APP_PH_AV,
    APP_PH_PHOTO,
    APP_PH_VOICE,
    APP_PH_PCCAM,
    APP_PH_PBCAP,
    APP_PH_AV2,
    APP_PH_CURRENT,
    APP_PH_IMPL_PLYR_VIDEO,
    APP_PH_IMPL_PLYR_PHOTO,
    APP_PH_IMPL_PLYR_THUMB,
    APP_PH_PLYR_VIDEO,
    APP_PH_PLYR_PHOTO,
    APP_PH_PLYR_SOUND,
    APP_PH_PLYR_THUMB,
    APP_PH_EDITOR,
    APP_PH_EDITOR_2,
    APP_PH_EDITOR_3,
    APP_PIPE_HANDLES
};
extern INT app_pipe_handles[APP_PIPE_HANDLES];

typedef void (*app_pipe_hook)(void);
typedef struct app_pipe_state_rec {
    UB rec_created;
    UB plyr_created;
    UB pad[2];
    app_pipe_hook rec_hook;    // after the recorder pipes are made (the car application's)
    app_pipe_hook plyr_hook;   // after the player pipes are made
    UW preview_suspended;
} app_pipe_state_rec;
extern app_pipe_state_rec app_pipe_state;

// The pipe set-up (8 bytes).
typedef struct app_pipe_setup_rec {
    UW rec_type;     // one recorder pipe-type bit, or 0 for none
    UW plyr_mask;    // player pipe-type bits
} app_pipe_setup_rec;

// The flags of app_pipe_setup, as the record library's exec command takes them: bit 31 waits
// until the state is reached; bits 16, 17, 19 and 20 pass on as the state machine's options.
#define APP_PIPE_FLAG_WAIT 0x80000000u
// Bit 17: a capture with the shutter pressed fully (S2), no focus step before it.
#define APP_PIPE_FLAG_S2 0x20000u

int app_pipe_create_rec_pipes(void);
int create_plyr_video_pipe(void);
int app_pipe_rec_created(void);
int app_pipe_plyr_created(void);
void app_pipe_set_rec_hook(app_pipe_hook fn);
void app_pipe_set_plyr_hook(app_pipe_hook fn);
int app_pipe_get_rec_pipe(UW type);
int app_pipe_get_plyr_pipe(UW type);
int app_pipe_get_editor_pipe(UW type);
int app_pipe_rec_state(UW type);
int app_pipe_setup(const app_pipe_setup_rec *setup, UW flags);
int app_pipe_get_setup(app_pipe_setup_rec *out);
// The recorder command options of the record library's exec flags (bits 31, 16, 17, 19, 20).
UW app_pipe_exec_options(UW flags);
// Fills a recorder's pipe configuration record with the defaults (0).
int app_pipe_default_cfg(UB *record);
// The video player's size callback.
UW app_pipe_plyr_step(UW a, UW b, UW c, UW size);
// Forgets every handle and state (start of a fresh application; tests).
void app_pipe_reset(void);

// What the pipe creation hands to the middleware and calls of the libraries above it: the
// implementation descriptors, the periodic monitors' records and the hooks of the photo,
// playback and thumbnail libraries. The AV recorder's descriptor is the recorder's own; the
// others are registered by their libraries as they are built. A missing descriptor is passed as
// it is (the middleware refuses it and the handle stays -1); a missing monitor or hook prints
// "<name> not built" and its step is left out.
typedef struct app_pipe_services {
    const void *rec_impl[4];    // AV, photo, PC camera, playback capture
    const void *plyr_impl[3];   // video, photo, thumbnail
    const void *editor_desc;
    const void *card_space_mon;   // {start, check, 0, 1000}
    const void *brate_mon;        // {init, check, 0, 1000}
    void (*monitors_enable)(void);
    void (*photo_hooks)(int raw_dump);           // JPEG quality, raw dump and result handlers
    void (*photo_pipe_in_use)(UW rec_type);      // the photo library's pipe in use
    int (*audio_board_value)(void);              // negative: the board gives none
    void (*pback_pictures)(const char *fail, const char *logo, const char *no_thumb);
    void (*thumb_mgr_init)(void);                // both thumbnail loading managers
} app_pipe_services;
void app_pipe_set_services(const app_pipe_services *s);   // NULL: the defaults again

// The pipe configuration record's layout as app_pipe_default_cfg fills it (byte offsets).
#define APP_PIPE_CFG_BYTES 64u

#ifdef __cplusplus
}
static_assert(sizeof(app_pipe_setup_rec) == 8, "the pipe set-up is two words");
#endif
