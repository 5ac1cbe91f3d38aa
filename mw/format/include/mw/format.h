// The format framework: the format manager's command entry (VQP_format_cmd), the format module
// interface every muxer, demuxer and editor offers, the format context that ties a module's
// instance to a media context, and the media context record with its stream slots.
#pragma once

#include <stdint.h>
#include <string.h>

#include "mw/stream.h"

// ---- the format manager's commands -------------------------------------------------------------
#define MW_FORMAT_REGISTER 0xb3001001u      // p1 module table, p2 UW * id (out)
#define MW_FORMAT_CREATE 0xb3001002u        // p1 id, p2 const fmt_module_ops ** (out)
#define MW_FORMAT_DELETE 0xb3001003u        // p1 const fmt_module_ops ** (set to NULL)
#define MW_FORMAT_SET 0xb3001004u           // p1 id, p2 UW[3] {fmt_ctx *, parameter, value}
#define MW_FORMAT_GET 0xb3001005u           // p1 id, p2 UW[3] {fmt_ctx *, parameter, UW *result}
#define MW_FORMAT_CACHE_INIT 0xb3001101u    // p1 UB[3] sizes or NULL
#define MW_FORMAT_GET_MOVIE_CTX 0xb3001102u // p1 fmt_media_ctx ** (out), p2 name
#define MW_FORMAT_GET_IMAGE_CTX 0xb3001103u
#define MW_FORMAT_GET_SOUND_CTX 0xb3001104u
#define MW_FORMAT_FIND_DEMUX 0xb3001105u    // p1 name, p2 UW[2] {UW *id, int *probe result}
#define MW_FORMAT_FIND_MODULE 0xb3001106u   // p1 UW[2] {name, kind}, p2 UW * id
#define MW_FORMAT_READ_INFO 0xb3001108u     // p1 UW[4] {module, media ctx, strio id, strio id or -1}
#define MW_FORMAT_READ_INFO_1 0xb3001109u   // p1 module, p2 UW[3] {media ctx, -, strio id}
#define MW_FORMAT_GET_MEDIA_INFO 0xb300110au  // p1 UW[4] {module, name, info record, strio id}
#define MW_FORMAT_PROBE 0xb300110bu         // p1 int * answer (out), p2 file path
#define MW_FORMAT_FLUSH_CACHE 0xb300110cu   // p1 name or NULL, p2 media type
#define MW_FORMAT_GET_CONTEXT 0xb3001111u   // p2 fmt_ctx ** (out)
#define MW_FORMAT_REL_CONTEXT 0xb3001112u   // p2 fmt_ctx *
#define MW_FORMAT_GET_CACHE_SIZE 0xb3001113u
#define MW_FORMAT_SET_STREAM_CONTEXTS 0xb3001114u   // p1 UW[3] {media ctx, handle, handle}
#define MW_FORMAT_CLR_STREAM_CONTEXTS 0xb3001115u   // p1 media ctx
#define MW_FORMAT_GET_FRAME_KIND 0xb3001116u
#define MW_FORMAT_AUDIO_TIME 0xb3001117u
#define MW_FORMAT_PAD_BITS 0xb300111au
#define MW_FORMAT_GET_FRAME_TICKS 0xb300111bu
#define MW_FORMAT_VIDEO_TIME 0xb300111cu
#define MW_FORMAT_AUDIO_FRAME_TIME 0xb300111du
#define MW_FORMAT_CALC_UNIT 0xb300111eu
#define MW_FORMAT_SET_PARAM_12 0xb300111fu
#define MW_FORMAT_CREATE_MOVIE_CTX 0xb3001120u   // p1 fmt_media_ctx ** (out), p2 fmt_create_rec *
#define MW_FORMAT_CREATE_IMAGE_CTX 0xb3001121u
#define MW_FORMAT_CREATE_SOUND_CTX 0xb3001122u
#define MW_FORMAT_REL_MOVIE_CTX 0xb3001123u      // p1 entry, p2 new state (0 or 2)
#define MW_FORMAT_REL_IMAGE_CTX 0xb3001124u
#define MW_FORMAT_REL_SOUND_CTX 0xb3001125u
#define MW_FORMAT_SET_UNIT 0xb3001126u
// Links two movie entries of the cache: p2 becomes p1's sub-entry, reached through p1 only (and
// released with it), as the entry of a file a movie names itself. Not 0xb3001109, which reads a
// file's information here.
#define MW_FORMAT_LINK_MOVIE_CTX 0xb3001127u   // p1 parent entry, p2 entry to link

// ---- module-wide commands every module answers in func with a NULL context -----------------------
#define MW_FMT_PROBE 0xb3001201u      // arg: file name; 0 or more accepts, -1 refuses
#define MW_FMT_RESERVED_3 0xb3001203u  // answered -1 by every module
#define MW_FMT_GET_KIND 0xb3001204u
#define MW_FMT_SPACE_ESTIMATE 0xb3001205u  // the module's index or size estimate (its own record)
#define FMT_KIND_MUXER 1
#define FMT_KIND_DEMUXER 2
#define FMT_KIND_EDITOR 4
#define FMT_PARAM_INSTANCES 0xb3002001u
#define FMT_PARAM_12 0xb3002012u

// ---- process modes and results -----------------------------------------------------------------
#define FMT_OP_INFO 1
#define FMT_OP_FORWARD 5
#define FMT_RES_NOTHING (-2)
#define FMT_RES_SIZE_LIMIT (-3)
#define FMT_RES_FRAME_LIMIT (-4)
#define FMT_RES_EOS (-6)
#define FMT_RES_PAUSE (-7)

// ---- messages modules post to the Message Manager ----------------------------------------------
#define MW_FMT_ERR_INIT 0xb3003000u
#define MW_FMT_ERR_MUTEX 0xb3003001u
#define MW_FMT_ERR_NULL_CONTEXT 0xb3003002u
#define MW_FMT_ERR_TOO_MANY 0xb3003003u
#define MW_FMT_ERR_UNSUPPORTED 0xb3003004u
#define MW_FMT_ERR_OPEN 0xb3003005u
#define MW_FMT_ERR_CLOSE 0xb3003006u
#define MW_FMT_ERR_WRITE 0xb3003007u
#define MW_FMT_ERR_READ 0xb3003008u
#define MW_FMT_ERR_SEEK 0xb3003009u
#define MW_FMT_ERR_MEMORY 0xb300300au
#define MW_FMT_ERR_INSTANCE 0xb300300bu
#define MW_FMT_ERR_INDEX 0xb300300du
#define MW_FMT_ERR_NOT_ENDED 0xb300300fu
#define MW_FMT_ERR_MODE 0xb3003010u
#define MW_FMT_ERR_PEEK 0xb3003011u
#define MW_FMT_ERR_DATA 0xb3003012u

// ---- media contexts ------------------------------------------------------------------------------
#define FMT_MEDIA_MOVIE 0x20001u
#define FMT_MEDIA_SOUND 0x20002u
#define FMT_MEDIA_IMAGE 0x20003u
#define FMT_MEDIA_MAGIC 0x12345678u
#define FMT_MEDIA_HEADER 108u
#define FMT_MOVIE_SIZE 984u
#define FMT_SOUND_SIZE 376u
#define FMT_IMAGE_SIZE 1792u

// Cache entry states.
#define FMT_CACHE_FREE 0u
#define FMT_CACHE_ALLOCATED 1u
#define FMT_CACHE_PARSED 2u
#define FMT_CACHE_BUSY 0x80u

#ifdef __cplusplus
extern "C" {
#endif

// The 108-byte header; the type's body follows it (read and written by offset, below).
typedef struct fmt_media_ctx {
    uint32_t type;
    uint32_t magic;
    uint8_t module0[16];
    uint8_t file_size[8];     // the file's size when it was parsed (fmt_mc_u64 at 24)
    uint8_t parsed, valid, error, zelv_byte;
    uint8_t module1[8];
    char name[64];
} fmt_media_ctx;

typedef struct fmt_ctx {
    uint32_t media_type;
    fmt_media_ctx *media;
    void *instance;
} fmt_ctx;

typedef struct fmt_module_ops {
    int (*init)(void);
    int (*lock)(void);
    int (*unlock)(void);
    int (*set)(fmt_ctx *ctx, uint32_t id, uint32_t value);
    int (*get)(fmt_ctx *ctx, uint32_t id, uint32_t *out);
    int (*func)(fmt_ctx *ctx, uint32_t cmd, uint32_t arg);
    int (*info)(fmt_ctx *ctx);
    int (*open)(fmt_ctx *ctx);
    int (*close)(fmt_ctx *ctx);
    int (*process)(fmt_ctx *ctx, uint32_t mode, uint32_t a, uint32_t b);
} fmt_module_ops;

// What a caller fills for the create commands (84 bytes).
typedef struct fmt_create_rec {
    char name[64];
    const fmt_module_ops *p_fmt;       // NULL: an entry without parsing
    fmt_ctx *ctx;                      // the format context to bind
    const stream_io_ops *strio[2];     // second may be NULL
    uint32_t reparse;                  // 1: parse again even when the cache is valid
} fmt_create_rec;

int VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2);

// The DCF layer's answers that the format modules need: how many files make up the DCF object
// of a name, and the name of file n (from 1) of it (the media information of a movie); the name
// of a companion file of the object with another extension, such as the JPEG beside a stereo
// capture's MPO (0 or -1). The DCF layer sits above the format framework and registers them at
// its start; without them a movie counts as one file and no companion is written.
typedef struct fmt_dcf_parts {
    int (*count)(const char *name);
    int (*name_of)(const char *name, int n, char *out, uint32_t size);
    int (*companion_name)(const char *name, const char *ext, char *out, uint32_t size);
} fmt_dcf_parts;
void fmt_set_dcf_parts(const fmt_dcf_parts *parts);
const fmt_dcf_parts *fmt_get_dcf_parts(void);   // NULL until registered
// The media information of an image is taken from its demuxer's findings, laid out as that
// demuxer keeps them: the image demuxer registers the filler when it starts; without one the
// record is filled from the image body's fixed fields.
typedef void (*fmt_image_info_filler)(uint8_t *record, const fmt_media_ctx *m);
void fmt_set_image_info_filler(fmt_image_info_filler f);
// Whether the audio layer decodes sounds of a decoder type: 0 it does, negative it does not (the
// audio layer's audio_chk_supp_dectype, registered at start-up when the audio layer runs). The
// media information of a sound needs it: without one it is refused ("No Audio was registered."),
// and a sound whose decoder type (the low byte of the sound word at offset 260) is refused fails.
typedef int (*fmt_sound_dectype_check)(uint32_t type);
void fmt_set_sound_dectype_check(fmt_sound_dectype_check f);
fmt_sound_dectype_check fmt_get_sound_dectype_check(void);   // NULL until registered
// The shared format word (MW_FORMAT_SET_UNIT; initially 1024).
uint32_t fmt_get_unit(void);

// Field access of a media context by byte offset from its start.
static inline uint8_t *fmt_mc_at(fmt_media_ctx *m, uint32_t off) { return (uint8_t *)m + off; }
static inline uint8_t fmt_mc_u8(const fmt_media_ctx *m, uint32_t off) { return ((const uint8_t *)m)[off]; }
static inline uint32_t fmt_mc_u32(const fmt_media_ctx *m, uint32_t off)
{
    uint32_t v;
    memcpy(&v, (const uint8_t *)m + off, 4);
    return v;
}
static inline void fmt_mc_set_u32(fmt_media_ctx *m, uint32_t off, uint32_t v) { memcpy((uint8_t *)m + off, &v, 4); }
static inline uint16_t fmt_mc_u16(const fmt_media_ctx *m, uint32_t off)
{
    uint16_t v;
    memcpy(&v, (const uint8_t *)m + off, 2);
    return v;
}
static inline void fmt_mc_set_u16(fmt_media_ctx *m, uint32_t off, uint16_t v) { memcpy((uint8_t *)m + off, &v, 2); }
static inline uint64_t fmt_mc_u64(const fmt_media_ctx *m, uint32_t off)
{
    uint64_t v;
    memcpy(&v, (const uint8_t *)m + off, 8);
    return v;
}
static inline void fmt_mc_set_u64(fmt_media_ctx *m, uint32_t off, uint64_t v) { memcpy((uint8_t *)m + off, &v, 8); }
static inline double fmt_mc_dbl(const fmt_media_ctx *m, uint32_t off)
{
    double v;
    memcpy(&v, (const uint8_t *)m + off, 8);
    return v;
}
static inline void fmt_mc_set_dbl(fmt_media_ctx *m, uint32_t off, double v) { memcpy((uint8_t *)m + off, &v, 8); }

// Movie body offsets the framework reads and writes.
#define FMT_MC_FILE_SIZE 24u
#define FMT_MV_FRAME_DUR_D 224u
#define FMT_MV_STREAM0 232u
#define FMT_MV_STREAM1 240u
#define FMT_MV_BYTE248 248u
#define FMT_MV_DURATION 252u
#define FMT_MV_BITRATE 340u
#define FMT_MV_WORD348 348u
#define FMT_MV_FIELDS 356u
#define FMT_MV_GOP_HIER 358u
#define FMT_MV_GOP_M 360u
#define FMT_MV_GOP_N 362u
#define FMT_MV_IDR 364u
#define FMT_MV_PAR_X 368u
#define FMT_MV_PAR_Y 370u
#define FMT_MV_WIDTH 372u
#define FMT_MV_HEIGHT 376u
#define FMT_MV_SCALE 380u
#define FMT_MV_FRAME_DUR 384u
#define FMT_MV_RATE_TOLD 388u   // frame-rate changes already reported (bit 0 at a B frame, bit 1 at others)
#define FMT_MV_LAST_PTS 392u
#define FMT_MV_DTS 400u
#define FMT_MV_DTS_408 408u
#define FMT_MV_START 416u
#define FMT_MV_BASE 424u
#define FMT_MV_VIDEO_OBJ 432u   // the IAV object of the video track (its bit-stream ring)
#define FMT_MV_FRAMES 468u
#define FMT_MV_TIME_480 480u
#define FMT_MV_LINKED 748u
#define FMT_MV_LINK_DATA 752u
#define FMT_MV_LINK_NAME 764u
#define FMT_MV_START_FIXED 780u
#define FMT_MV_BYTE799 799u
#define FMT_MV_ZELV_D 880u
#define FMT_MV_WORD916 916u
#define FMT_MV_WORD920 920u
#define FMT_MV_WORD924 924u
#define FMT_MV_PARENT 928u
#define FMT_MV_SUB 952u
// Sound description fields that the sound muxers read and keep.
#define FMT_SD_FORMAT_TAG 132u   // WAVE format tag: 0xff none (AAC), 1 PCM, 0x11 IMA ADPCM
#define FMT_SD_CHANNELS 140u
#define FMT_SD_RATE 144u
#define FMT_SD_SPF 184u          // samples per frame
#define FMT_SD_SIZE_LIMIT 192u   // bytes of a file, 0 none
#define FMT_SD_FRAMES 204u       // frames of the file, kept by the muxer
#define FMT_SD_STREAM0 208u
#define FMT_SD_STREAM1 216u
#define FMT_IM_STREAM0 132u

#ifdef __cplusplus
}
static_assert(sizeof(fmt_media_ctx) == FMT_MEDIA_HEADER, "the media context header is 108 bytes");
static_assert(sizeof(fmt_ctx) == 12, "a format context is three words");
static_assert(sizeof(fmt_module_ops) == 10 * sizeof(void *), "ten module operations");
static_assert(sizeof(fmt_create_rec) == 84, "the create record is 84 bytes");
#endif
