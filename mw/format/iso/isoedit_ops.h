// The file operations of the ISO edit module: divide, crop, merge, partial delete, uuid append
// and the crop size estimate. The module (fmt_isoedit) keeps the state they share and hands it to
// each call in an isoedit_env; every operation runs to its end in the caller's task, one at a time.
#pragma once

#include <stdint.h>

#include <mw/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct isoedit_env {
    uint8_t index_module_id;        // index module of the temporary index entries
    uint32_t stream_type;           // stream type of the command
    uint32_t stream_type2;          // second stream type, 0 when none
    const stream_io_ops *stream;    // the stream made for this command: every file opens on it
    uint8_t silent_ready;           // 1 while a silent audio frame is loaded for a merge
    uint32_t silent_size;
    const uint8_t *silent_addr;
    uint8_t max_instances;          // merge-to-new instance table: max_instances x 648 bytes
    uint8_t *instances;
} isoedit_env;

// Process 0x12: 0, -1, or -3 when the cut falls on the first frame.
int iso_divide(isoedit_env *env, uint64_t mark, const char *fin, const char *fout1, const char *fout2);
// Process 0x13 (mode 0) and 0x20: 0, -1, -2 (space), -3 (one cut), -9 (stopped).
int iso_crop(isoedit_env *env, uint64_t mark_a, uint64_t mark_b, const char *fin, const char *fout, uint8_t mode,
             volatile const uint32_t *stop, uint32_t alignment);
// Process 0x14.
int iso_partial_delete(isoedit_env *env, uint64_t mark_a, uint64_t mark_b, const char *fin, const char *fout);
// Process 0x15.
int iso_merge(isoedit_env *env, const char *fin1, const char *fin2, const char *fout);
// Process 0x21: p[0] is the sub-command. 1 open: p[1] output file, p[2] index module id; 3 add a
// segment: p[2] source file, p[4]:p[5] mark A, p[6]:p[7] mark B (low word first), p[8] the stop
// flag; 2 close. The open merge lives in the env's instance table.
int iso_merge_new(isoedit_env *env, const uint32_t *p);
// Func 0xb3001232; p[4] is the data source: it sets *buf to the next bytes and answers their
// count, 0 when there are no more, or a negative value on failure.
typedef int (*isoedit_uuid_source)(uint8_t **buf);
int iso_edit_append_uuid_data(isoedit_env *env, const uint32_t *p);
// The audio layer's silent frame for a merge's padding: type 0x20 AAC, 0 PCM, 0x60 ADPCM; the
// channel code 0 mono, 1 stereo, 2 5.1. 0 with the frame's bytes, or negative. The audio layer
// registers it at its start; without one a merge adds no padding.
typedef int (*isoedit_silent_source)(uint32_t type, uint32_t rate, uint32_t channel_code, const uint8_t **addr,
                                     uint32_t *size);
void isoedit_set_silent_source(isoedit_silent_source s);
// An edit cut off by a power loss on the drive (its journal left in the root): undone, or
// finished when only its left-over files were still to go. 0 nothing to do, 1 undone, 2 finished,
// -1 when the card refused (the journal stays for the next try). Each edit calls it first; the
// module calls it when a card comes in.
int iso_edit_recover_interrupted(char drive);
// Func 0xb3001231.
int iso_crop_get_bssize(isoedit_env *env, const uint32_t *p);

#ifdef __cplusplus
}
#endif
