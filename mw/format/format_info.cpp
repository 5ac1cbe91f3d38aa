// The media information record the application library asks for (MW_FORMAT_GET_MEDIA_INFO):
// a cache entry of the file is created and read, the record is filled from it, and for a movie
// on the active card the durations of the other files of its DCF object are added.
#include <string.h>

#include "core/print.h"
#include "mw/format_api.h"
#include "storage/ff.h"
#include "format_cache.h"

namespace fmtm {

namespace {

constexpr uint32_t INFO_MOVIE = 1, INFO_IMAGE = 2, INFO_SOUND = 3;

template <typename T> T *as(uint32_t v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

void w32(uint8_t *r, uint32_t off, uint32_t v) { memcpy(r + off, &v, 4); }
void copy_text(uint8_t *r, uint32_t off, const fmt_media_ctx *m, uint32_t from, uint32_t size)
{
    char *d = reinterpret_cast<char *>(r + off);
    strncpy(d, reinterpret_cast<const char *>(m) + from, size - 1);
    d[size - 1] = 0;
}

void fill_movie(uint8_t *r, const fmt_media_ctx *m)
{
    const uint64_t size = fmt_mc_u64(m, FMT_MC_FILE_SIZE);
    memcpy(r + 8, &size, 8);
    w32(r, 16, fmt_mc_u32(m, FMT_MV_WIDTH));
    w32(r, 20, fmt_mc_u32(m, FMT_MV_HEIGHT));
    w32(r, 24, fmt_mc_u32(m, FMT_MV_DURATION));
    const uint32_t dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    const double rate = dur ? static_cast<double>(fmt_mc_u32(m, FMT_MV_SCALE)) / dur : 0.0;
    memcpy(r + 32, &rate, 8);
    const double w348 = static_cast<int32_t>(fmt_mc_u32(m, FMT_MV_WORD348));
    memcpy(r + 40, &w348, 8);
    w32(r, 48, fmt_mc_u32(m, FMT_MV_BITRATE));
    const uint16_t fields = fmt_mc_u16(m, FMT_MV_FIELDS);
    memcpy(r + 52, &fields, 2);
    w32(r, 56, static_cast<uint32_t>(fmt_mc_u16(m, FMT_MV_GOP_M)) << 24 |
                   static_cast<uint32_t>(fmt_mc_u16(m, FMT_MV_GOP_N)) << 16 | fmt_mc_u32(m, FMT_MV_IDR));
    w32(r, 60, fmt_mc_u32(m, 288));
    w32(r, 64, fmt_mc_u32(m, 296));
    w32(r, 68, fmt_mc_u32(m, 292));
    copy_text(r, 72, m, 108, 24);
    copy_text(r, 96, m, 204, 12);
    w32(r, 108, fmt_mc_u32(m, 720));
    w32(r, 112, fmt_mc_u32(m, 724));
    w32(r, 116, fmt_mc_u32(m, FMT_MV_LINKED));
    r[120] = fmt_mc_u32(m, FMT_MV_HEIGHT) != 576 && (dur == 3003 || dur == 6006);
    r[121] = reinterpret_cast<const uint8_t *>(m)[796];
    r[122] = reinterpret_cast<const uint8_t *>(m)[788];
    // the track words that fit the record (before the aspect ratio at 132)
    const uint8_t tracks = reinterpret_cast<const uint8_t *>(m)[500];
    r[123] = tracks < 2 ? tracks : 2;
    for (uint8_t i = 0; i < r[123]; i++) w32(r, 124 + 4 * i, fmt_mc_u32(m, 504 + 104 * i));
    const uint16_t par = static_cast<uint16_t>(fmt_mc_u16(m, FMT_MV_PAR_X) << 8 | fmt_mc_u16(m, FMT_MV_PAR_Y));
    memcpy(r + 132, &par, 2);
    r[134] = reinterpret_cast<const uint8_t *>(m)[FMT_MV_BYTE248];
    w32(r, 136, fmt_mc_u32(m, FMT_MV_WORD916));
    w32(r, 140, fmt_mc_u32(m, FMT_MV_WORD920));
}

fmt_image_info_filler image_filler;
fmt_sound_dectype_check sound_check;

void fill_image(uint8_t *r, const fmt_media_ctx *m)
{
    if (image_filler) {
        image_filler(r, m);
        return;
    }
    const uint8_t *b = reinterpret_cast<const uint8_t *>(m);
    w32(r, 8, fmt_mc_u32(m, 156));
    w32(r, 12, fmt_mc_u32(m, 160));
    w32(r, 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b + 396)));
    r[20] = b[368];
    r[21] = b[369];
    r[22] = fmt_mc_u32(m, 172) == fmt_mc_u32(m, 208);
    r[23] = fmt_mc_u32(m, 320) == 0;
    r[24] = fmt_mc_u32(m, 324) == 0;
    r[25] = b[373];
    copy_text(r, 26, m, 108, 36);
    w32(r, 64, fmt_mc_u32(m, 364));
    w32(r, 68, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b + 904)));
    w32(r, 72, fmt_mc_u32(m, 1672));
    w32(r, 76, fmt_mc_u32(m, 1676));
}

void fill_sound(uint8_t *r, const fmt_media_ctx *m)
{
    static const uint32_t from[5] = {260, 232, 236, 240, 228};
    for (int i = 0; i < 5; i++) w32(r, 8 + 4 * i, fmt_mc_u32(m, from[i]));
    r[28] = reinterpret_cast<const uint8_t *>(m)[244];
    r[29] = reinterpret_cast<const uint8_t *>(m)[360];
}

// The entry of a file, read with the module: busy, or NULL.
fmt_media_ctx *read_entry(int k, const fmt_module_ops *p_fmt, const char *name, const stream_io_ops *s)
{
    fmt_create_rec rec{};
    for (size_t i = 0; i + 1 < sizeof rec.name && name[i]; i++) rec.name[i] = name[i];
    rec.p_fmt = p_fmt;
    rec.strio[0] = rec.strio[1] = s;
    fmt_media_ctx *m = nullptr;
    return create(k, &m, &rec) == 0 ? m : nullptr;
}

// The durations of files 2 to n of the movie's DCF object.
uint32_t other_parts(const fmt_module_ops *p_fmt, const char *name, const stream_io_ops *s)
{
    if (!mgr.dcf || !mgr.dcf->count || !mgr.dcf->name_of) {
        log_printf("No DCF was registered.");
        return 0;
    }
    uint32_t sum = 0;
    const int n = mgr.dcf->count(name);
    for (int i = 2; i <= n; i++) {
        char part[64] = {};
        if (mgr.dcf->name_of(name, i, part, sizeof part) < 0 || !part[0]) break;
        fmt_media_ctx *m = read_entry(MOVIE, p_fmt, part, s);
        if (!m) break;
        const bool ok = m->parsed && m->valid;
        if (ok) sum += fmt_mc_u32(m, FMT_MV_DURATION);
        release(MOVIE, m, ok ? FMT_CACHE_PARSED : FMT_CACHE_FREE);
        if (!ok) break;
    }
    return sum;
}

}  // namespace

int media_info(const uint32_t *a)
{
    if (!a) return FMT_FAIL();
    const fmt_module_ops *p_fmt = as<const fmt_module_ops>(a[0]);
    const char *name = as<const char>(a[1]);
    uint8_t *rec = as<uint8_t>(a[2]);
    if (!p_fmt || !name || !rec) return FMT_FAIL();
    uint32_t kind_word;
    memcpy(&kind_word, rec, 4);
    const int k = kind_word == INFO_MOVIE ? MOVIE : kind_word == INFO_IMAGE ? IMAGE : kind_word == INFO_SOUND ? SOUND : -1;
    if (k < 0) {
        log_printf("%s(%s, 0x%08x, %x, %x, 0x%08x) : unknown media type [%x]!!", "fmt_get_media_info2", name,
                   static_cast<unsigned>(a[0]), static_cast<unsigned>(a[2]), static_cast<unsigned>(a[3]),
                   static_cast<unsigned>(a[1]), static_cast<unsigned>(kind_word));
        return -1;
    }
    if (k == SOUND && !sound_check) {
        // whether the sound's decoder type can be played is the audio layer's answer
        log_printf("No Audio was registered.");
        return -1;
    }
    const int slot = mw_get_active_slot();
    const char d = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
    if (k == MOVIE && (slot < 0 || d != 'A' + slot)) return FMT_FAIL();   // only the active card's movies
    const stream_io_ops *s = nullptr;
    if (VQP_stream_cmd(MW_STREAM_CREATE, a[3], static_cast<UW>(reinterpret_cast<uintptr_t>(&s))) < 0) return FMT_FAIL();
    fmt_media_ctx *m = read_entry(k, p_fmt, name, s);
    int r = -1;
    const uint32_t dectype = m && k == SOUND ? fmt_mc_u32(m, 260) & 0xffu : 0;
    if (m && m->parsed && m->valid && k == SOUND && sound_check(dectype) < 0) {
        log_printf("%s(%s): audio decoder type 0x%x is not supported", "fmt_get_media_info2", name,
                   static_cast<unsigned>(dectype));
    } else if (m && m->parsed && m->valid) {
        if (k == MOVIE) fill_movie(rec, m);
        else if (k == IMAGE) fill_image(rec, m);
        else fill_sound(rec, m);
        r = 0;
        if (k == MOVIE) {
            // the main entry stays busy while the other parts are read
            uint32_t dur;
            memcpy(&dur, rec + 24, 4);
            dur += other_parts(p_fmt, name, s);
            memcpy(rec + 24, &dur, 4);
        }
    }
    if (m) release(k, m, r == 0 ? FMT_CACHE_PARSED : FMT_CACHE_FREE);
    VQP_stream_cmd(MW_STREAM_DELETE, static_cast<UW>(reinterpret_cast<uintptr_t>(&s)), 0);
    return r < 0 ? FMT_FAIL() : 0;
}

}  // namespace fmtm

extern "C" void fmt_set_image_info_filler(fmt_image_info_filler f) { fmtm::image_filler = f; }
extern "C" void fmt_set_sound_dectype_check(fmt_sound_dectype_check f) { fmtm::sound_check = f; }
extern "C" fmt_sound_dectype_check fmt_get_sound_dectype_check(void) { return fmtm::sound_check; }
