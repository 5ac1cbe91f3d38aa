// The playback tests' fakes (see pback_fakes.h).
#include "pback_fakes.h"

#include <dispmw/d1.h>
#include <mw/exif.h>
#include <mw/isodemux.h>
#include <mw/stream.h>
#include <mwsys/registry.h>
#include <player/plyr_thumb.h>

#include "app3/app_format.h"
#include "app3/app_pipe.h"
#include "th_slot_view.h"

namespace pbtest {

namespace {

// Player commands carry addresses as 32-bit words. The value is widened through uintptr_t first,
// so this works only for objects whose address fits in 32 bits.
template <typename T>
T *ptr(UW v)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(v));
}
// Copies the argument's record, logs the call, then answers: state queries from the fake's fields,
// the rest from the script. The log comes first, so a call that fails is recorded too.
int command(UW cmd, UW p1, UW p2)
{
    fake &f = fake::get();
    if (cmd == PB_CMD_POOL_BLOCK) {
        // The trailing parentheses zero the block, and 8 bytes are added to the size asked for.
        // The fake owns it, so the address handed out stays good until reset().
        f.blocks.emplace_back(new uint8_t[p1 + 8]());
        *ptr<void *>(p2) = f.blocks.back().get();
        f.calls.push_back({cmd, p1, p2, {}, {}});
        return 0;
    }
    // The raw argument is kept next to copies of what it points at, because the caller's record
    // may be gone by the time the test looks.
    player_call c{cmd, p1, p2, {}, {}};
    // Dropping the wait and hold bits lets one test match an open sent with or without them.
    // Comparisons with cmd below need the exact code, and so do scripted results.
    const UW base = cmd & ~(PB_CMD_WAIT | PB_CMD_HOLD);
    if (base == PB_CMD_VIDEO_OPEN || base == PB_CMD_SOUND_OPEN || base == PB_CMD_PHOTO_OPEN ||
        base == PB_CMD_PHOTO_FLY_IN_OPEN) {
        const UW *w = ptr<UW>(p2);
        // Seven words are copied from an open request; the first is the address of the file name,
        // which is read at once.
        c.words.assign(w, w + 7);
        c.name = ptr<char>(w[0]);
    } else if (base == PB_CMD_VIDEO_ZOOM || base == PB_CMD_PHOTO_ZOOM || base == PB_CMD_1224 ||
               base == PB_CMD_GOTO_INDEX || base == PB_CMD_1430 || cmd == TH_CMD_1244) {
        const UW *w = ptr<UW>(p2);
        c.words.assign(w, w + 2);
    } else if (cmd == PB_CMD_ZOOM_CHECK || cmd == TH_CMD_FAIL_FILE || cmd == TH_CMD_AUX_FILE) {
        const UW *w = ptr<UW>(p2);
        // A zoom check has three words and no name. The other two commands have two words, the
        // first being a name's address.
        c.words.assign(w, w + (cmd == PB_CMD_ZOOM_CHECK ? 3 : 2));
        if (cmd != PB_CMD_ZOOM_CHECK) c.name = ptr<char>(w[0]);
    } else if (cmd == TH_CMD_1445) {
        const UW *w = ptr<UW>(p2);
        c.words.assign(w, w + 8);
    }
    f.calls.push_back(c);
    switch (base) {
    // Indexing the map adds a pipe not seen before as false, so an unknown pipe reads as idle.
    case PB_CMD_ACTIVE: return f.active[p1] ? 1 : 0;
    case PB_CMD_PAUSED: return f.paused ? 1 : 0;
    case PB_CMD_INDEX_TIME: {
        const UW *q = ptr<UW>(p2);
        // Indices count from 1: with three stamps, 1 to 3 are answered from stamps[0] to
        // stamps[2], while 0 and 4 return -1 and leave the output alone.
        if (q[0] < 1 || q[0] > f.stamps.size()) return -1;
        *ptr<uint64_t>(q[1]) = f.stamps[q[0] - 1];
        return 0;
    }
    case PB_CMD_PLAYING_NAME: memcpy(ptr<char>(p2), f.playing, sizeof f.playing); return 0;
    case PB_CMD_SNAP_REQUEST: memcpy(ptr<void>(p2), &f.snap, sizeof f.snap); return 0;
    default: break;
    }
    if (cmd == TH_CMD_ADD) {
        f.adds.push_back(th_slot_view(*ptr<plyr_thumb_add_req>(p2)));
        // The entry pushed above is still the last one, so the name can be filled in after the
        // request has been decoded.
        f.calls.back().name = f.adds.back().name;
        auto it = f.results.find(cmd);
        // A scripted result replaces the handle and does not use one up; without a script the
        // handles run 0, 1, 2 and so on.
        if (it != f.results.end() && !it->second.empty()) return f.answer(cmd);
        return f.next_handle++;
    }
    if (cmd == TH_CMD_DRAW || cmd == TH_CMD_DRAW_ALT) {
        // The player's motion page, read back as the draw list it was made from.
        const plyr_thumb_page_hdr *pg = ptr<plyr_thumb_page_hdr>(p2);
        const plyr_thumb_entry *e = ptr<plyr_thumb_entry>(pg->entries_addr);
        // The items pointer of the rebuilt list stays null; the entries are in d.items, which the
        // test must read instead.
        drawn d{cmd, {UB(pg->type == 1), pg->entries, pg->keys, UB(pg->pass & 1), nullptr}, {}};
        for (int i = 0; i < pg->entries; i++) {
            pbthumb_draw_item it{};
            it.kind = e[i].type, it.handle = e[i].slot_id, it.time = e[i].file_id;
            // All key slots are copied, whatever key count the page header gives, so a test should
            // look only at the first list.keys of them.
            for (int k = 0; k < PLYR_THM_KEYS; k++) {
                const plyr_thumb_key &y = e[i].key[k];
                pbthumb_keyframe &x = it.frames[k];
                x.x = y.win[0][0], x.y = y.win[0][1], x.w = y.win[0][2], x.h = y.win[0][3];
                x.x2 = y.win[1][0], x.y2 = y.win[1][1], x.w2 = y.win[1][2], x.h2 = y.win[1][3];
                x.alpha = y.alpha, x.zero = y.decode, x.layer = y.layer;
                memcpy(x.crop, y.crop, sizeof x.crop);
            }
            d.items.push_back(it);
        }
        f.draws.push_back(d);
    }
    // The request is a byte count and the address of that many handles. After the copy the command
    // still takes its result from the script below.
    if (base == TH_CMD_DECODE) {
        const UW *rq = ptr<UW>(p2);
        const UB *h = ptr<UB>(rq[1]);
        f.decodes.emplace_back(h, h + rq[0]);
    }
    if (cmd == TH_CMD_DECODE_STATUS) {
        const UW *a = ptr<UW>(p2);
        // A negative status goes back before the copy, so the caller's buffer stays as it was, as
        // on a failed query.
        if (f.status_result < 0) return f.status_result;
        memcpy(ptr<UB>(a[0]), f.decoded, sizeof f.decoded);
        return 0;
    }
    return f.answer(cmd);
}
int zero() { return 0; }
int three(UW, UW, UW) { return 0; }
int status(UW) { return 0; }

// The stream records the library takes: a table whose set and func do nothing.
int s_set(stream_handle *, UW, UW) { return 0; }
int s_func(UW, UW, UW) { return 0; }
const stream_io_ops stream_ops = {.init = nullptr, .lock = nullptr, .unlock = nullptr, .set = s_set, .get = nullptr,
                                  .func = s_func};

}  // namespace

// Results are used from the front and the last one stays: {5, 0} gives 5 once and then 0 for good.
// A command without a script gets 0.
int fake::answer(UW cmd)
{
    auto it = results.find(cmd);
    if (it == results.end() || it->second.empty()) return 0;
    const int r = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return r;
}

// Pointers the library still holds into pool blocks or contexts dangle after this, so it belongs
// between tests and not inside one. Handles start from 0 again.
void fake::reset()
{
    blocks.clear();
    ctxs.clear();
    *this = fake{};
}

void install_player()
{
    // The table is static because its address is handed to the role registration and must outlive
    // this function.
    static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three, .get = three,
                                         .command = command, .status = status};
    int idx = -1;
    mw_role_register(MW_ROLE_PLAYER, &ops, &idx);
    // The reset precedes the four handles, so it cannot wipe them.
    app_pipe_reset();
    app_pipe_handles[APP_PH_PLYR_VIDEO] = VIDEO;
    app_pipe_handles[APP_PH_PLYR_PHOTO] = PHOTO;
    app_pipe_handles[APP_PH_PLYR_SOUND] = SOUND;
    app_pipe_handles[APP_PH_PLYR_THUMB] = THUMB;
}

// The context is zeroed and only the wanted parts are filled in. A thumbnail or screennail counts
// as present by its width alone; with width 0 its found mark stays 0 and its height is ignored.
file image(UW main_w, UW main_h, UW th_w, UW th_h, UW scr_w, UW scr_h, UW orientation)
{
    file f;
    f.media = APP_FILE_IMAGE, f.demux = DEMUX_EXIF;
    f.ctx.assign(FMT_IMAGE_SIZE, 0);
    // The record is written in place inside the context bytes, at the offset where the library
    // looks for it.
    exif_image_info *im = reinterpret_cast<exif_image_info *>(f.ctx.data() + EXIF_IM_INFO);
    im->main = exif_pic_rec{};
    im->main.found = 1, im->main.offset = 1000, im->main.width = static_cast<uint16_t>(main_w),
    im->main.height = static_cast<uint16_t>(main_h);
    if (th_w) {
        im->thumb.found = 1, im->thumb.offset = 200, im->thumb.width = static_cast<uint16_t>(th_w);
        im->thumb.height = static_cast<uint16_t>(th_h);
    }
    if (scr_w) {
        im->scr.found = 1, im->scr.offset = 500, im->scr.width = static_cast<uint16_t>(scr_w);
        im->scr.height = static_cast<uint16_t>(scr_h);
    }
    im->orientation = static_cast<uint16_t>(orientation);
    return f;
}

// Fields go in through the format library's own setters, at its offsets into the zeroed context,
// so the library reads them back as from a parsed movie.
file movie(UW w, UW h, UW th_w, UW th_h, UW length_ms, UW ar_x, UW ar_y)
{
    file f;
    f.media = APP_FILE_MOVIE, f.demux = DEMUX_ISO;
    f.ctx.assign(FMT_MOVIE_SIZE, 0);
    fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(f.ctx.data());
    fmt_mc_set_u32(m, FMT_MV_WIDTH, w);
    fmt_mc_set_u32(m, FMT_MV_HEIGHT, h);
    fmt_mc_set_u32(m, FMT_MV_DURATION, length_ms);
    fmt_mc_set_u16(m, FMT_MV_PAR_X, static_cast<uint16_t>(ar_x));
    fmt_mc_set_u16(m, FMT_MV_PAR_Y, static_cast<uint16_t>(ar_y));
    // Without a thumbnail the position and length stay 0.
    if (th_w) {
        fmt_mc_set_u32(m, ISODEMUX_MV_THM_POS, 4096);
        fmt_mc_set_u32(m, ISODEMUX_MV_THM_LEN, 5000);
        // The dimensions are two 16-bit values side by side: width first, height 2 bytes on.
        fmt_mc_set_u16(m, ISODEMUX_MV_THM_DIMS, static_cast<uint16_t>(th_w));
        fmt_mc_set_u16(m, ISODEMUX_MV_THM_DIMS + 2, static_cast<uint16_t>(th_h));
    }
    return f;
}

file sound()
{
    file f;
    f.media = APP_FILE_SOUND, f.demux = DEMUX_SOUND;
    f.ctx.assign(FMT_SOUND_SIZE, 0);
    return f;
}

}  // namespace pbtest

using pbtest::fake;

namespace {

// Each open gets its own copy of the file's context, so what the library writes there never
// reaches the table. A name that is unknown, of another media type or marked as not opening gives
// -1 with *out null.
int open_ctx(const char *name, fmt_media_ctx **out, UW media)
{
    fake &f = fake::get();
    if (out) *out = nullptr;
    auto it = f.files.find(name ? name : "");
    if (it == f.files.end() || it->second.media != media || !it->second.opens) return -1;
    f.ctxs.emplace_back(new uint8_t[it->second.ctx.size()]);
    memcpy(f.ctxs.back().get(), it->second.ctx.data(), it->second.ctx.size());
    *out = reinterpret_cast<fmt_media_ctx *>(f.ctxs.back().get());
    // Raised here and lowered by the close wrapper, so 0 at the end of a test means opens and
    // closes balance.
    f.ctx_open++;
    return 0;
}

}  // namespace

extern "C" {
int __wrap_app_format_get_demux_info(const char *name, UW *module, UW *media_type)
{
    fake &f = fake::get();
    auto it = f.files.find(name ? name : "");
    if (it == f.files.end()) return -1;
    *module = it->second.demux, *media_type = it->second.media;
    return 0;
}
int __wrap_app_format_get_media_type(const char *name)
{
    fake &f = fake::get();
    auto it = f.files.find(name ? name : "");
    return it == f.files.end() ? -1 : static_cast<int>(it->second.media);
}
int __wrap_app_format_get_demux_id(UW slot)
{
    // Only the ISO and EXIF slots have a module id; another slot, sound included, gets -1.
    return slot == APP_FMT_DEMUX_ISO ? static_cast<int>(pbtest::DEMUX_ISO)
                                     : slot == APP_FMT_DEMUX_EXIF ? static_cast<int>(pbtest::DEMUX_EXIF) : -1;
}
int __wrap_app_format_open_movie_context(const char *name, fmt_media_ctx **out, UW) { return open_ctx(name, out, APP_FILE_MOVIE); }
int __wrap_app_format_open_image_context(const char *name, fmt_media_ctx **out, UW) { return open_ctx(name, out, APP_FILE_IMAGE); }
int __wrap_app_format_open_sound_context(const char *name, fmt_media_ctx **out, UW) { return open_ctx(name, out, APP_FILE_SOUND); }
int __wrap_app_format_close_media_context(fmt_media_ctx *)
{
    // Only the count changes. The context's memory stays in ctxs until reset().
    fake::get().ctx_open--;
    return -1;
}
int __wrap_app_format_get_media_info2(const char *name, UB info[APP_MEDIA_INFO_BYTES])
{
    fake &f = fake::get();
    if (!f.files.count(name ? name : "")) return -1;
    memcpy(info, f.info, APP_MEDIA_INFO_BYTES);
    return 0;
}
int __wrap_app_dmf_get_segment_num(UW, UW name)
{
    fake &f = fake::get();
    auto it = f.parts.find(reinterpret_cast<const char *>(static_cast<uintptr_t>(name)));
    // The table lists just the segments after the first, hence the added 1: two listed parts give
    // 3, and a name without an entry is a single file.
    return it == f.parts.end() ? 1 : static_cast<int>(it->second.size()) + 1;
}
int __wrap_app_dmf_get_split_file(UW, UW i, UW out, UW name, UW)
{
    fake &f = fake::get();
    auto it = f.parts.find(reinterpret_cast<const char *>(static_cast<uintptr_t>(name)));
    // Index 1 is the first further segment, parts[0]. Index 0 and indices past the list fail
    // without touching the output.
    if (it == f.parts.end() || i < 1 || i > it->second.size()) return -1;
    strcpy(reinterpret_cast<char *>(static_cast<uintptr_t>(out)), it->second[i - 1].c_str());
    return 0;
}
int __wrap_app_dmf_get_cor_file(UW, UW kind, UW path, UW out, UW size, UW)
{
    fake &f = fake::get();
    auto it = f.companions.find(reinterpret_cast<const char *>(static_cast<uintptr_t>(path)));
    // The size test leaves room for the terminator: an 8-character name needs a size of at least
    // 9.
    if (kind != 6 || it == f.companions.end() || it->second.size() >= size) return -1;
    strcpy(reinterpret_cast<char *>(static_cast<uintptr_t>(out)), it->second.c_str());
    return 0;
}
int __wrap_app_dmf_get_file_amount(UW) { return fake::get().file_amount; }
int __wrap_app_stream_create(UW, UW out)
{
    *reinterpret_cast<const stream_io_ops **>(static_cast<uintptr_t>(out)) = &pbtest::stream_ops;
    fake::get().streams_out++;
    return 0;
}
int __wrap_app_stream_delete(UW)
{
    fake::get().streams_out--;
    return 0;
}
int __wrap_app_disp_get_vout_info(int, d1_chan *out)
{
    memset(out, 0, sizeof *out);
    out->vout_state = fake::get().vout_state;
    return 0;
}
int __wrap_app_pipe_rec_state(UW)
{
    fake &f = fake::get();
    f.rec_polls++;
    // With rec_busy_polls at 2 the first two polls report state 2 and the third 0, which lets a
    // waiting loop end.
    return f.rec_polls <= f.rec_busy_polls ? 2 : 0;
}
int __wrap_app_rec_exec_capture(UW)
{
    fake::get().exec_captures++;
    return 0;
}
int app_pback_give_capture(UW kind, UW type, const pb_capture_request *req)
{
    fake &f = fake::get();
    f.gave.push_back({kind, type});
    // The request is copied, since the pointer is only good during the call.
    f.given = *req;
    return f.give_result;
}
}
