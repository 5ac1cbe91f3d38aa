// The still-picture formats: the EXIF muxer (JPEG with Exif, thumbnail, screennail, MPO), the EXIF
// demuxer that reads them back, the EXIF editor (orientation, maker data, MPO merge) and the JPEG
// Huffman re-coder that the demuxer runs on pictures coded with other than the standard tables.
#pragma once

#include <stdint.h>

#include "mw/format.h"
#include "mw/stream.h"

// ---- muxer parameters and commands ---------------------------------------------------------------
#define EXIFMUX_SAVE_YUV 0xb3002050u
#define EXIFMUX_SAVE_RAW 0xb3002051u
#define EXIFMUX_ISO_ROUNDING 0xb3002052u
#define EXIFMUX_FLASH_MASK 0xb3002053u
#define EXIFMUX_THM_MODE 0xb3002054u
#define EXIFMUX_COMPANION_JPEG 0xb3002055u
#define EXIFMUX_FPXR_NAME_STYLE 0xb3002056u
#define EXIFMUX_SIZE_KB 0xb3001205u
#define EXIFMUX_SET_TAG 0xb3001221u        // param: exif_tag_param *
#define EXIFMUX_SET_TAG_IFD1 0xb3001222u
#define EXIFMUX_DISABLE_TAG 0xb3001223u
#define EXIFMUX_DISABLE_TAG_IFD1 0xb3001224u
#define EXIFMUX_SET_GPS 0xb3001225u        // tag field: the GPS entry's index 0..31
#define EXIFMUX_SET_IPTC 0xb3001226u
#define EXIFMUX_SCREENNAIL_MODE 0xb3001227u  // param: the mode itself
#define EXIFMUX_SET_MP_TAG 0xb3001228u     // param: exif_mp_tag_param *
#define EXIFMUX_SET_APP3_TAG 0xb3001229u
#define EXIFMUX_DISABLE_MP_TAG 0xb300122au

// Picture-set kinds of the muxer's process.
#define EXIF_KIND_NO_THUMB 2
#define EXIF_KIND_MOVIE_THM 3
#define EXIF_KIND_THUMB 9
#define EXIF_KIND_SCREENNAIL 10
#define EXIF_KIND_STEREO 28

// Picture types of a DSP picture's descriptor (low 3 bits of the type-and-size word).
#define EXIF_PIC_MAIN 5
#define EXIF_PIC_THUMB 6
#define EXIF_PIC_SCREENNAIL 7

// ---- demuxer parameters and process kinds ------------------------------------------------------
#define EXIFDEMUX_CHUNK 0xb3002060u
#define EXIFDEMUX_SLICE_EXP 0xb3002061u
#define EXIFDEMUX_MAIN 2
#define EXIFDEMUX_THUMB 3
#define EXIFDEMUX_SCREENNAIL 4
#define EXIFDEMUX_MPO_MAIN 29
#define EXIFDEMUX_MPO_THUMB 30
#define EXIFDEMUX_MPO_SCREENNAIL 31
#define EXIFDEMUX_PROGRESSIVE 0x10000000u
#define EXIF_PUBLISH_END 0xFFFFFFFFu   // published to the DSP decoder once a picture is whole

// ---- editor functions --------------------------------------------------------------------------
#define EXIFEDIT_UPDATE_MAKER 0x18
#define EXIFEDIT_ORIENTATION 0x19
#define EXIFEDIT_MERGE_MPO 0x22

#ifdef __cplusplus
extern "C" {
#endif

// A tag parameter of the tag commands: tag (or GPS index), count, a value of at most 4 bytes and
// the value bytes beyond that (numbers of SHORT, LONG and RATIONAL arrays as host 16/32-bit words).
typedef struct exif_tag_param {
    uint32_t tag;
    uint32_t count;
    uint32_t value;
    const void *data;
} exif_tag_param;

typedef struct exif_mp_tag_param {
    uint32_t table;   // 1 MP index, 2 first attribute IFD, 3 second
    exif_tag_param t;
} exif_mp_tag_param;

// One tag table entry (24 bytes).
typedef struct exif_tag_entry {
    uint8_t state;    // 0 off, 1 on with the muxer's (or table) value, 2 on with a value set
    uint8_t flags;    // EXIF_TAG_LOCKED | EXIF_TAG_MUXER | EXIF_TAG_FIXED
    uint8_t type;
    uint16_t tag;
    uint32_t count;
    uint32_t value;
    uint8_t *data;
    void *data_raw;
} exif_tag_entry;
#define EXIF_TAG_LOCKED 1u
#define EXIF_TAG_MUXER 2u
#define EXIF_TAG_FIXED 4u

// The camera's picture information (132 bytes) that the recorder hands over with a capture.
typedef struct exif_pic_info {
    uint32_t exposure_time[2];
    uint32_t f_number[2];
    uint32_t exposure_program;
    uint32_t focal_length[2];
    uint32_t subject_distance[2];
    uint16_t custom_rendered, exposure_mode, white_balance, focal_length_35mm, scene_capture_type, contrast,
        saturation, sharpness, subject_distance_range, spare0;
    int32_t shutter_speed[2];
    uint32_t aperture[2];
    int16_t exposure_bias[2];
    uint32_t max_aperture[2];
    uint32_t digital_zoom[2];
    uint16_t metering_mode, light_source;
    uint8_t flashpix_version[4];
    uint16_t colour_space, sensing_method;
    uint32_t exposure_index[2];
    uint16_t file_source, scene_type, flash, iso;
    const uint8_t *device_setting;
    uint32_t device_setting_len;
    uint8_t gain_control, spare1[3];
} exif_pic_info;

// One encoded picture in the DSP's bit-stream ring: its start and the type-and-size word
// (type in bits 0-2, byte size in bits 8-31).
typedef struct exif_picture {
    uint8_t *start;
    uint32_t type_size;
} exif_picture;

// What the muxer needs of the recorder's still context. The recorder fills it and hands it over
// in the format context's instance word at open; the picture queue is reached through its two
// operations (the recorder's media manager).
typedef struct exif_still_ctx {
    const stream_io_ops *io;
    stream_handle *h;
    const stream_io_ops *io2;       // optional copy of the raw APP2 screennail
    stream_handle *h2;
    char name[64];
    char time_text[20];             // written by open
    uint16_t main_w, main_h, thumb_w, thumb_h, scr_w, scr_h;
    uint8_t *ring_start, *ring_end;
    int (*peek)(struct exif_still_ctx *s, int n, exif_picture *out);   // n from 1; 0 or -1
    int (*release)(struct exif_still_ctx *s, int count);
    int pictures;                   // pictures the capture holds
    uint8_t info_valid;
    uint8_t view_order;             // kind 28: pictures 1-3 are the second view
    uint8_t error;                  // set by the muxer on a failure
    uint8_t spare;
    uint32_t state;                 // 3 refuses kind 28
    exif_pic_info info;
    uint32_t maker_words[3];
    // written back by the muxer
    int64_t thumb_pos;
    uint32_t thumb_size;
    uint32_t first_size, second_size;
} exif_still_ctx;

// Where one picture of a file lies and how it is coded (the demuxer's findings).
typedef struct exif_pic_rec {
    uint32_t offset;     // file offset right behind its SOI
    uint32_t size;       // bytes from its SOI to its end
    uint16_t width, height;
    uint32_t dqt_pos[3], dht_pos[4], sof_pos, sos_pos, dri_pos;
    uint16_t dqt_len[3], dht_len[4], sof_len, sos_len, dri_len;
    uint8_t ndqt, ndht, sof_marker, found;
    int8_t std_tables;   // 0 all standard, -1 other tables
    uint8_t spare[3];
} exif_pic_rec;

// The GPS facts of a file (GPS tags 0 to 30): references as their characters, rationals as
// numerator and denominator, the long texts as file offset and count.
typedef struct exif_gps_info {
    uint32_t version;
    char lat_ref[2], lon_ref[2];
    uint8_t alt_ref, spare;
    char status[2], measure_mode[2], speed_ref[2], track_ref[2], img_dir_ref[2];
    char dest_lat_ref[2], dest_lon_ref[2], dest_bearing_ref[2], dest_dist_ref[2];
    uint32_t lat[6], lon[6], alt[2], time[6], dop[2], speed[2], track[2], img_dir[2];
    uint32_t dest_lat[6], dest_lon[6], dest_bearing[2], dest_dist[2];
    uint32_t satellites_off, satellites_count, map_datum_off, map_datum_count;
    uint32_t method_off, method_count, area_off, area_count;
    char date[12];
    uint16_t differential, spare2;
} exif_gps_info;

// The image media context's body as the EXIF demuxer fills it (behind the stream slot).
typedef struct exif_image_info {
    exif_pic_rec main, thumb, scr;
    exif_pic_rec mpo_main[2], mpo_thumb[2], mpo_scr[2];
    uint8_t scr_storage;              // 0 none, 1 APP2 pieces, 2 MPO picture, 3 FlashPix
    uint8_t tiff_le;                  // 1: "II"
    uint8_t has_ifd1, has_ifd1_orient;
    uint32_t scr_offset, scr_acc_size;
    uint32_t app_marker[2];           // preset by a caller (0: unused)
    int32_t app_offset[2];            // -1 until found
    uint32_t app_size[2];
    uint32_t app13_offset, app13_size;
    uint32_t make_count, make_offset, model_count, model_offset;
    uint16_t orientation, ifd1_orientation;
    uint32_t orientation_pos, ifd1_orientation_pos;   // 0: none
    char date_text[20];
    uint32_t exif_ifd_pos, gps_ifd_pos;
    uint32_t makernote_pos, maker_caller_len;
    uint8_t maker_found, pic_info_found, mpo, mpo_disparity;
    uint32_t maker_words[3];
    exif_pic_info info;
    uint32_t mp_count;
    uint32_t mp_type[4], mp_size[4], mp_offset[4];
    uint32_t mp_first_size;
    uint8_t gps_found, stop, spare[2];
    exif_gps_info gps;
    // the decoder's bit-stream buffer (the IAV object's ring, handed over by the player)
    uint8_t *dst_start, *dst_end, *dst_wp;
    uint32_t published;
    // the picture information of MPO pictures 1 and 2 (their own APP1), and whether it was there
    exif_pic_info mpo_info[2];
    uint8_t mpo_info_found[2], spare3[2];
    // the Exif IFD's DateTimeOriginal and DateTimeDigitized entries: the tag each was read from
    // (0: not in the file) and its text; the DeviceSettingDescription's value lies at
    // device_setting_pos (its count in info.device_setting_len)
    uint16_t date_tag[2];
    char date_entry[2][20];
    uint32_t device_setting_pos;
} exif_image_info;
#define EXIF_DATE_ORIGINAL 0   // date_tag / date_entry index of 0x9003
#define EXIF_DATE_DIGITIZED 1  // of 0x9004

#define EXIF_IM_INFO 140u
static inline exif_image_info *exif_info_of(fmt_media_ctx *m)
{
    return (exif_image_info *)((uint8_t *)m + EXIF_IM_INFO);
}

// The modules.
extern const fmt_module_ops fmt_exifmux_ops;
extern const fmt_module_ops fmt_exifdemux_ops;
extern const fmt_module_ops fmt_exifedit_ops;

// Editor requests: a stream back-end id, the file name and a value or a pointer.
typedef struct exif_edit_req {
    uint32_t strio_id;
    char name[64];
    uint32_t value;
} exif_edit_req;

typedef struct exif_merge_input {
    char name[64];
    uint32_t attribute;
} exif_merge_input;

typedef struct exif_merge_list {
    uint8_t count, spare[3];
    const exif_merge_input *inputs;
    const uint8_t *dependents;        // two per input, only printed
    void (*callback)(int);
    char out[64];
} exif_merge_list;

// ---- the Huffman re-coder --------------------------------------------------------------------------
typedef struct jpeg_marker_facts {
    uint32_t dqt_pos[3], dht_pos[4], sof_pos, sos_pos, dri_pos;   // offsets of the segments' marker
    uint16_t dqt_len[3], dht_len[4], sof_len, sos_len, dri_len;   // their length fields
    uint8_t ndqt, ndht;
} jpeg_marker_facts;

void jpeg_recode_init(void);
int jpeg_recode_start(uint8_t *pic, uint32_t pic_size, uint8_t *work, uint32_t work_size, uint32_t capacity,
                      const jpeg_marker_facts *f);
int jpeg_recode_slice(int n);
int jpeg_recode_finish(void);

#ifdef __cplusplus
}
static_assert(sizeof(exif_tag_entry) == 24 || sizeof(void *) != 4, "a tag entry is 24 bytes");
static_assert(sizeof(exif_pic_info) == 132 || sizeof(void *) != 4, "the picture information is 132 bytes");
static_assert(EXIF_IM_INFO + sizeof(exif_image_info) <= FMT_IMAGE_SIZE, "the findings fit the image context");
#endif
