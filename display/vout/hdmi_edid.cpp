// The HDMI sink description (see hdmi_edid.h): the E-EDID read block by block over the DDC, the
// parse of the base block and of the CEA-861 extensions, and the CEA-861 timing table.
//
// Every walk over the received bytes is bounded by its block and by the length its own header
// gives; an extension whose data blocks do not fit is not used (result 12, as a sink without a
// CEA extension: the driver then offers the two SD modes).
#include "vout/hdmi_edid.h"

#include <string.h>

#include "core/print.h"
#include "vout/hdmi_tx.h"

namespace {

// --- the timing table ------------------------------------------------------------------------

constexpr UW ASPECT_4_3 = 0x403, ASPECT_16_9 = 0x1009;
// The two polarity bits take 1 and 2, which lets edid_add_cea_format read any flags value of 4 or
// more as interlaced. A further flag placed at 4 or above would break that test.
constexpr UB HPOS = 1, VPOS = 2, INTL = EDID_FMT_INTERLACED;

// One CEA-861 format from its published figures (per field for the interlaced ones, whose
// vertical active is the frame's): the totals, porches and rate follow.
constexpr edid_format cea(UB vic, UB vic2, UB variant, UW pclk, UB flags, UH ha, UH hf, UH hs, UH hb, UH va,
                          UH vf, UH vs, UH vb, UB rep, UH vtotal_override = 0)
{
    const bool il = flags & INTL;
    const UH htot = UH(ha + hf + hs + hb);
    // For interlaced formats va covers the whole frame while the vertical porches are per field,
    // so only va is halved. VIC 5 gives 540 + 2 + 5 + 15 = 562 lines.
    const UH field = UH((il ? va / 2 : va) + vf + vs + vb);
    // Two fields share one extra line: VIC 5 has 2 * 562 + 1 = 1125. VIC 39 would come out as 1251
    // by this rule, so its entry passes 1250 as the override.
    const UH vtot = vtotal_override ? vtotal_override : il ? UH(2 * field + 1) : field;
    // The clock is in units of 10 kHz and the result in hundredths of a hertz, truncated. It is a
    // field rate for interlaced formats, hence the factor 2. VIC 5: 100 * 7425 * 10000 * 2 / (2200
    // * 1125) = 6000, and VIC 1 gives 5995.
    const unsigned long long hz100 = 100ull * pclk * 10000ull * (il ? 2 : 1) / (unsigned long long)(htot * vtot);
    edid_format f = {};
    f.vic = vic, f.vic2 = vic2, f.variant = variant, f.pclk = pclk, f.flags = flags;
    f.rate_x100 = UH(hz100);
    f.h_total = htot, f.v_total = vtot;
    // Sync and back porch are stored as one sum; edid_add_cea_format adds the front porch to it to
    // recover the full blanking.
    f.h_sync_bp = UH(hs + hb), f.v_sync_bp = UH(vs + vb);
    f.h_active = ha, f.v_active = va;
    // A paired entry describes its first VIC, the 4:3 one, and VIC 1 is 4:3 without a partner.
    // Each aspect constant keeps the width in the high byte and the height in the low one.
    f.aspect = UH(vic2 || vic == 1 ? ASPECT_4_3 : ASPECT_16_9);
    f.h_sync = hs, f.v_sync = vs, f.v_back = vb, f.h_back = hb, f.h_front = hf, f.v_front = vf;
    f.half_line = il ? UH(htot / 2) : 0;
    f.repetition = rep;
    return f;
}

// The 3840 x 2160 formats: pixel clock in kHz.
constexpr edid_format uhd(UB id, UW pclk_khz, UH ha, UH hf)
{
    // The clock is passed as 0 because cea expects units of 10 kHz; the clock and the rate that
    // cea derived from it are then replaced.
    edid_format f = cea(id, 0, 0, 0, HPOS | VPOS, ha, hf, 88, 296, 2160, 8, 10, 72, 0);
    // This entry's pclk is in kHz, unlike the 10 kHz units of the cea entries, so code reading
    // pclk from the table must know which group it has.
    f.pclk = pclk_khz;
    // For id 98 the totals are 4400 by 2250, and 100 * 296703 * 1000 / 9900000 gives 2997.
    f.rate_x100 = UH(100ull * pclk_khz * 1000ull / (unsigned long long)(f.h_total * f.v_total));
    return f;
}

// A PC format: its id, rate, totals, actives and polarities only.
constexpr edid_format pc(UB id, UH rate, UH ha, UH va, UH htot, UH vtot, UB flags)
{
    // The clock, porches, sync widths and aspect stay zero here, so no blanking can be worked out
    // from these entries except as total minus active.
    edid_format f = {};
    f.vic = id, f.rate_x100 = rate, f.h_active = ha, f.v_active = va, f.h_total = htot, f.v_total = vtot;
    f.flags = flags;
    return f;
}

constexpr UB NEG = 0, PP = HPOS | VPOS;
// The number of cea entries at the head of formats. It bounds the search in edid_add_cea_format,
// so it must change whenever a cea entry is added or removed.
constexpr int CEA_FORMATS = 46;

// Order matters: searches take the first match, so variant 1 of a VIC hides the later variants,
// and the cea entries must stay in front. edid_vic_of_timing looks only at the first 32 entries,
// which end at VIC 40, so inserting a row earlier also shifts that limit.
const edid_format formats[EDID_FORMATS] = {
    cea(1, 0, 0, 2518, NEG, 640, 16, 96, 48, 480, 10, 2, 33, 0),
    cea(2, 3, 0, 2700, NEG, 720, 16, 62, 60, 480, 9, 6, 30, 0),
    cea(4, 0, 0, 7425, PP, 1280, 110, 40, 220, 720, 5, 5, 20, 0),
    cea(5, 0, 0, 7425, PP | INTL, 1920, 88, 44, 148, 1080, 2, 5, 15, 0),
    cea(6, 7, 0, 2700, NEG | INTL, 1440, 38, 124, 114, 480, 4, 3, 15, 1),
    cea(8, 9, 1, 2700, NEG, 1440, 38, 124, 114, 240, 4, 3, 15, 1),
    cea(8, 9, 2, 2700, NEG, 1440, 38, 124, 114, 240, 5, 3, 15, 1),
    cea(10, 11, 0, 5400, NEG | INTL, 2880, 76, 248, 228, 480, 4, 3, 15, 0),
    cea(12, 13, 1, 5400, NEG, 2880, 76, 248, 228, 240, 4, 3, 15, 0),
    cea(12, 13, 2, 5400, NEG, 2880, 76, 248, 228, 240, 5, 3, 15, 0),
    cea(14, 15, 0, 5400, NEG, 1440, 32, 124, 120, 480, 9, 6, 30, 0),
    cea(16, 0, 0, 14850, PP, 1920, 88, 44, 148, 1080, 4, 5, 36, 0),
    cea(17, 18, 0, 2700, NEG, 720, 12, 64, 68, 576, 5, 5, 39, 0),
    cea(19, 0, 0, 7425, PP, 1280, 440, 40, 220, 720, 5, 5, 20, 0),
    cea(20, 0, 0, 7425, PP | INTL, 1920, 528, 44, 148, 1080, 2, 5, 15, 0),
    cea(21, 22, 0, 2700, NEG | INTL, 1440, 24, 126, 138, 576, 2, 3, 19, 1),
    cea(23, 24, 1, 2700, NEG, 1440, 24, 126, 138, 288, 2, 3, 19, 1),
    cea(23, 24, 2, 2700, NEG, 1440, 24, 126, 138, 288, 3, 3, 19, 1),
    cea(23, 24, 3, 2700, NEG, 1440, 24, 126, 138, 288, 4, 3, 19, 1),
    cea(25, 26, 0, 5400, NEG | INTL, 2880, 48, 252, 276, 576, 2, 3, 19, 0),
    cea(27, 28, 1, 5400, NEG, 2880, 48, 252, 276, 288, 2, 3, 19, 0),
    cea(27, 28, 2, 5400, NEG, 2880, 48, 252, 276, 288, 3, 3, 19, 0),
    cea(27, 28, 3, 5400, NEG, 2880, 48, 252, 276, 288, 4, 3, 19, 0),
    cea(29, 30, 0, 5400, NEG, 1440, 24, 128, 136, 576, 5, 5, 39, 0),
    cea(31, 0, 0, 14850, PP, 1920, 528, 44, 148, 1080, 4, 5, 36, 0),
    cea(32, 0, 0, 7425, PP, 1920, 638, 44, 148, 1080, 4, 5, 36, 0),
    cea(33, 0, 0, 7425, PP, 1920, 528, 44, 148, 1080, 4, 5, 36, 0),
    cea(34, 0, 0, 7425, PP, 1920, 88, 44, 148, 1080, 4, 5, 36, 0),
    cea(35, 36, 0, 10800, NEG, 2880, 64, 248, 240, 480, 9, 6, 30, 0),
    cea(37, 38, 0, 10800, NEG, 2880, 48, 256, 272, 576, 5, 5, 39, 0),
    cea(39, 0, 0, 7200, HPOS | INTL, 1920, 32, 168, 184, 1080, 23, 5, 57, 0, 1250),
    cea(40, 0, 0, 14850, PP | INTL, 1920, 528, 44, 148, 1080, 2, 5, 15, 0),
    cea(41, 0, 0, 14850, PP, 1280, 440, 40, 220, 720, 5, 5, 20, 0),
    cea(42, 43, 0, 5400, NEG, 720, 12, 64, 68, 576, 5, 5, 39, 0),
    cea(44, 45, 0, 5400, NEG | INTL, 1440, 24, 126, 138, 576, 2, 3, 19, 1),
    cea(46, 0, 0, 14850, PP | INTL, 1920, 88, 44, 148, 1080, 2, 5, 15, 0),
    cea(47, 0, 0, 14850, PP, 1280, 110, 40, 220, 720, 5, 5, 20, 0),
    cea(48, 49, 0, 5400, NEG, 720, 16, 62, 60, 480, 9, 6, 30, 0),
    cea(50, 51, 0, 5400, NEG | INTL, 1440, 38, 124, 114, 480, 4, 3, 15, 1),
    cea(52, 53, 0, 10800, NEG, 720, 12, 64, 68, 576, 5, 5, 39, 0),
    cea(54, 55, 0, 10800, NEG | INTL, 1440, 24, 126, 138, 576, 2, 3, 19, 1),
    cea(56, 57, 0, 10800, NEG, 720, 16, 62, 60, 480, 9, 6, 30, 0),
    cea(58, 59, 0, 10800, NEG | INTL, 1440, 38, 124, 114, 480, 4, 3, 15, 1),
    cea(60, 0, 0, 5940, PP, 1280, 1760, 40, 220, 720, 5, 5, 20, 0),
    cea(61, 0, 0, 7425, PP, 1280, 2420, 40, 220, 720, 5, 5, 20, 0),
    cea(62, 0, 0, 7425, PP, 1280, 1760, 40, 220, 720, 5, 5, 20, 0),
    // PC formats (ids 47-96): no output mode uses them.
    pc(47, 7008, 640, 350, 832, 445, HPOS), pc(48, 8508, 640, 400, 832, 445, VPOS), pc(49, 8508, 720, 400, 936, 446, VPOS),
    pc(50, 5994, 640, 480, 800, 525, 0), pc(51, 7281, 640, 480, 832, 520, 0), pc(52, 7500, 640, 480, 840, 500, 0),
    pc(53, 8501, 640, 480, 832, 509, 0), pc(54, 5625, 800, 600, 1024, 625, PP), pc(55, 6032, 800, 600, 1056, 628, PP),
    pc(56, 7219, 800, 600, 1040, 666, PP), pc(57, 7500, 800, 600, 1056, 625, PP), pc(58, 8506, 800, 600, 1048, 631, PP),
    pc(59, 6000, 848, 480, 1088, 517, PP), pc(60, 6000, 1024, 768, 1344, 806, 0), pc(61, 7007, 1024, 768, 1328, 806, 0),
    pc(62, 7503, 1024, 768, 1312, 800, PP), pc(63, 8500, 1024, 768, 1376, 808, PP), pc(64, 7500, 1152, 864, 1600, 900, PP),
    pc(65, 5987, 1280, 768, 1664, 798, VPOS), pc(66, 7489, 1280, 768, 1696, 805, VPOS), pc(67, 8484, 1280, 768, 1712, 809, VPOS),
    pc(68, 5981, 1280, 800, 1680, 831, VPOS), pc(69, 7493, 1280, 800, 1696, 838, VPOS), pc(70, 8488, 1280, 800, 1712, 843, VPOS),
    pc(71, 6000, 1280, 960, 1800, 1000, PP), pc(72, 8500, 1280, 960, 1728, 1011, PP), pc(73, 6002, 1280, 1024, 1688, 1066, PP),
    pc(74, 7502, 1280, 1024, 1688, 1066, PP), pc(75, 8502, 1280, 1024, 1728, 1072, PP), pc(76, 6002, 1360, 768, 1792, 795, PP),
    pc(77, 6000, 1366, 768, 1792, 798, PP), pc(78, 5998, 1400, 1050, 1864, 1089, VPOS), pc(79, 7487, 1400, 1050, 1896, 1099, VPOS),
    pc(80, 8496, 1400, 1050, 1912, 1105, VPOS), pc(81, 5989, 1440, 900, 1904, 934, VPOS), pc(82, 7498, 1440, 900, 1936, 942, VPOS),
    pc(83, 8484, 1440, 900, 1952, 948, VPOS), pc(84, 6000, 1600, 900, 1800, 1000, PP), pc(85, 6000, 1600, 1200, 2160, 1250, PP),
    pc(86, 6500, 1600, 1200, 2160, 1250, PP), pc(87, 7000, 1600, 1200, 2160, 1250, PP), pc(88, 7500, 1600, 1200, 2160, 1250, PP),
    pc(89, 8500, 1600, 1200, 2160, 1250, PP), pc(90, 5995, 1680, 1050, 2240, 1089, VPOS), pc(91, 7489, 1680, 1050, 2272, 1099, VPOS),
    pc(92, 8494, 1680, 1050, 2288, 1105, VPOS), pc(93, 6000, 1152, 870, 1456, 915, 0), pc(94, 6600, 1152, 900, 1504, 937, 0),
    pc(95, 7200, 1024, 768, 1328, 806, 0), pc(96, 6000, 1920, 1200, 2080, 1235, HPOS),
    pc(97, 0, 0, 0, 0, 0, 0),   // empty
    // 3840 x 2160 (HDMI VICs 1-4), the 4096-wide SMPTE one last.
    uhd(98, 296703, 3840, 176), uhd(99, 297000, 3840, 1056), uhd(100, 296703, 3840, 1276), uhd(101, 297000, 4096, 1020),
};

// VIC 0-62 to output mode (-1: none).
constexpr signed char mode_of_vic[63] = {
    -1, -1, 2,  2,  1,  3,  5,  5,  5,  5,  5,  5,  5,  5,  2,  2,  0,  4,  4,  7,  8,  6,
    6,  6,  6,  6,  6,  6,  6,  4,  4,  9,  10, 11, 12, 2,  2,  4,  4,  8,  -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 23, 24, 25,
};

// The ranges include the faster members of the 50 Hz family, such as VIC 40 at 100 Hz and VIC 52
// at 200 Hz, and VIC 33 at 25 Hz. VIC 32, at 24 Hz, is left out between them. A hit lets
// edid_parse add 576i by default.
bool is_50hz_vic(int v) { return (v >= 17 && v <= 31) || v == 33 || (v >= 37 && v <= 45) || (v >= 52 && v <= 55); }

// --- the timing list ------------------------------------------------------------------------

edid_timing *free_timing(edid_sink *s)
{
    // A slot counts as free while either active size is zero, so there is no separate count to
    // maintain. A timing stored with a zero size leaves its slot open for the next one.
    for (auto &t : s->timing)
        if (t.h_active == 0 || t.v_active == 0) return &t;
    return nullptr;   // a full list drops further formats
}

void add_dtd(edid_sink *s, const UB *d)
{
    // The slot stays in the list only if the decoded active sizes are non-zero. The caller has
    // already checked that the pixel clock, the first two bytes, is not zero.
    edid_timing *t = free_timing(s);
    if (!t) return;
    memset(t, 0, sizeof *t);
    // The clock is little endian in units of 10 kHz: bytes 0x01 0x1d make 0x1d01, which is 7425 or
    // 74.25 MHz.
    t->pclk_10khz = UH(d[0] | d[1] << 8);
    // Byte 4 holds the top four bits of both horizontal sizes. With d[2] = 0x80, d[3] = 0x18 and
    // d[4] = 0x71 the active width is 0x780 = 1920 and the blanking 0x118 = 280.
    t->h_active = UH(d[2] | (d[4] & 0xf0) << 4);
    t->h_blank = UH(d[3] | (d[4] & 0x0f) << 8);
    t->v_active = UH(d[5] | (d[7] & 0xf0) << 4);
    t->v_blank = UH(d[6] | (d[7] & 0x0f) << 8);
    // Byte 11 carries two high bits for each of the four porch and sync values. A front porch of
    // 528 (0x210) arrives as d[8] = 0x10 with the top two bits of d[11] equal to 2.
    t->h_front = UH(d[8] | (d[11] & 0xc0) << 2);
    t->h_sync = UH(d[9] | (d[11] & 0x30) << 4);
    // The vertical values have four low bits in byte 10 and two high bits in byte 11, so they
    // range from 0 to 63.
    t->v_front = UH(d[10] >> 4 | (d[11] & 0x0c) << 2);
    t->v_sync = UH((d[10] & 0x0f) | (d[11] & 0x03) << 4);
    t->h_mm = UH(d[12] | (d[14] & 0xf0) << 4);
    t->v_mm = UH(d[13] | (d[14] & 0x0f) << 8);
    t->h_border = d[15];
    t->v_border = d[16];
    // Kept as exactly 0 or 1, because edid_find_timing compares it for equality with its argument.
    t->interlaced = UB(d[17] >> 7 & 1);
    t->stereo = UB(d[17] >> 5 & 3);
    t->sync_type = UB(d[17] >> 3 & 3);
    // This has to come last: the lookup reads the clock, active sizes, front porch and interlace
    // flag filled in above.
    t->vic = UB(edid_vic_of_timing(t));
}

// --- printing -------------------------------------------------------------------------------

void print_descriptor(const UB *d)
{
    if (d[4] != 0) {
        log_printf("This is not a monitor descriptor");
        return;
    }
    char text[14];
    // The text is the 13 bytes after the five-byte descriptor head. Bytes outside 32 to 127 become
    // spaces, so a line feed or padding cannot break up the log line.
    for (int i = 0; i < 13; i++) text[i] = d[5 + i] >= 32 && d[5 + i] <= 127 ? char(d[5 + i]) : ' ';
    text[13] = 0;
    const UB tag = d[3];
    if (tag >= 1 && tag <= 15) return;
    switch (tag) {
    case 0: log_printf("Manufacturer defined descriptors"); break;
    case 16: log_printf("Dummy descriptor"); break;
    case 250: log_printf("Additinal standard timing descriptor"); break;
    case 251: log_printf("Additinal color point data"); break;
    case 252: log_printf("Monitor name %s", text); break;
    case 253: log_printf("Monitor range limits %s", text); break;
    case 254: log_printf("Ascii string %s", text); break;
    case 255: log_printf("Monitor serial no %s", text); break;
    default: log_printf("Undefined"); break;
    }
}

// --- the HDMI vendor-specific data block ------------------------------------------------------

void preset_details(edid_preset &p, int detail)
{
    // Turns the detail code into bits 0 to 7, numbered as in detail_names. Code 0 stands for all
    // eight, 1 for the four horizontal ones and 6 for the four quincunx ones; the other codes up
    // to 10 select one bit, so 8 sets bit 5. Codes from 11 change nothing. Bits are only added, so
    // repeated entries accumulate.
    if (detail == 0) p.details |= 0x00ff;
    else if (detail == 1) p.details |= 0x000f;
    else if (detail >= 2 && detail <= 5) p.details |= UH(1u << (detail - 2));
    else if (detail == 6) p.details |= 0x00f0;
    else if (detail >= 7 && detail <= 10) p.details |= UH(1u << (detail - 3));
}

// The VSDB at v (header byte first) of length len (bytes after the header). false when its own
// lengths run past it.
bool parse_vsdb(edid_sink *s, const UB *v, int len)
{
    edid_vsdb &st = s->vsdb;
    // Clearing first means that fields the block is too short to supply read as zero.
    memset(&st, 0, sizeof st);
    const UB *b = v;   // b[i] is VSDB byte i
    if (len < 5) {
        log_printf("Illegal length!");
        // An OUI of all 0xff cannot match the HDMI one, so parse_cea reports no HDMI block. The
        // return is still true, because a short block does not spoil the rest of the extension.
        st.oui[0] = st.oui[1] = st.oui[2] = 0xff;
        return true;
    }
    memcpy(st.oui, b + 1, 3);
    memcpy(st.phys, b + 4, 2);
    if (len == 5) {
        log_printf("No extension fields in VSDB");
        return true;
    }
    const int rem = len - 5;
    log_printf("remainder length = %d", rem);
    // Byte 0 is the header, so the last valid index equals len and not len - 1. The bound checks
    // below compare against it.
    const int last = len;   // the VSDB's last byte index
    if (rem == 3) {
        memcpy(st.fields, b + 6, 3);
        log_printf("%d bytes of extension fields in VSDB", rem);
        return true;
    }
    if (rem < 3) {
        memcpy(st.fields, b + 6, size_t(rem));
        return true;
    }
    // p is the next unread byte. Bit 7 of byte 8 announces two latency bytes, and bit 6 two more
    // for interlaced video, counted only when bit 7 is set too. With b[8] = 0xe0, p becomes 13.
    int p = 9;
    if (b[8] & 0x80) p += 2;
    if ((b[8] & 0x80) && (b[8] & 0x40)) p += 2;
    if (p - 1 > last) return false;
    memcpy(st.fields, b + 6, size_t(p - 6 < 7 ? p - 6 : 7));
    // Without bit 5 there are no HDMI video fields, and the block ends properly here.
    if (!(b[8] & 0x20)) return true;
    if (p + 1 > last) return false;
    st.flags_3d = b[p];
    st.lengths = b[p + 1];
    p += 2;
    // The lengths byte is split in two: the top three bits count the HDMI VICs and the low five
    // the bytes of 3D data. A value of 0x45 means 2 VICs and 5 bytes.
    const int vic_len = st.lengths >> 5;
    int len_3d = st.lengths & 0x1f;
    if (p + vic_len - 1 > last) return false;
    for (int i = 0; i < vic_len; i++) st.hdmi_vic[i] = b[p + i];
    p += vic_len;
    if (!(st.flags_3d & 0x80)) {
        log_printf("No 3D Video format preset");
        return true;
    }
    // The 3D length is checked only once 3D is announced; without that flag the value is stored in
    // lengths but not acted on.
    if (p + len_3d - 1 > last) return false;
    const int multi = st.flags_3d >> 5 & 3;
    if (multi == 1 || multi == 2) {
        // The shared part takes two bytes of structures, plus two of mask when multi is 2. It must
        // fit inside the 3D length, or the subtraction below would go negative.
        if (len_3d < (multi == 1 ? 2 : 4)) return false;
        st.structure_all[0] = b[p], st.structure_all[1] = b[p + 1];
        const UH all = UH(b[p] << 8 | b[p + 1]);
        UH mask = 0xffff;
        if (multi == 2) {
            st.mask_3d[0] = b[p + 2], st.mask_3d[1] = b[p + 3];
            mask = UH(b[p + 2] << 8 | b[p + 3]);
        }
        // Bit n of the mask refers to the n-th video descriptor, so 0x0005 gives the structures to
        // presets 0 and 2. This assignment overwrites, so it must run before the per-format
        // entries, which only add bits.
        for (int n = 0; n < EDID_PRESETS; n++) s->preset[n].structures = (mask >> n & 1) ? all : 0;
        p += multi == 1 ? 2 : 4;
        len_3d -= multi == 1 ? 2 : 4;
    }
    int stored = 0;
    const int end = p + len_3d;
    // What is left are per-format entries of one or two bytes. The high nibble picks the preset
    // and the low nibble the structure; structures from 8 up bring a second byte with the detail
    // in its high nibble. Bytes 0x26 0x08 0x10 mean structure 6 for preset 2, then structure 8
    // with detail 1 for preset 0.
    while (p < end) {
        const int order = b[p] >> 4, structure = b[p] & 0x0f;
        int detail = -1;
        if (structure >= 8) {
            if (p + 1 >= end) return false;
            detail = b[p + 1] >> 4;
        }
        if (stored < EDID_3D_ENTRIES) {   // the raw store keeps the first ten entries
            st.entries[stored][0] = b[p];
            st.entries[stored][1] = detail >= 0 ? b[p + 1] : 0;
            stored++;
        }
        // Called for entries past the raw store as well, so the presets stay complete even when
        // entries does not.
        edid_preset_add(s, order, structure, detail);
        p += detail >= 0 ? 2 : 1;
    }
    return true;
}

// --- the CEA extension ----------------------------------------------------------------------

// Parses a CEA extension; false when its layout is inconsistent. *vsdb_hdmi tells whether its
// first vendor-specific data block carries the HDMI OUI.
bool parse_cea(edid_sink *s, const UB *blk, bool *vsdb_hdmi)
{
    *vsdb_hdmi = false;
    // The capability bits are ORed into the sink before the layout is checked. They add up over
    // several extensions and remain set even if this function then returns false.
    const UB flags = blk[3];
    if (flags & 0x80) log_printf("Underscan");
    if (flags & 0x40) {
        log_printf("Basic audio");
        s->audio |= 0x0d;
    }
    if (flags & 0x20) {
        log_printf("YCbCr 4:4:4");
        s->colour |= 2;
    }
    if (flags & 0x10) {
        log_printf("YCbCr 4:2:2");
        s->colour |= 4;
    }
    const int dtd = blk[2];
    // Byte 2 is the offset of the first detailed timing and so also the end of the data blocks.
    // Zero means neither is present, 4 means no data blocks, 1 to 3 would point into the header,
    // and the upper limit keeps it inside the block.
    if (dtd != 0 && (dtd < 4 || dtd > EDID_BLOCK - 1)) return false;
    bool vsdb_seen = false;
    int svd = 0;
    for (int i = 4; dtd && i < dtd;) {
        const int tag = blk[i] >> 5, len = blk[i] & 0x1f;
        // i + len is the block's last byte. A block at 4 with length 3 covers bytes 4 to 7, so dtd
        // has to be at least 8.
        if (i + len >= dtd) return false;   // the block runs past the collection
        const UB *body = blk + i + 1;
        if (tag == 1) {
            for (int k = 0; k + 3 <= len; k += 3) {
                const int code = body[k] >> 3 & 0x0f;
                if (code < 1 || code > 8) log_printf("reserved");
            }
        } else if (tag == 2) {
            // svd is not reset between video blocks of one extension, so a second block continues
            // the numbering that the 3D mask and entries refer to. Descriptors past the last
            // preset still enter the timing list.
            for (int k = 0; k < len; k++, svd++) {
                // The top bit is masked off, leaving a VIC of 0 to 127.
                const int vic = body[k] & 0x7f;
                if (svd < EDID_PRESETS) edid_preset_set_vic(s, svd, vic);
                edid_add_cea_format(s, vic);
                // The sink lists 480i itself, so its default is cancelled and edid_parse will not
                // add it a second time. The next line does the same for 576i.
                if (vic == 6 || vic == 7) s->sd_default &= UB(~1u);
                if (vic == 21 || vic == 22) s->sd_default &= UB(~2u);
                if (is_50hz_vic(vic)) s->hz50 = 1;
            }
        } else if (tag == 3 && !vsdb_seen) {
            vsdb_seen = true;
            if (!parse_vsdb(s, blk + i, len)) return false;
            const UB *oui = s->vsdb.oui;
            *vsdb_hdmi = oui[0] == 0x03 && oui[1] == 0x0c && oui[2] == 0x00;
        }
        i += 1 + len;
    }
    // Descriptors are 18 bytes and must end before the checksum in the last byte. From offset 4
    // six fit, the sixth ending before 112, while a seventh would need bytes up to 129.
    if (dtd)
        for (int d = dtd; d + 18 <= EDID_BLOCK - 1; d += 18) {
            // A zero pixel clock marks the padding after the last timing.
            if (blk[d] == 0 && blk[d + 1] == 0) break;
            add_dtd(s, blk + d);
        }
    return true;
}

// --- the read -------------------------------------------------------------------------------

void chksum_message(int segment, int offset, int step)
{
    // One line whose blanks vary by step: tabs at one of them.
    static const char *const forms[] = {"E-EDID chksum error at\t\tsegment pointer 0x%x offset 0x%x",
                                        "E-EDID chksum error at segment pointer 0x%x\t\toffset 0x%x",
                                        "E-EDID chksum error at\tsegment pointer 0x%x offset 0x%x"};
    // step changes only the spacing; each form must take the segment first and the offset second.
    log_printf(forms[step % 3], segment, offset);
}

// The block goes through a local buffer, so dst keeps its old content unless both the transfer and
// the checksum succeed. Callers cannot tell the two failures apart.
bool read_block(int segment, int offset, UB *dst)
{
    UB tmp[EDID_BLOCK];
    if (hdmitx_read_edid(segment, offset, tmp, EDID_BLOCK) != 0) return false;
    if (edid_block_sum(tmp) != 0) return false;
    memcpy(dst, tmp, EDID_BLOCK);
    return true;
}

// Besides logging, this records the failure in the sink, so a later edid_parse returns
// EDID_READ_FAILED at once. It returns -1 for edid_read to pass on.
int read_failed(edid_sink *s, int segment, int offset, int step)
{
    chksum_message(segment, offset, step);
    s->result = EDID_READ_FAILED;
    s->cable = HDMI_CABLE_UNPLUGGED;
    return -1;
}

}  // namespace

extern "C" void edid_sink_clear(edid_sink *s)
{
    if (!s) return;
    // Zeroed sizes make each timing slot free. The block pointers refer into this same structure,
    // so they are set after the memset, and a sink copied by value would still point into the
    // original.
    memset(s, 0, sizeof *s);
    s->block0_p = s->block0;
    s->block1_p = s->block1;
    s->block2_p = s->block2;
    s->block3_p = s->block3;
    // Bit 0 stands for a pending 480i default and bit 1 for 576i; parse_cea clears them as it
    // meets those formats.
    s->sd_default = 3;
    s->colour = 1;
    s->result = EDID_UNREAD;
}

extern "C" int edid_read(edid_sink *s)
{
    if (!s) return -1;
    s->colour = 1;
    int seg = 0;
    if (!read_block(0, 0, s->block0)) {
        // If the base block cannot be read at segment 0 it is tried at segment 1, and seg is kept
        // so that block 1 is fetched from the segment that answered.
        seg = 1;
        if (!read_block(1, 0, s->block0)) return read_failed(s, 1, 0, 0);
    }
    // Byte 126 of the base block counts the extensions. At most three are read, and blocks 2 and 3
    // come from segment 1. On success result is left as it was, for edid_parse to set.
    const int ext = s->block0[126];
    if (ext != 0 && !read_block(seg, 128, s->block1)) return read_failed(s, seg, 128, 1);
    if (ext >= 2 && !read_block(1, 0, s->block2)) return read_failed(s, 1, 0, 2);
    if (ext >= 3 && !read_block(1, 128, s->block3)) return read_failed(s, 1, 128, 0);
    return 0;
}

extern "C" int edid_parse(edid_sink *s)
{
    if (!s) return -1;
    s->sd_default = 3;
    s->ext_in_block1 = 0;
    // An earlier failure sticks: the sink has to go through edid_sink_clear before new data can be
    // parsed.
    if (s->result != EDID_OK && s->result != EDID_UNREAD) return s->result;
    const UB *b0 = s->block0;
    static const UB header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    if (memcmp(b0, header, 8) != 0) return s->result = EDID_BAD_HEADER;
    log_printf("EDID version %d.%d", b0[18], b0[19]);
    if (b0[18] != 1 || b0[19] < 3) return s->result = EDID_BAD_VERSION;
    s->result = EDID_OK;
    // The standard timings (from byte 38) and the descriptors (from 54) are pointers into block0,
    // so they follow its content and stay null if parsing stops before this point.
    for (int i = 0; i < 8; i++) s->std_timing[i] = s->block0 + 38 + 2 * i;
    for (int i = 0; i < 4; i++) s->descriptor[i] = s->block0 + 54 + 18 * i;
    // A non-zero clock marks a detailed timing. The first descriptor without one is printed and
    // ends the loop, so those after it are neither stored nor printed.
    for (int i = 0; i < 4; i++) {
        const UB *d = s->descriptor[i];
        if (d[0] || d[1]) {
            add_dtd(s, d);
            continue;
        }
        if (b0[24] & 0x40) log_printf("Prefered timing is invalid");
        log_printf("Try the monitor descriptors");
        print_descriptor(d);
        break;
    }
    const int ext = b0[126];
    bool hdmi = false;
    // Returns before the interlaced SD defaults below; edid_add_sd_fallback covers this result
    // with the progressive modes.
    if (ext == 0) return s->result = EDID_NO_EXTENSION;
    if (ext == 1) {
        s->ext_in_block1 = 1;
        if (!parse_cea(s, s->block1, &hdmi)) return s->result = EDID_NO_EXTENSION;
        if (!hdmi) return s->result = EDID_NO_HDMI;
        s->signal = EDID_SIGNAL_HDMI;
    } else if (s->block1[0] != 0xf0) {
        s->result = EDID_BAD_BLOCK_MAP;
    } else {
        s->block_map = s->block1;
        const int blocks = ext >= 3 ? 2 : 1;
        UB *ext_blocks[2] = {s->block2, s->block3};
        for (int k = 0; k < blocks; k++) {
            if (ext_blocks[k][0] != 0x02) continue;
            if (!parse_cea(s, ext_blocks[k], &hdmi)) {
                s->result = EDID_NO_EXTENSION;
                break;
            }
            // Only block 2 decides whether the sink is HDMI; block 3 can add formats and
            // capabilities but does not change signal.
            if (k == 0) {
                if (!hdmi) {
                    s->result = EDID_NO_HDMI;
                    break;
                }
                s->signal = EDID_SIGNAL_HDMI;
            }
        }
    }
    // Runs after the extensions because only then is it known which formats the sink listed. 480i
    // is added unless VIC 6 or 7 appeared; 576i also needs some 50 Hz family VIC to have been
    // seen.
    if (s->sd_default & 1) edid_add_cea_format(s, 6);
    if ((s->sd_default & 2) && s->hz50) edid_add_cea_format(s, 21);
    return s->result;
}

extern "C" const edid_format *edid_format_at(int index)
{
    return index >= 0 && index < EDID_FORMATS ? &formats[index] : nullptr;
}

// Copies the entry out, so the caller may alter it without touching the table. On a bad index or
// null out nothing is written.
extern "C" int edid_timing_by_index(int index, edid_format *out)
{
    const edid_format *f = edid_format_at(index);
    if (!f || !out) return -1;
    *out = *f;
    return 0;
}

extern "C" void edid_add_cea_format(edid_sink *s, int vic)
{
    if (!s || vic <= 0) return;
    edid_timing *t = free_timing(s);
    if (!t) return;
    // The CEA-861 formats only: the PC and 3840 x 2160 entries carry format ids, not VICs, and a
    // VIC past 62 that matched one of them would plant a wrong timing.
    for (int i = 0; i < CEA_FORMATS; i++) {
        const edid_format &f = formats[i];
        if (f.vic != vic && f.vic2 != vic) continue;
        if (f.h_active == 0 || f.v_active == 0) return;   // an empty entry adds nothing
        // The pixel clock, picture size and borders stay zero for a format added by VIC, unlike
        // one decoded by add_dtd.
        memset(t, 0, sizeof *t);
        t->h_active = f.h_active, t->v_active = f.v_active;
        // VIC 4: 260 + 110 = 370, which is the total of 1650 less 1280 active.
        t->h_blank = UH(f.h_sync_bp + f.h_front);
        // For interlaced formats this is the blanking of one field while v_active is that of the
        // frame: VIC 5 stores 22 and 1080.
        t->v_blank = UH(f.v_sync_bp + f.v_front);
        t->h_front = f.h_front, t->v_front = f.v_front;
        t->h_sync = f.h_sync, t->v_sync = f.v_sync;
        t->interlaced = f.flags >= 4 ? 1 : 0;
        // Stores the VIC that was asked for and not f.vic, so the second of a pair, such as 3,
        // keeps its own number.
        t->vic = UB(vic);
        return;
    }
}

extern "C" int edid_find_timing(const edid_sink *s, int h_active, int v_active, int h_front, int interlaced)
{
    if (!s) return -1;
    for (int i = 0; i < EDID_TIMINGS; i++) {
        const edid_timing &t = s->timing[i];
        // The front porch tells apart formats of equal size: 1280 x 720 has 110 at 60 Hz (VIC 4)
        // and 440 at 50 Hz (VIC 19).
        if (t.h_active == h_active && t.v_active == v_active && t.h_front == h_front && t.interlaced == interlaced)
            return i;
    }
    return -1;
}

extern "C" int edid_vic_of_timing(const edid_timing *t)
{
    // VIC 1 doubles as the answer for no match. mode_of_vic maps it to -1, so an unrecognised
    // timing adds no output mode.
    if (!t) return 1;
    for (int i = 0; i < 32; i++) {
        const edid_format &f = formats[i];
        if (f.h_active != t->h_active || f.h_front != t->h_front) continue;
        // The timing's clock may lie from 0 to 99 units of 10 kHz above the table's: VIC 4 accepts
        // 7425 to 7524.
        if (f.pclk > t->pclk_10khz || f.pclk + 99 < t->pclk_10khz) continue;
        const bool il = f.flags & EDID_FMT_INTERLACED;
        if (!il && !t->interlaced && f.v_active == t->v_active) return f.vic;
        // An interlaced timing may give the height of the frame or of one field, so both 1080 and
        // 540 match VIC 5. For paired formats the first VIC is returned.
        if (il && t->interlaced && (f.v_active == t->v_active || f.v_active == 2 * t->v_active)) return f.vic;
    }
    return 1;
}

extern "C" int edid_mode_of_vic(int vic) { return vic >= 0 && vic < 63 ? mode_of_vic[vic] : -1; }

extern "C" UB edid_block_sum(const UB *block)
{
    unsigned sum = 0;
    for (int i = 0; i < EDID_BLOCK; i++) sum += block[i];
    // The sum is taken modulo 256 and includes the checksum byte, so an intact block gives 0.
    return UB(sum);
}

extern "C" UB edid_block_checksum(const UB *block) { return edid_block_sum(block); }

extern "C" void edid_preset_set_vic(edid_sink *s, int n, int vic)
{
    if (s && n >= 0 && n < EDID_PRESETS) s->preset[n].vic = UB(vic & 0x7f);
}

// Replaces the whole structure set, whereas edid_preset_add only adds to it.
extern "C" void edid_preset_set_structures(edid_sink *s, int n, UH mask)
{
    if (s && n >= 0 && n < EDID_PRESETS) s->preset[n].structures = mask;
}

extern "C" void edid_preset_add(edid_sink *s, int n, int structure, int detail)
{
    if (!s || n < 0 || n >= EDID_PRESETS || structure < 0 || structure > 15) return;
    // Structure 6 sets 0x0040 and structure 8 sets 0x0100. A detail of -1 means none was given,
    // and details count only for structures from 8 up.
    s->preset[n].structures |= UH(1u << structure);
    if (structure >= 8 && detail >= 0) preset_details(s->preset[n], detail);
}

extern "C" UH edid_phys_addr(const edid_sink *s)
{
    if (!s) return 0xffff;
    // Each nibble is one level of the address: bytes 0x10 0x00 give 0x1000, that is 1.0.0.0. A
    // null sink gives 0xffff.
    return UH(s->vsdb.phys[0] << 8 | s->vsdb.phys[1]);
}

namespace {

const char *vic_name(int vic)
{
    switch (vic) {
    case 2: case 3: return "HDMI_480P60";
    case 4: return "HDMI_720P60";
    case 5: return "HDMI_1080I60";
    case 6: case 7: return "HDMI_480I60";
    case 16: return "HDMI_1080P60";
    case 17: case 18: return "HDMI_576P50";
    case 19: return "HDMI_720P50";
    case 20: return "HDMI_1080I50";
    case 21: case 22: return "HDMI_576I50";
    case 31: return "HDMI_1080P50";
    case 32: return "HDMI_1080P24";
    case 33: return "HDMI_1080P25";
    case 34: return "HDMI_1080P30";
    case 60: return "HDMI_720P24";
    case 61: return "HDMI_720P25";
    case 62: return "HDMI_720P30";
    default: return "UNKNOWN VIC";
    }
}

struct named_bit {
    int bit;
    const char *name;
};

// Bit numbers are the output modes of mode_of_vic, so the two tables must change together. The
// order here is only the order of printing.
constexpr named_bit mode_names[] = {
    {5, "HDMI_VO_480I"},     {2, "HDMI_VO_480P"},     {1, "HDMI_VO_720P"},     {3, "HDMI_VO_1080I"},
    {0, "HDMI_VO_1080P"},    {6, "HDMI_VO_576I"},     {4, "HDMI_VO_576P"},     {7, "HDMI_VO_720P50"},
    {8, "HDMI_VO_1080I50"},  {9, "HDMI_VO_1080P50"},  {10, "HDMI_VO_1080P24"}, {11, "HDMI_VO_1080P25"},
    {12, "HDMI_VO_1080P30"}, {23, "HDMI_VO_720P24"},  {24, "HDMI_VO_720P25"},  {25, "HDMI_VO_720P30"},
};
constexpr named_bit ext_names[] = {
    {28, "HDMI_VO_4KX2KP30"}, {29, "HDMI_VO_4KX2KP25"}, {30, "HDMI_VO_4KX2KP24"}, {31, "HDMI_VO_4KX2KP24_SMPTE"}};
constexpr named_bit structure_names[] = {
    {0, "Frame Packing"}, {1, "Field alternative"}, {2, "Line alternative"}, {3, "Side-by-Side(Full)"},
    {4, "L + depth"}, {5, "L + depth + graphics + graphics-depth"}, {6, "Top-and-Bottom"}, {8, "Side-by-Side(Half)"}};
constexpr named_bit detail_names[] = {
    {0, "Horizontal Odd/Left picture, Odd/Right picture"},  {1, "Horizontal Odd/Left picture, Even/Right picture"},
    {2, "Horizontal Even/Left picture, Odd/Right picture"}, {3, "Horizontal Even/Left picture, Even/Right picture"},
    {4, "Quincunx matrix, Odd/Left picture, Odd/Right picture"},
    {5, "Quincunx matrix, Odd/Left picture, Even/Right picture"},
    {6, "Quincunx matrix, Even/Left picture, Odd/Right picture"},
    {7, "Quincunx matrix, Even/Left picture, Even/Right picture"}};

template <size_t N> void print_bits(UW mask, const named_bit (&names)[N])
{
    for (const auto &n : names)
        if (mask >> n.bit & 1) log_printf("%s", n.name);
}

}  // namespace

extern "C" UW edid_build_capabilities(const edid_sink *s, UW *mask_out)
{
    if (!s) return 0;
    UW mask = 0;
    for (const auto &t : s->timing) {
        if (t.h_active == 0) continue;
        // Several VICs share a mode, for example 6 to 13 all map to 5, so the mask says less than
        // the timing list.
        const int m = edid_mode_of_vic(t.vic);
        if (m >= 0) mask |= 1u << m;
    }
    for (int i = 0; i < EDID_HDMI_VICS; i++) {
        const int h = s->vsdb.hdmi_vic[i];
        // HDMI VICs 1 to 4 become bits 28 to 31, above the modes of mode_of_vic, which end at 25.
        // Zero is an unused entry.
        if (h >= 1 && h <= 4) mask |= 1u << (h + 27);
    }
    log_printf("------ HDMI 2D Video capabilities ------");
    print_bits(mask, mode_names);
    log_printf("------ HDMI 2D Video capabilities ------");
    if (s->vsdb.lengths >> 5) {
        log_printf("------ HDMI extended Video capabilities ------");
        print_bits(mask, ext_names);
        log_printf("------ HDMI extended Video capabilities ------");
    } else {
        log_printf("There are no HDMI extended video formats.");
    }
    if (s->vsdb.flags_3d & 0x80) {
        log_printf("------ HDMI 3D Video capabilities ------");
        // Goes through all presets, including those the sink did not fill, which show VIC 0. The
        // index is logged from 1.
        for (int n = 0; n < EDID_PRESETS; n++) {
            const edid_preset &p = s->preset[n];
            log_printf("--------------------------");
            log_printf("VIC index 0x%02x in E-EDID", n + 1);
            log_printf("VIC value 0x%02x %s", p.vic, vic_name(p.vic));
            log_printf("3d struct modes:0x%04x", p.structures);
            if (!p.structures) log_printf("This format doesn't support 3D mode");
            print_bits(p.structures, structure_names);
            // Bit 8 is the half side-by-side structure, and its sampling details are printed only
            // when it is set.
            if (p.structures & 0x100) {
                log_printf("3d detail:0x%04x", p.details);
                print_bits(p.details, detail_names);
            }
        }
        log_printf("------ HDMI 3D Video capabilities ------");
    } else {
        log_printf("There is no 3D video format.");
    }
    if (mask_out) *mask_out = mask;
    return mask;
}

extern "C" UW edid_add_sd_fallback(edid_sink *s, UW mask)
{
    if (!s) return mask;
    if (s->result == EDID_BAD_VERSION || s->result == EDID_NO_EXTENSION || s->result == EDID_READ_FAILED) {
        // Bits 2 and 4 are the modes of VICs 2 and 17, 480p and 576p. Both the mask and the timing
        // list are extended so that they agree; for other results the mask comes back unchanged.
        mask |= 1u << 2 | 1u << 4;
        edid_add_cea_format(s, 2);
        edid_add_cea_format(s, 17);
    }
    return mask;
}
