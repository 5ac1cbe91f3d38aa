/*
 * Makes three DSP images from a spec and joins them into one partition. make_images calls
 * make_code for the two code images and fills in the default data itself; make_partition then
 * places all three behind a table of offsets and sizes. An empty returned string means success.
 */
#include "ucode_image.h"

#include <cstdio>

#include "zq4/dsp_ucode.h"

namespace mkucode {

namespace {

// Bytes no DRAM holds by chance: a part left unloaded never passes its check.
void fill(bytes &b, uint32_t seed)
{
    // The state must start nonzero, since xorshift would stay at zero; seeds 1 and 2 both meet
    // this, and give the same bytes on each run.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &v : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = uint8_t(x);
    }
}

std::string make_code(const spec &s, const code_spec &c, uint32_t max, uint32_t seed, bytes *out)
{
    if (c.size > max) return "an image of " + std::to_string(c.size) + " bytes is above the part's maximum";
    if (!(DSP_CODE_CHECKED_FROM <= c.end_vout && c.end_vout <= c.end_plview && c.end_plview <= c.end_encode &&
          c.end_encode <= c.size))
        return "end offsets out of order";
    bytes &b = *out;
    b.assign(c.size, 0);
    fill(b, seed);
    // The stored order is vout, encode, plview, unlike the ascending order checked above.
    const uint32_t block[DSP_CODE_VERSION_WORDS] = {s.version, s.date, 1, c.end_vout, c.end_encode, c.end_plview, 3};
    for (uint32_t i = 0; i < DSP_CODE_VERSION_WORDS; i++) dsp_wr32(&b[DSP_CODE_VERSION_BLOCK + 4 * i], block[i]);
    dsp_wr32(&b[DSP_CODE_CHECK], DSP_CODE_CHECK_MAGIC);
    dsp_wr32(&b[DSP_CODE_CHECK_SIZE], c.size);
    uint32_t bounds[DSP_CODE_PARTS + 1];
    // The bounds come out of the buffer itself, so the version block has to be written first.
    dsp_code_part_bounds(b.data(), bounds);
    for (uint32_t i = 0; i < DSP_CODE_PARTS; i++)
        dsp_wr32(&b[DSP_CODE_CHECK_PARTS + 4 * i], dsp_code_part_value(b.data(), i, bounds));
    return "";
}

}  // namespace

std::string make_images(const spec &s, images *out)
{
    std::string why = make_code(s, s.main, DSP_UCODE_MAX_SIZE[DSP_UCODE_MAIN], 1, &out->main);
    if (why.empty()) why = make_code(s, s.me, DSP_UCODE_MAX_SIZE[DSP_UCODE_ME], 2, &out->me);
    if (!why.empty()) return why;
    if (s.defbin_size < DSP_DEFBIN_MIN_SIZE || s.defbin_size > DSP_UCODE_MAX_SIZE[DSP_UCODE_DEFBIN])
        return "default binary data of " + std::to_string(s.defbin_size) + " bytes";
    out->defbin.assign(s.defbin_size, 0);
    dsp_wr32(&out->defbin[DSP_DEFBIN_ENCODE], DSP_DEFBIN_ENC_MAGIC);
    dsp_wr32(&out->defbin[DSP_DEFBIN_DECODE], DSP_DEFBIN_DEC_MAGIC);
    return "";
}

bytes make_partition(const spec &s, const images &img)
{
    const bytes *parts[DSP_UCODE_IMAGES] = {&img.main, &img.me, &img.defbin};
    bytes out(s.main_offset, 0);
    for (uint32_t i = 0; i < DSP_UCODE_IMAGES; i++) {
        while (out.size() % 0x800) out.push_back(0);
        // Taken after the padding and before the insert: with main_offset 0x800 and a main image
        // of 0x1001 bytes, the next image starts at 0x2000.
        const uint32_t at = uint32_t(out.size());
        dsp_wr32(&out[DSP_UCODE_HEADER_ENTRY * i], at);
        dsp_wr32(&out[DSP_UCODE_HEADER_ENTRY * i + 4], uint32_t(parts[i]->size()));
        out.insert(out.end(), parts[i]->begin(), parts[i]->end());
    }
    return out;
}

bool parse_date(const std::string &text, uint32_t *date)
{
    unsigned y = 0, m = 0, d = 0;
    char tail;
    // A fourth conversion means text follows the day, so only exactly three pass. 2024/3/5 packs
    // to 0x07E80305.
    if (std::sscanf(text.c_str(), "%u/%u/%u%c", &y, &m, &d, &tail) != 3 || y > 0xffff || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return false;
    *date = y << 16 | m << 8 | d;
    return true;
}

}  // namespace mkucode
