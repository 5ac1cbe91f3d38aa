// libFuzzer target over the ISO demuxer's parse (`make fuzz`): any bytes as an MP4 file, walked
// by the box walk and the sample-table readers with their GOP checks, under AddressSanitizer and
// UBSan. The driver plays the module around the parse: a memory stream holds the file, every
// time base finds a GOP record (so foreign files reach the GOP checks), the print layer drops its
// lines, the heap pool is the host's, and the movie header's date is not broken down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/print.h"
#include "dsp/iavobj.h"
#include "isodemux_int.h"
#include "mw/format_api.h"
#include "peripheral/rtc.h"

namespace {

std::vector<uint8_t> g_file;
size_t g_pos;

int m_open(stream_handle *, const char *, const char *) { return g_pos = 0, 0; }
int m_close(stream_handle *) { return 0; }
int m_info(stream_handle *) { return 0; }
int m_read(stream_handle *, UW n, void *out)
{
    const size_t k = g_pos >= g_file.size() ? 0 : (n < g_file.size() - g_pos ? n : g_file.size() - g_pos);
    if (k) memcpy(out, g_file.data() + g_pos, k);
    g_pos += k;
    return int(k);
}
int m_seek(stream_handle *, int64_t o, int origin)
{
    const int64_t p = (origin == 1 ? int64_t(g_pos) : origin == 2 ? int64_t(g_file.size()) : 0) + o;
    if (p < 0) return -1;
    g_pos = size_t(p);
    return 0;
}
int m_eos(stream_handle *) { return g_pos >= g_file.size(); }
int64_t m_tell(stream_handle *) { return int64_t(g_pos); }
int64_t m_len(stream_handle *) { return int64_t(g_file.size()); }
const stream_io_ops mem_ops = {.info = m_info, .open = m_open, .close = m_close, .read = m_read, .seek = m_seek,
                               .eos = m_eos, .tell = m_tell, .getlen = m_len};

isodemux_udta_param g_record;

}  // namespace

int log_printf(const char *, ...) { return 0; }
int log_printf_module(UINT, UINT, int, const char *, ...) { return 0; }
extern "C" ID mpl_get_id(int) { return 1; }
extern "C" ER pget_mpl(ID, UINT size, VP *p) { return (*p = std::malloc(size)) ? E_OK : E_TMOUT; }
extern "C" ER rel_mpl(ID, VP p) { return std::free(p), E_OK; }
void rtc_seconds_to_tm(UW, rtc_tm *tm) { *tm = rtc_tm{}; }
// The format layer's bit-stream writer (never reached by the parse) has no DSP objects here.
extern "C" int iavobj_get(UW, iav_obj *) { return -1; }
extern "C" int iavobj_update_bits_buffer_wp(UW, UW) { return -1; }
extern "C" UW iavobj_get_bitsbuffer_wp(UW) { return 0; }
extern "C" UW iav_ring_next(UW p, UW, UW) { return p + 1; }

namespace isod {
UW udta_user_tag() { return fcc("free"); }
bool wide_1440() { return true; }
const isodemux_udta_param *udta_match(UW delta, UW scale, UW width, UW height)
{
    g_record = isodemux_udta_param{uint16_t(width), uint16_t(height), delta, scale, 1, 30, 0, 1, 1024};
    return &g_record;
}
int note(const char *, ...) { return 0; }
}  // namespace isod

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    g_file.assign(data, data + size);
    g_pos = 0;
    static isod::ctx c;
    static std::vector<uint8_t> movie(FMT_MOVIE_SIZE);
    c = isod::ctx{};
    std::fill(movie.begin(), movie.end(), 0);
    fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie.data());
    m->type = FMT_MEDIA_MOVIE;
    strcpy(m->name, "d:\\FUZZ.MP4");
    isod::parse(c, m, &mem_ops, nullptr);
    return 0;
}
