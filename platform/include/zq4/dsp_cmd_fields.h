// The DSP commands, described once: each command's code and each field's name, byte offset,
// width and bit range (and how the command log prints it), looked up at compile time by the
// driver's builders, the command table, the command log printer and the model (its list of the
// commands the microcode takes, and what it reads of them). The model reads the same fields but
// decides on its own what it does with them.
//
// Fields are little-endian units of 1, 2 or 4 bytes at their offset in the 128-byte command
// (word 0 the command word); a bit range names part of the unit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>

// How a field is printed and fixed up.
enum dsp_fld_flags : uint8_t {
    // The low four bits of the flags hold one print format, 0 to 5, so formats are alternatives
    // and are never joined with each other. This one is 0, which is why it serves as the default
    // argument of the field makers and why a field made by addr32, which sets no format of its
    // own, counts as hexadecimal.
    DSP_F_HEX = 0,        // "= 0x%X"
    DSP_F_DEC = 1,        // "= %d"
    DSP_F_HEXDEC = 2,     // "= 0x%X, %d"
    // Only the meaning for the reader is signed: dsp_field_get returns the bare bits without
    // extending the sign. A byte field holding -1 comes back as 0xff, and the caller has to extend
    // it from the field's own number of bits before using it as a number.
    DSP_F_SDEC = 3,       // "= %d" of the field as a signed number of its width
    // In 16.16 the low 16 bits are the fraction. The word 0x00018000 is 98304 as a plain number,
    // and its integer part is 98304 / 65536 = 1.
    DSP_F_Q16INT = 4,     // "= %d  (%d)": a 16.16 fixed-point word and its integer part
    // The same word layout as the format above, but the fraction is kept: 0x00018000 stands for
    // 98304 / 65536 = 1.5.
    DSP_F_Q16F = 5,       // "= %d  (%f)": a 16.16 fixed-point word and its value
    // Bit 4 lies outside the four bits of the print formats, so an address mark can be joined with
    // a format by OR; vout_gamma_setup does this with DSP_F_DEC and gets 0x11. Code that wants the
    // format has to take the low four bits and test this bit separately.
    DSP_F_ADDR = 0x10,    // a DSP address: the builder masks the caller's ARM address
};

// One field: `width` bytes (1, 2 or 4) at byte `off` of the command, bits lo..hi of that unit.
struct dsp_field {
    // The look-ups compare the text and not the pointer. The struct does not own the string: it
    // must live as long as the table, which string literals do, and which the name arrays made by
    // names() do because they are declared at namespace scope.
    const char *name;
    // Counted from the start of the command, so parameters begin at 4, behind the command word.
    // One byte is enough because the last byte of a command is 127. For a bit range this is the
    // start of the whole unit, not of the byte the bits happen to fall in.
    uint8_t off;
    // Decides how many bytes dsp_field_get and dsp_field_put touch, even when the field is a
    // single bit. It must therefore not reach over bytes that another writer may be changing.
    uint8_t width;
    // Bit 0 is the lowest bit of the first byte, since the unit is put together from its bytes in
    // little-endian order.
    uint8_t lo;
    // The last bit is included, so the field is hi - lo + 1 bits wide: bits 10 to 17 make eight.
    // It must not be below lo and must stay under 8 times the width.
    uint8_t hi;
    // Holds one dsp_fld_flags format, with DSP_F_ADDR joined where the field is a DSP address. It
    // is a plain byte because the OR of two enumerators is an integer and not an enumerator.
    // Nothing in dsp_field_get or dsp_field_put looks at it, so neither of them masks an address
    // or extends a sign.
    uint8_t flags;
};

// Whole-unit and bit-range fields, for the tables.
constexpr dsp_field fld8(const char *n, uint8_t off, uint8_t fl = DSP_F_HEX) { return {n, off, 1, 0, 7, fl}; }
// Covers all 16 bits of a two-byte unit. The default format is hexadecimal; another one is passed
// as the third argument, as dec16 and hd16 do.
constexpr dsp_field fld16(const char *n, uint8_t off, uint8_t fl = DSP_F_HEX) { return {n, off, 2, 0, 15, fl}; }
constexpr dsp_field fld32(const char *n, uint8_t off, uint8_t fl = DSP_F_HEX) { return {n, off, 4, 0, 31, fl}; }
// Takes up the same bits as fld32 and differs only in the flag. Changing an entry between the two
// moves nothing in the command but changes whether the address is marked for masking.
constexpr dsp_field addr32(const char *n, uint8_t off) { return {n, off, 4, 0, 31, DSP_F_ADDR}; }
// The offset names the four-byte unit, so several ranges share one offset. In the H.264 set-up the
// bits 8 to 15 at offset 16 are the byte at offset 17 of the command. Ranges of one unit must not
// overlap, or putting one would change the other.
constexpr dsp_field bits32(const char *n, uint8_t off, uint8_t lo, uint8_t hi, uint8_t fl = DSP_F_HEX)
{
    // The values follow the order of the struct's members (name, off, width, lo, hi, flags).
    // Reordering the members would silently give these braces another meaning wherever the types
    // still fit.
    return {n, off, 4, lo, hi, fl};
}
// Always hexadecimal; bits8d is the same range in decimal. The unit is one byte, so lo and hi run
// from 0 to 7, and putting the field never rewrites a neighbouring byte.
constexpr dsp_field bits8(const char *n, uint8_t off, uint8_t lo, uint8_t hi) { return {n, off, 1, lo, hi, DSP_F_HEX}; }
constexpr dsp_field sdec8(const char *n, uint8_t off) { return {n, off, 1, 0, 7, DSP_F_SDEC}; }
// The offset arrives as an int because the scene macros pass sums such as O + 2. Braces refuse to
// narrow an int variable to the uint8_t member, so the cast is needed; it would wrap an offset of
// 256 to 0, which is why the scene layouts must stay inside the 128 bytes.
constexpr dsp_field sdec16(const char *n, int off) { return {n, uint8_t(off), 2, 0, 15, DSP_F_SDEC}; }
constexpr dsp_field dec16(const char *n, uint8_t off) { return fld16(n, off, DSP_F_DEC); }
constexpr dsp_field bits32d(const char *n, uint8_t off, uint8_t lo, uint8_t hi)
{
    return bits32(n, off, lo, hi, DSP_F_DEC);
}
constexpr dsp_field bits8d(const char *n, uint8_t off, uint8_t lo, uint8_t hi) { return {n, off, 1, lo, hi, DSP_F_DEC}; }


// A field's value in a record laid out like a command (a command, or a request shifted by
// `base` bytes: a request's byte 0 is the command's byte 4, so base = 4).
inline uint32_t dsp_field_mask(const dsp_field &f)
{
    // Both ends count, hence the added 1: bits 10 to 17 give n = 8 and the mask 0xff. The mask is
    // aligned to bit 0, and the callers move it or the value to lo themselves.
    const unsigned n = unsigned(f.hi - f.lo) + 1;
    // Shifting a 32-bit value by 32 is undefined in C++, so a field that fills the whole word
    // takes its mask from the first branch. For n = 31 the second branch still works and gives
    // 0x7fffffff.
    return n >= 32 ? 0xffffffffu : ((uint32_t(1) << n) - 1);
}
// Works byte by byte, so the record needs no alignment and the result does not depend on the byte
// order of the machine. The same field description serves a command (base 0) and a request that
// starts at the command's byte 4 (base 4).
inline uint32_t dsp_field_get(const uint8_t *rec, const dsp_field &f, unsigned base = 0)
{
    // With base 4 the field at command offset 8 is read from byte 4 of the request. The field's
    // offset must be at least base; the command word at offset 0 has no place in such a request
    // and the pointer would land before rec.
    const uint8_t *p = rec + f.off - base;
    uint32_t v = 0;
    // The first byte is the lowest. The bytes 11 22 33 44 (hex) give 0x44332211. Each byte is
    // widened before the shift, because shifting a promoted int by 24 could run into its sign bit.
    for (unsigned i = 0; i < f.width; i++) v |= uint32_t(p[i]) << (8 * i);
    // The shift comes first because the mask is aligned to bit 0. With the unit 0x44332211, bits 8
    // to 15 give 0x443322 & 0xff = 0x22. The result is unsigned, for signed fields too.
    return (v >> f.lo) & dsp_field_mask(f);
}
// Reads the unit, replaces the field's bits and writes the unit back, so the fields of one unit
// can be put in any order. The record has to hold defined bytes beforehand, normally zeros, since
// the bits around the field are kept as found. The read and the write are separate steps: two
// threads putting fields of one unit can lose one of the changes.
inline void dsp_field_put(uint8_t *rec, const dsp_field &f, uint32_t value, unsigned base = 0)
{
    // The same base rule as in dsp_field_get: the field's offset must be at least base.
    uint8_t *p = rec + f.off - base;
    uint32_t v = 0;
    // The old unit is needed even when only one bit changes, because the write below stores all of
    // its bytes.
    for (unsigned i = 0; i < f.width; i++) v |= uint32_t(p[i]) << (8 * i);
    // Moves the mask up to the field's own place; dsp_field_get leaves it at bit 0 because there
    // the value has already been shifted down.
    const uint32_t m = dsp_field_mask(f) << f.lo;
    // A value too wide for the field is cut and cannot spill into the neighbours: 0x1ff put into
    // eight bits stores 0xff, and no error is reported. With v = 0x44332211, putting 0x5a into
    // bits 8 to 15 gives 0x44335a11.
    v = (v & ~m) | ((value << f.lo) & m);
    // Stores the bytes lowest first, the reverse of the read above, so that a get after a put
    // returns the value cut to the field's width.
    for (unsigned i = 0; i < f.width; i++) p[i] = uint8_t(v >> (8 * i));
}

// A 16-bit field printed "= 0x%X, %d", and a bit range of a 16-bit unit.
constexpr dsp_field hd16(const char *n, uint8_t off) { return fld16(n, off, DSP_F_HEXDEC); }
// For flags packed in a two-byte unit. Where a 16-bit field follows directly, a bits32 entry would
// also span that field, so the smaller unit keeps a put from rewriting it.
constexpr dsp_field h16(const char *n, uint8_t off, uint8_t lo, uint8_t hi, uint8_t fl = DSP_F_HEX)
{
    return {n, off, 2, lo, hi, fl};
}

namespace dsp_wire {

// Reached only when a name is not in its table; not usable in a constant expression, so a
// misspelt name stops the compilation right there.
void dsp_field_name_not_in_table();

// The index of the field of that name in a table, resolved at compile time: a misspelt name
// does not compile.
template <size_t N>
consteval size_t dsp_field_index(const dsp_field (&t)[N], const char *name)
{
    // Goes through the table from the front and takes the first match, so a name must appear only
    // once in a table for every entry to be reachable by name. The cost falls on the compiler
    // alone, since the function is consteval.
    for (size_t i = 0; i < N; i++) {
        // The comparison is written out because strcmp cannot be used in a constant expression.
        const char *a = t[i].name, *b = name;
        while (*a && *a == *b) a++, b++;
        // The loop stops at the first difference or at the end of a. Equal characters here can
        // only mean that both strings ended together. For vin_frame_rate against
        // vin_frame_rate_ext it stops with the terminator on one side and an underscore on the
        // other, so a name that only begins like another does not match.
        if (*a == *b) return i;
    }
    // The function is declared without constexpr, so reaching this call ends the constant
    // evaluation and the compiler reports an error. Making it constexpr with a body would let a
    // misspelt name through with the index N.
    dsp_field_name_not_in_table();
    // Only gives the function a return value on every path; N, one past the last entry, does not
    // reach a caller, because the call above has already stopped the compilation.
    return N;
}

// The field of that name in a table, as a reference: a misspelt name does not compile.
template <size_t N>
consteval const dsp_field &dsp_field_named(const dsp_field (&t)[N], const char *name)
{
    // The result refers to the entry inside the table and is not a copy. It can be bound to a
    // constexpr reference only if the table itself has static storage, as the tables at namespace
    // scope do.
    return t[dsp_field_index(t, name)];
}

// The same for a table made at compile time as a std::array.
template <size_t N>
consteval size_t dsp_field_index(const std::array<dsp_field, N> &t, const char *name)
{
    // A second overload is needed because a parameter that is a reference to a built-in array does
    // not accept a std::array, and the tables joined by cat_fields are of that type. The search
    // follows the same rules, first match included, so a change to one overload belongs in the
    // other too.
    for (size_t i = 0; i < N; i++) {
        const char *a = t[i].name, *b = name;
        while (*a && *a == *b) a++, b++;
        // As in the overload for built-in arrays, equality counts only when both strings have
        // reached their terminators, so "gain[1]" does not match "gain[10]".
        if (*a == *b) return i;
    }
    // Here too the call cannot be evaluated at compile time, which turns an unknown name into a
    // compile error.
    dsp_field_name_not_in_table();
    return N;
}
// Lets callers name a field in a joined table just as in a plain one; the overload is chosen by
// the type of the table.
template <size_t N>
consteval const dsp_field &dsp_field_named(const std::array<dsp_field, N> &t, const char *name)
{
    // The reference points into the caller's std::array, so a temporary array must not be passed
    // if the reference is to be kept.
    return t[dsp_field_index(t, name)];
}

// Field names of an array, "name[0]" ... "name[N-1]", made at compile time (N at most 100).
template <size_t N, size_t L>
struct index_names {
    // Owns the text of the names, one row an index. The field tables built from it keep pointers
    // into these rows, so the object has to outlive the table; each user declares it as a
    // constexpr variable at namespace scope.
    char s[N][L];
};
// N is given by the caller and B is deduced from the literal, terminator included. A row needs B -
// 1 characters, up to four for the bracketed index and one terminator, which is B + 4. For
// "tone_curve" B is 11 and a row is 15 bytes, exactly enough for "tone_curve[31]" and its
// terminator.
template <size_t N, size_t B>
constexpr index_names<N, B + 4> names(const char (&base)[B])
{
    // Starts with all rows zero, so the byte left over behind a one-digit index is defined.
    index_names<N, B + 4> r{};
    for (size_t i = 0; i < N; i++) {
        size_t k = 0;
        // Stops before the literal's terminator, so that the bracket follows the name directly.
        for (; k + 1 < B; k++) r.s[i][k] = base[k];
        r.s[i][k++] = '[';
        // The tens digit is written only from index 10 on, so index 7 gives "[7]" and index 31
        // gives "[31]". Two digits are the limit: index 100 would make i / 10 equal 10, which is
        // no longer a digit character, and N must therefore not exceed 100.
        if (i >= 10) r.s[i][k++] = char('0' + i / 10);
        r.s[i][k++] = char('0' + i % 10);
        r.s[i][k++] = ']';
        // For a two-digit index k is B + 3 here, the last byte of the row.
        r.s[i][k] = 0;
    }
    return r;
}
// The fields of an array of N entries of `width` bytes from byte `off`.
template <size_t N, size_t L>
constexpr std::array<dsp_field, N> array_fields(const index_names<N, L> &n, uint8_t off, uint8_t width,
                                                uint8_t flags = DSP_F_HEX)
{
    // Entry i lies at off + i x width and covers its whole unit: the last bit is 7, 15 or 31 for a
    // width of 1, 2 or 4. The six slot addresses of de_setup start at 8 with width 4 and take the
    // offsets 8, 12 and so on up to 28. The name pointers lead into n, so a temporary must not be
    // passed for it when the table is kept.
    std::array<dsp_field, N> a{};
    for (size_t i = 0; i < N; i++)
        a[i] = {n.s[i], uint8_t(off + i * width), width, 0, uint8_t(8 * width - 1), flags};
    return a;
}
// A list of fields as a std::array, to join with array fields.
template <size_t N>
constexpr std::array<dsp_field, N> field_array(const dsp_field (&f)[N])
{
    // The value-initialised array is filled by assignment afterwards. This changes a list in
    // braces into the type cat_fields takes, so that single fields can stand before or behind an
    // array.
    std::array<dsp_field, N> a{};
    // Copies the descriptions only; the names remain pointers to the original strings.
    for (size_t i = 0; i < N; i++) a[i] = f[i];
    return a;
}
// The fields of several lists, one after another.
template <size_t... N>
constexpr std::array<dsp_field, (N + ...)> cat_fields(const std::array<dsp_field, N> &...lists)
{
    // The size is the sum of all the list lengths, so the tone-curve table of aaa_pseudo_y_setup
    // has 2 + 4 + 32 = 38 entries. A fold over + has no value for an empty pack, so at least one
    // list must be passed.
    std::array<dsp_field, (N + ...)> r{};
    // Shared by all the lambdas below through the capture by reference, so that each list
    // continues where the one before it ended.
    size_t k = 0;
    ((void)[&] {
         // The pack is expanded outside the lambda: one call is made for each list, and the comma
         // fold runs them from left to right. The order of the arguments is therefore the order of
         // the table, which is also the order the printer follows.
         for (const dsp_field &f : lists) r[k++] = f;
     }(),
     ...);
    return r;
}

// A field name as a template argument, so that a field can be named where the table is a
// template argument too: dsp_wire::field<table, "name"> (a misspelt name does not compile).
template <size_t L>
struct field_name {
    // The member has to be public, because a class type can be a template argument only if its
    // members are public and themselves usable in that way.
    char s[L];
    consteval field_name(const char (&n)[L])
    {
        // L counts the terminator of the literal, so it is copied too; dsp_field_index relies on
        // it to find the end of the name.
        for (size_t i = 0; i < L; i++) s[i] = n[i];
    }
};
// T is taken by reference and needs static storage. Because the index is found through the
// overloads above, a built-in array and a std::array both work here. The result is a reference to
// the table's own entry, the same object the named references in the namespaces below refer to.
template <const auto &T, field_name Name>
inline constexpr const dsp_field &field = T[dsp_field_index(T, Name.s)];

namespace h264_encoding_setup {
// Also used as CMD_H264_ENCODING_SETUP in zq4/dsp_bits.h, which takes its ring offsets from this
// namespace, so a field moved here moves there as well.
inline constexpr uint32_t code = 0x1002;
// Order in the table is print order; the place in the command comes from the offsets alone. The
// word at 16 is used in full (8 + 8 + 8 + 2 + 2 + 4 bits). The ring bounds and start positions are
// marked as DSP addresses, while the two pjpg_bits_fifo words are not. In the word at 72 the named
// bits end at 22, and in the word at 100 at 15.
inline constexpr dsp_field fields[] = {
    fld8("mode", 4), fld8("M", 5), fld8("N", 6), fld8("quality", 7),
    fld32("average_bitrate", 8), fld32("vbr_cntl", 12),
    bits32("vbr_setting", 16, 0, 7), bits32("allow_I_adv", 16, 8, 15), bits32("cpb_buf_idc", 16, 16, 23),
    bits32("en_panic_rc", 16, 24, 25), bits32("cpb_cmp_idc", 16, 26, 27), bits32("fast_rc_idc", 16, 28, 31),
    fld32("target_storage_space", 20),
    addr32("bits_fifo_base", 24), addr32("bits_fifo_limit", 28), addr32("info_fifo_base", 32),
    addr32("info_fifo_limit", 36),
    fld8("audio_in_freq", 40), fld8("vin_frame_rate", 41), fld8("encoder_frame_rate", 42), fld8("frame_sync", 43),
    fld16("initial_fade_in_gain", 44), fld16("final_fade_out_gain", 46),
    fld32("idr_interval", 48), fld32("cpb_user_size", 52),
    fld8("numRef_P", 56), fld8("numRef_B", 57), fld8("vin_frame_rate_ext", 58), fld8("encoder_frame_rate_ext", 59),
    fld32("pjpg_bits_fifo_base", 60), fld32("pjpg_bits_fifo_limit", 64), fld32("vbr_cbp_rate", 68),
    bits32("frame_rate_division_factor", 72, 0, 7), bits32("force_intlc_tb_iframe", 72, 8, 8),
    bits32("enc_encode_3d", 72, 9, 9), bits32("level_idc", 72, 10, 17), bits32("frameRate_pts_delta_frac", 72, 18, 21),
    bits32("intra_padding_enable", 72, 22, 22),
    fld32("frameRate_numerator", 76), fld32("frameRate_denominator", 80), fld32("frameRate_pts_delta", 84),
    addr32("bits_fifo_start", 88), addr32("info_fifo_start", 92),
    bits32("qp_min_on_I", 96, 0, 7), bits32("qp_max_on_I", 96, 8, 15), bits32("qp_min_on_P", 96, 16, 23),
    bits32("qp_max_on_p", 96, 24, 31), bits32("qp_min_on_B", 100, 0, 7), bits32("qp_max_on_B", 100, 8, 15),
};
// The quotient works because fields is a real array here; it would be wrong for a pointer. A table
// that is a std::array has size() instead.
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// This and the references that follow are resolved at compile time, so using them costs no search
// at run time. Renaming a string in the table without changing the look-up here stops the build
// instead of reading a wrong place.
inline constexpr const dsp_field &mode = fields[dsp_field_index(fields, "mode")];
inline constexpr const dsp_field &M = fields[dsp_field_index(fields, "M")];
inline constexpr const dsp_field &N = fields[dsp_field_index(fields, "N")];
inline constexpr const dsp_field &average_bitrate = fields[dsp_field_index(fields, "average_bitrate")];
// Base is the ring's first byte and limit, the next field, its last one, so the length of the ring
// is limit - base + 1. A ring of 0x1000 bytes at 0x100000 has the limit 0x100fff.
inline constexpr const dsp_field &bits_fifo_base = fields[dsp_field_index(fields, "bits_fifo_base")];
inline constexpr const dsp_field &bits_fifo_limit = fields[dsp_field_index(fields, "bits_fifo_limit")];
// The descriptor ring follows the same rule of first and last byte. With descriptors of 32 bytes,
// a ring of 64 of them spans 2048 bytes and its limit is base + 2047.
inline constexpr const dsp_field &info_fifo_base = fields[dsp_field_index(fields, "info_fifo_base")];
inline constexpr const dsp_field &info_fifo_limit = fields[dsp_field_index(fields, "info_fifo_limit")];
// Lies at byte 41, while vin_frame_rate_ext is at byte 58, away from it. Code that sets the rate
// has to put both, since neither call touches the other.
inline constexpr const dsp_field &vin_frame_rate = fields[dsp_field_index(fields, "vin_frame_rate")];
// Its extension byte is at 59, directly behind that of the input rate and not beside this field at
// 42.
inline constexpr const dsp_field &encoder_frame_rate = fields[dsp_field_index(fields, "encoder_frame_rate")];
inline constexpr const dsp_field &vin_frame_rate_ext = fields[dsp_field_index(fields, "vin_frame_rate_ext")];
inline constexpr const dsp_field &encoder_frame_rate_ext = fields[dsp_field_index(fields, "encoder_frame_rate_ext")];
inline constexpr const dsp_field &idr_interval = fields[dsp_field_index(fields, "idr_interval")];
// One bit, number 22 of the word at 72, which it shares with the level, the division factor and
// several flags. It has to be set with dsp_field_put or an equivalent read and write back; a plain
// store to the word would clear the others.
inline constexpr const dsp_field &intra_padding_enable = fields[dsp_field_index(fields, "intra_padding_enable")];
// The C++ name is written with underscores, but the look-up has to use the spelling of the table,
// frameRate_numerator, which is also what the command log prints.
inline constexpr const dsp_field &frame_rate_numerator = fields[dsp_field_index(fields, "frameRate_numerator")];
inline constexpr const dsp_field &frame_rate_denominator = fields[dsp_field_index(fields, "frameRate_denominator")];
// The position the microcode writes next, which lies between base and limit. It is a field of its
// own at 88 because a set-up need not begin at the first byte of the ring.
inline constexpr const dsp_field &bits_fifo_start = fields[dsp_field_index(fields, "bits_fifo_start")];
inline constexpr const dsp_field &info_fifo_start = fields[dsp_field_index(fields, "info_fifo_start")];
// The dummy set-up has this command's layout without the DSP-address fix-up; its printer shows
// these, in this order.
inline constexpr dsp_field dummy_fields[] = {
    fld8("mode", 4), fld8("M", 5), fld8("N", 6), fld8("quality", 7), fld32("average_bitrate", 8), fld32("vbr_cntl", 12),
    bits32("vbr_setting", 16, 0, 7), bits32("allow_I_adv", 16, 8, 15), bits32("cpb_buf_idc", 16, 16, 23),
    bits32("en_panic_rc", 16, 24, 25), bits32("cpb_cmp_idc", 16, 26, 27), bits32("fast_rc_idc", 16, 28, 31),
    fld32("target_storage_space", 20), fld32("bits_fifo_base", 24), fld32("bits_fifo_limit", 28),
    fld32("info_fifo_base", 32), fld32("info_fifo_limit", 36), fld8("audio_in_freq", 40), fld8("vin_frame_rate", 41),
    fld8("encoder_frame_rate", 42), fld8("frame_sync", 43), fld16("initial_fade_in_gain", 44),
    fld16("final_fade_out_gain", 46), fld32("idr_interval", 48), fld32("cpb_user_size", 52),
    fld8("vin_frame_rate_ext", 58), fld8("encoder_frame_rate_ext", 59), fld8("numRef_P", 56), fld8("numRef_B", 57),
    fld32("pjpg_bits_fifo_base", 60), fld32("pjpg_bits_fifo_limit", 64), fld32("vbr_cbp_rate", 68),
    bits32("frame_rate_division_factor", 72, 0, 7), bits32("force_intlc_tb_iframe", 72, 8, 8),
    bits32("enc_encode_3d", 72, 9, 9), bits32("level_idc", 72, 10, 17), fld32("frameRate_numerator", 76),
    fld32("frameRate_denominator", 80), fld32("frameRate_pts_delta", 84), fld32("bits_fifo_start", 88),
    fld32("info_fifo_start", 92),
};
}  // namespace h264_encoding_setup

namespace jpeg_encoding_setup {
// The JPEG set-up has the same ring names as the H.264 set-up at other offsets, so the references
// must be taken from this namespace.
inline constexpr uint32_t code = 0x1003;
// The word at 32 holds five ranges and leaves bits 18 to 23 unnamed. Its
// frame_rate_division_factor runs over bits 9 to 16, across a byte boundary, so no byte store can
// set it. The four ring bounds, the two start positions and the rate curve are marked as
// addresses; the three matrix addresses and jpeg_bs_fifo_control_base are not, so code that goes
// by the flag leaves them as given.
inline constexpr dsp_field fields[] = {
    fld32("chroma_format", 4), addr32("bits_fifo_base", 8), addr32("bits_fifo_limit", 12),
    addr32("info_fifo_base", 16), addr32("info_fifo_limit", 20), fld32("quant_matrix_addr", 24),
    fld32("frame_rate", 28), bits32("mctf_mode", 32, 0, 7), bits32("is_mjpeg", 32, 8, 8),
    bits32("frame_rate_division_factor", 32, 9, 16), bits32("en_3rd_mjpeg_stream", 32, 17, 17),
    bits32("bs_timeout_exp", 32, 24, 31), fld32("targ_bits_pp", 36), bits32("initial_ql", 40, 0, 7),
    bits32("tolerance", 40, 8, 15), bits32("max_recode_lp", 40, 16, 23), bits32("total_sample_pts", 40, 24, 31),
    addr32("rate_curve_dram_addr", 44), hd16("screen_thumbnail_w", 48), hd16("screen_thumbnail_h", 50),
    hd16("screen_thumbnail_active_w", 52), hd16("screen_thumbnail_active_h", 54),
    fld32("quant_matrix_thumbnail_addr", 56), fld32("quant_matrix_screen_thumbnail_addr", 60),
    fld32("jpeg_bs_fifo_control_base", 64), addr32("bits_fifo_start", 68), addr32("info_fifo_start", 72),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// At offset 8 here, against 24 in the H.264 set-up.
inline constexpr const dsp_field &bits_fifo_base = fields[dsp_field_index(fields, "bits_fifo_base")];
inline constexpr const dsp_field &bits_fifo_limit = fields[dsp_field_index(fields, "bits_fifo_limit")];
inline constexpr const dsp_field &info_fifo_base = fields[dsp_field_index(fields, "info_fifo_base")];
inline constexpr const dsp_field &info_fifo_limit = fields[dsp_field_index(fields, "info_fifo_limit")];
// A plain 32-bit field without DSP_F_ADDR, as are the two thumbnail matrices. Whoever fills it
// cannot count on a masking step that is driven by the flag.
inline constexpr const dsp_field &quant_matrix_addr = fields[dsp_field_index(fields, "quant_matrix_addr")];
// Bit 8 alone, wedged between mctf_mode and the division factor; putting 1 adds 0x100 to the word
// at 32.
inline constexpr const dsp_field &is_mjpeg = fields[dsp_field_index(fields, "is_mjpeg")];
// Bits 9 to 16 of the word at 32: a factor of 2 adds 2 << 9 = 0x400. The field of the same name in
// the H.264 set-up is bits 0 to 7 of the word at 72, so the two cannot be exchanged.
inline constexpr const dsp_field &frame_rate_division_factor = fields[dsp_field_index(fields, "frame_rate_division_factor")];
// The top eight bits of the word at 32, which is byte 35 of the command.
inline constexpr const dsp_field &bs_timeout_exp = fields[dsp_field_index(fields, "bs_timeout_exp")];
// Printed in both forms, so a width of 640 reads "= 0x280, 640" in the log. The active size is
// held apart in the fields at 52 and 54.
inline constexpr const dsp_field &screen_thumbnail_w = fields[dsp_field_index(fields, "screen_thumbnail_w")];
inline constexpr const dsp_field &screen_thumbnail_h = fields[dsp_field_index(fields, "screen_thumbnail_h")];
inline constexpr const dsp_field &quant_matrix_thumbnail_addr = fields[dsp_field_index(fields, "quant_matrix_thumbnail_addr")];
inline constexpr const dsp_field &quant_matrix_screen_thumbnail_addr = fields[dsp_field_index(fields, "quant_matrix_screen_thumbnail_addr")];
inline constexpr const dsp_field &jpeg_bs_fifo_control_base = fields[dsp_field_index(fields, "jpeg_bs_fifo_control_base")];
// Together with info_fifo_start this gives the write positions. Both carry the address flag, as
// the ring bounds do, so all six ring words are in the same address space.
inline constexpr const dsp_field &bits_fifo_start = fields[dsp_field_index(fields, "bits_fifo_start")];
inline constexpr const dsp_field &info_fifo_start = fields[dsp_field_index(fields, "info_fifo_start")];
}  // namespace jpeg_encoding_setup

namespace h264_enc_use_timer {
// The vin_config_dram_addr of this command has no address flag, although the field of that name in
// set_vin_config has one.
inline constexpr uint32_t code = 0x1008;
// Byte 7 carries four separate one-bit switches in its low half; its bits 4 to 7 have no name.
// With one-byte units, setting a switch does not disturb the address that starts at byte 8.
inline constexpr dsp_field fields[] = {
    fld8("timer_scaler", 4), fld8("display_opt", 5), fld8("video_term_opt", 6), bits8("conserved_exit", 7, 0, 0),
    bits8("not_enable_msync", 7, 1, 1), bits8("enable_turbo_timer_mode", 7, 2, 2),
    bits8("enable_reset_sec1_and_master_sync", 7, 3, 3), fld32("vin_config_dram_addr", 8), fld16("config_data_size", 12),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
inline constexpr const dsp_field &timer_scaler = fields[dsp_field_index(fields, "timer_scaler")];
// Bit 2 of byte 7, so it contributes 0x04. The other three switches in that byte must be kept when
// it changes.
inline constexpr const dsp_field &enable_turbo_timer_mode = fields[dsp_field_index(fields, "enable_turbo_timer_mode")];
}  // namespace h264_enc_use_timer

namespace set_sensor_framerate {
// Carries the sensor's rate on its own, in fields that also exist in the larger set-up commands
// but at other places.
inline constexpr uint32_t code = 0x2012;
// The rate is given twice: as a code with an extension in the word at 4, and as numerator,
// denominator and PTS step in the words from 8 on. The turbo flag is bit 16 of the word that also
// holds the codes.
inline constexpr dsp_field fields[] = {
    bits32("vin_frame_rate", 4, 0, 7), bits32("vin_frame_rate_ext", 4, 8, 15), bits32("turbo_cmd_flag", 4, 16, 16),
    fld32("vin_numerator", 8), fld32("vin_denominator", 12), fld32("vin_pts_delta", 16), fld32("cmdReadDly", 20),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// Bits 0 to 7 of the word at 4. Under the same name the H.264 set-up has byte 41 and
// VIDEO_PREPROCESSING bits 24 to 31 of its word at 4, so a reference from another namespace would
// write a wrong place without any error.
inline constexpr const dsp_field &vin_frame_rate = fields[dsp_field_index(fields, "vin_frame_rate")];
inline constexpr const dsp_field &vin_frame_rate_ext = fields[dsp_field_index(fields, "vin_frame_rate_ext")];
}  // namespace set_sensor_framerate

namespace system_setup_info {
// Its audio_clk_freq and idsp_freq are at 16 and 20; SYSTEM_PARAMETERS_SETUP has fields of these
// names at 4 and 8.
inline constexpr uint32_t code = 0x100b;
// The word at 28 packs eleven single-bit limits, bits 0 to 10. Most of the rest is pairs of 16-bit
// maximum width and height, the width first. The word at 48 uses only nine bits, and the next pair
// begins at 52, so the bits above 8 stay outside the table.
inline constexpr dsp_field fields[] = {
    bits32("preview_A_type", 4, 0, 7), bits32("preview_B_type", 4, 8, 15),
    bits32("multiple_stream", 8, 0, 6), bits32("power_mode", 8, 7, 7),
    fld8("num_yuv_src", 12), fld8("lcd_3d", 13), fld8("iv_360", 14), fld8("dual_dec", 15),
    fld32("audio_clk_freq", 16), fld32("idsp_freq", 20), fld16("sensor_HB_pixel", 24), fld16("sensor_VB_pixel", 26),
    bits32("enc_no_piv", 28, 0, 0), bits32("enc_piv_compress", 28, 1, 1), bits32("enc_no_h264_enc", 28, 2, 2),
    bits32("enc_no_mjpeg_enc", 28, 3, 3), bits32("enc_no_2nd_stream", 28, 4, 4), bits32("enc_no_hdpreview", 28, 5, 5),
    bits32("dec_no_pb_capture", 28, 6, 6), bits32("sys_no_boss", 28, 7, 7), bits32("enc_hdpreviw_no_enc", 28, 8, 8),
    bits32("enc_squeeze_yuv_buf", 28, 9, 9), bits32("enc_2560x1080p30_with_dual_vout", 28, 10, 10),
    fld16("enc_max_piv_width", 32), fld16("enc_max_piv_height", 34), fld16("enc_max_thm_piv_width", 36),
    fld16("enc_max_thm_piv_height", 38), fld16("enc_max_sec_stream_width", 40), fld16("enc_max_sec_stream_height", 42),
    fld16("lcd_max_width", 44), fld16("lcd_max_height", 46),
    bits32("enc_h264_max_ref_nbr", 48, 0, 7), bits32("dual_lcd_rotation_support", 48, 8, 8),
    fld16("photo_preview_max_vin_width", 52), fld16("photo_preview_max_vin_height", 54),
    fld16("sensor_max_width", 56), fld16("sensor_max_height", 58), fld16("plview_max_main_width", 60),
    fld16("plview_max_main_height", 62), fld16("tv_dram_preview_max_width", 64),
    fld16("tv_dram_preview_max_height", 66),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// The sources count and the three byte fields behind it.
inline constexpr const dsp_field &num_yuv_src = fields[dsp_field_index(fields, "num_yuv_src")];
// The bytes 13, 14 and 15 follow num_yuv_src at 12 and are units of their own; putting one leaves
// the source count alone.
inline constexpr const dsp_field &lcd_3d = fields[dsp_field_index(fields, "lcd_3d")];
inline constexpr const dsp_field &iv_360 = fields[dsp_field_index(fields, "iv_360")];
inline constexpr const dsp_field &dual_dec = fields[dsp_field_index(fields, "dual_dec")];
}  // namespace system_setup_info

namespace set_vin_capture_win {
// Codes above 16 bits occur for the sensor and image commands, so a command word has to be
// compared in full and not by its low half. Cut to 16 bits, this code would become 0x1001, the
// code of interrupt_setup.
inline constexpr uint32_t code = 0x91001;
// The turbo flag is written out in braces as bit 0 of a two-byte unit at 8. The next register
// starts at 10, and a four-byte unit at 8 would have reached over it. From 10 to 46 the registers
// follow each other in steps of two, then come the two 32-bit timeouts.
inline constexpr dsp_field fields[] = {
    fld16("s_ctrl_reg", 4), fld16("s_inp_cfg_reg", 6), {"turbo_cmd_flag", 8, 2, 0, 0, DSP_F_HEX},
    fld16("s_v_width_reg", 10), fld16("s_h_width_reg", 12), fld16("s_h_offset_top_reg", 14),
    fld16("s_h_offset_bot_reg", 16), fld16("s_v_reg", 18), fld16("s_h_reg", 20), fld16("s_min_v_reg", 22),
    fld16("s_min_h_reg", 24), fld16("s_trigger_0_start_reg", 26), fld16("s_trigger_0_end_reg", 28),
    fld16("s_trigger_1_start_reg", 30), fld16("s_trigger_1_end_reg", 32), fld16("s_vout_start_0_reg", 34),
    fld16("s_vout_start_1_reg", 36), fld16("s_cap_start_v_reg", 38), fld16("s_cap_start_h_reg", 40),
    fld16("s_cap_end_v_reg", 42), fld16("s_cap_end_h_reg", 44), fld16("s_blank_leng_h_reg", 46),
    fld32("vsync_timeout", 48), fld32("hsync_timeout", 52),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// The capture window: first and last captured line and column.
inline constexpr const dsp_field &cap_start_v = fields[dsp_field_index(fields, "s_cap_start_v_reg")];
// The names put v (line) before h (column), and the offsets do too: 38 for the line and 40 for the
// column.
inline constexpr const dsp_field &cap_start_h = fields[dsp_field_index(fields, "s_cap_start_h_reg")];
inline constexpr const dsp_field &cap_end_v = fields[dsp_field_index(fields, "s_cap_end_v_reg")];
// Counted like the last line: the width is end - start + 1 columns.
inline constexpr const dsp_field &cap_end_h = fields[dsp_field_index(fields, "s_cap_end_h_reg")];
}  // namespace set_vin_capture_win

namespace video_preprocessing {
// One of the longest of the set-ups with packed units; several of its names recur in
// still_capture, video_preview_setup and h264_encoding_setup with other offsets.
inline constexpr uint32_t code = 0x3001;
// The two previews are not laid out alike: A has its size at 24 and 26, B at 58 and 60, and A's
// source window lies at 80, B's at 88. In byte 56 the format of A has four bits but that of B only
// three, because bit 7 is no_pipelineflush; a B format of 8 would be cut to 0. All 16 bits of the
// unit at 74 are in use.
inline constexpr dsp_field fields[] = {
    bits32("input_format", 4, 0, 7), bits32("sensor_id", 4, 8, 15), bits32("keep_states", 4, 16, 23),
    bits32("vin_frame_rate", 4, 24, 31), hd16("vidcap_w", 8), hd16("vidcap_h", 10), hd16("main_w", 12), hd16("main_h", 14),
    hd16("encode_w", 16), hd16("encode_h", 18), hd16("encode_x", 20), hd16("encode_y", 22), hd16("preview_w_A", 24),
    hd16("preview_h_A", 26), fld32("input_center_x", 28), fld32("input_center_y", 32), fld32("zoom_factor_x", 36),
    fld32("zoom_factor_y", 40), fld32("aaa_data_fifo_start", 44), fld32("sensor_readout_mode", 48),
    fld8("noise_filter_strength", 52), fld8("image_stabilize_strength", 53), fld8("bit_resolution", 54),
    fld8("bayer_pattern", 55), bits8("preview_format_A", 56, 0, 3), bits8("preview_format_B", 56, 4, 6),
    bits8("no_pipelineflush", 56, 7, 7), fld8("preview_frame_rate_A", 57), fld16("preview_w_B", 58),
    fld16("preview_h_B", 60), fld8("preview_frame_rate_B", 62), bits8("preview_A_en", 63, 0, 3),
    bits8("preview_B_en", 63, 4, 7), fld16("horizontal_channel_number", 64), fld16("vertical_channel_number", 66),
    fld8("vin_frame_rate_ext", 68), fld8("vdsp_int_factor", 69), fld8("main_out_frame_rate", 70),
    fld8("main_out_frame_rate_ext", 71), fld8("vid_skip", 72), bits8("EIS_enable", 73, 0, 0), bits8("DIS_enable", 73, 1, 1),
    bits8("Vert_WARP_enable", 73, 2, 2), bits8("no_vin_reset_exiting", 73, 3, 3),
    bits8("support_cfa_out_win_2129", 73, 4, 4), bits8("pipeline_id", 73, 5, 7), h16("lcd_3d", 74, 0, 0),
    h16("preview_B_rotation_support", 74, 1, 1), h16("small_lcd", 74, 2, 2), h16("photo_preview_only", 74, 3, 3),
    h16("de_pipeline", 74, 4, 5), h16("Force_LGOP_for_HRF", 74, 6, 6), h16("overresample_support", 74, 7, 7),
    h16("wide_angle", 74, 8, 8), h16("dual_channel", 74, 9, 9), h16("multi_idsp_cfg", 74, 10, 10),
    h16("sensor_timeout_enable", 74, 11, 11), h16("multi_idsp_cfg_vin_crop", 74, 12, 12),
    h16("dual_mctf_config", 74, 13, 13), h16("sec_2_preview", 74, 14, 14), h16("cfa_hdr_pipeline", 74, 15, 15),
    fld32("cmdReadDly", 76), hd16("preview_src_w_A", 80), hd16("preview_src_h_A", 82), hd16("preview_src_x_offset_A", 84),
    hd16("preview_src_y_offset_A", 86), fld16("preview_src_w_B", 88), fld16("preview_src_h_B", 90),
    fld16("preview_src_x_offset_B", 92), fld16("preview_src_y_offset_B", 94), fld32("eis_update_addr", 96),
    fld32("dual_channel_batch_idsp_cmd_len", 100), fld32("dual_channel_batch_idsp_cmd_addr", 104),
    fld16("max_sec2_out_vert_extra", 108), h16("no_osd_on_preview", 110, 0, 0),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
inline constexpr const dsp_field &input_format = fields[dsp_field_index(fields, "input_format")];
// The top byte of the word at 4, byte 7 of the command. Its extension is far away at byte 68.
inline constexpr const dsp_field &vin_frame_rate = fields[dsp_field_index(fields, "vin_frame_rate")];
// The input size comes first; main_w and main_h follow at 12, and the encode window, with its own
// size and position, takes the offsets 16 to 22.
inline constexpr const dsp_field &vidcap_w = fields[dsp_field_index(fields, "vidcap_w")];
inline constexpr const dsp_field &vidcap_h = fields[dsp_field_index(fields, "vidcap_h")];
inline constexpr const dsp_field &encode_w = fields[dsp_field_index(fields, "encode_w")];
inline constexpr const dsp_field &encode_h = fields[dsp_field_index(fields, "encode_h")];
// Bits 0 to 3 of byte 56. It shares the byte with the format of preview B and with
// no_pipelineflush.
inline constexpr const dsp_field &preview_format_A = fields[dsp_field_index(fields, "preview_format_A")];
// Three bits, 4 to 6, so only the values 0 to 7 survive a put.
inline constexpr const dsp_field &preview_format_B = fields[dsp_field_index(fields, "preview_format_B")];
inline constexpr const dsp_field &preview_frame_rate_A = fields[dsp_field_index(fields, "preview_frame_rate_A")];
inline constexpr const dsp_field &preview_frame_rate_B = fields[dsp_field_index(fields, "preview_frame_rate_B")];
// The low half of byte 63; the enable of preview B is the high half. Each is four bits wide and
// not a single flag, so a test has to look at the whole value.
inline constexpr const dsp_field &preview_A_en = fields[dsp_field_index(fields, "preview_A_en")];
inline constexpr const dsp_field &preview_B_en = fields[dsp_field_index(fields, "preview_B_en")];
inline constexpr const dsp_field &vin_frame_rate_ext = fields[dsp_field_index(fields, "vin_frame_rate_ext")];
inline constexpr const dsp_field &vdsp_int_factor = fields[dsp_field_index(fields, "vdsp_int_factor")];
// At byte 70 with its extension right behind it at 71, unlike the input rate, whose two parts are
// apart.
inline constexpr const dsp_field &main_out_frame_rate = fields[dsp_field_index(fields, "main_out_frame_rate")];
inline constexpr const dsp_field &main_out_frame_rate_ext = fields[dsp_field_index(fields, "main_out_frame_rate_ext")];
// Two bits, 4 and 5, of the unit at 74, where most of the others are single bits. A value above 3
// loses its upper part and does not reach bit 6.
inline constexpr const dsp_field &de_pipeline = fields[dsp_field_index(fields, "de_pipeline")];
inline constexpr const dsp_field &overresample_support = fields[dsp_field_index(fields, "overresample_support")];
inline constexpr const dsp_field &wide_angle = fields[dsp_field_index(fields, "wide_angle")];
inline constexpr const dsp_field &dual_channel = fields[dsp_field_index(fields, "dual_channel")];
// Bit 15, the top bit of the unit at 74, so it contributes 0x8000.
inline constexpr const dsp_field &cfa_hdr_pipeline = fields[dsp_field_index(fields, "cfa_hdr_pipeline")];
// Bit 10 of the unit at 74. The related multi_idsp_cfg_vin_crop is bit 12 and not the next one, as
// sensor_timeout_enable lies between them.
inline constexpr const dsp_field &multi_idsp_cfg = fields[dsp_field_index(fields, "multi_idsp_cfg")];
}  // namespace video_preprocessing

namespace still_capture {
// The main, preview, screennail and thumbnail sizes are all given in this one command, so one
// capture describes each of its output pictures.
inline constexpr uint32_t code = 0x4001;
// Each size is a width followed by a height; screennail and thumbnail have an active size behind
// the full one. Byte 52 has no entry. The four buffer bases from 72 to 84 are marked as addresses,
// while still_process_data_dram_addr and raw_cap_hw_rsc_ptr are plain words. In the word at 64,
// jpeg_3d takes three bits, 6 to 8, between single-bit flags.
inline constexpr dsp_field fields[] = {
    fld8("output_select", 4), fld8("input_format", 5), fld8("vsync_skip", 6), fld8("resume", 7),
    fld32("number_frames_to_capture", 8), fld16("vidcap_w", 12, DSP_F_HEXDEC), fld16("vidcap_h", 14, DSP_F_HEXDEC),
    fld16("main_w", 16, DSP_F_HEXDEC), fld16("main_h", 18, DSP_F_HEXDEC), fld16("preview_w", 20, DSP_F_HEXDEC),
    fld16("preview_h", 22, DSP_F_HEXDEC), fld16("screennail_w", 24, DSP_F_HEXDEC),
    fld16("screennail_h", 26, DSP_F_HEXDEC), fld16("screennail_active_w", 28, DSP_F_HEXDEC),
    fld16("screennail_active_h", 30, DSP_F_HEXDEC), fld16("thumbnail_w", 32, DSP_F_HEXDEC),
    fld16("thumbnail_h", 34, DSP_F_HEXDEC), fld16("thumbnail_active_w", 36, DSP_F_HEXDEC),
    fld16("thumbnail_active_h", 38, DSP_F_HEXDEC), fld32("sensor_readout_mode", 40), fld8("sensor_id", 44),
    fld8("field_format", 45), fld8("sensor_resolution", 46), fld8("sensor_pattern", 47),
    fld16("preview_w_B", 48, DSP_F_HEXDEC), fld16("preview_h_B", 50, DSP_F_HEXDEC), fld8("raw_capture_control", 53),
    fld8("still_process_mode", 54), fld8("yuv_proc_mode", 55), fld32("still_process_data_dram_addr", 56),
    fld32("raw_cap_hw_rsc_ptr", 60), bits32("disable_quickview_HDMI", 64, 0, 0),
    bits32("disable_quickview_LCD", 64, 1, 1), bits32("no_vin_reset_exiting", 64, 2, 2),
    bits32("hdr_processing", 64, 3, 3), bits32("msh_processing", 64, 4, 4), bits32("lcd_3d", 64, 5, 5),
    bits32("jpeg_3d", 64, 6, 8), bits32("dual_lcd", 64, 9, 9), bits32("fast_quickview_en", 64, 10, 10),
    bits32("preview_A_rotate", 64, 11, 11), bits32("preview_B_rotate", 64, 12, 12), fld8("jpg_enc_cntrl", 68),
    fld8("num_raw_buffers", 69), fld8("num_yuv_buffers", 70), fld8("num_scr_thm_yuv_buffers", 71),
    addr32("raw_buf_base", 72), addr32("main_yuv_buf_base", 76), addr32("screen_yuv_buf_base", 80),
    addr32("thumb_yuv_buf_base", 84), fld16("invalid_rows_top", 88), fld16("invalid_cols_left", 90),
    fld16("vin_valid_w", 92, DSP_F_HEXDEC), fld16("vin_valid_h", 94, DSP_F_HEXDEC),
};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
inline constexpr const dsp_field &vidcap_w = fields[dsp_field_index(fields, "vidcap_w")];
inline constexpr const dsp_field &vidcap_h = fields[dsp_field_index(fields, "vidcap_h")];
inline constexpr const dsp_field &main_w = fields[dsp_field_index(fields, "main_w")];
inline constexpr const dsp_field &main_h = fields[dsp_field_index(fields, "main_h")];
// The size of the first preview is at 20 and 22; that of preview B, read through the two
// references below, is at 48 and 50.
inline constexpr const dsp_field &preview_w = fields[dsp_field_index(fields, "preview_w")];
inline constexpr const dsp_field &preview_h = fields[dsp_field_index(fields, "preview_h")];
inline constexpr const dsp_field &preview_w_B = fields[dsp_field_index(fields, "preview_w_B")];
inline constexpr const dsp_field &preview_h_B = fields[dsp_field_index(fields, "preview_h_B")];
// The full size at 24 and 26. The active size at 28 and 30 has no reference of its own and is
// reached through dsp_field_named or the field template.
inline constexpr const dsp_field &screennail_w = fields[dsp_field_index(fields, "screennail_w")];
inline constexpr const dsp_field &screennail_h = fields[dsp_field_index(fields, "screennail_h")];
}  // namespace still_capture

namespace real_time_rate_modify {
// Lies in the 0xffxx range, apart from the other encode commands.
inline constexpr uint32_t code = 0xff0a;
inline constexpr dsp_field fields[] = {fld32("real_time_rate_modify", 4)};
inline constexpr size_t count = sizeof fields / sizeof fields[0];
// Named rate for short; the table calls the field after the command itself.
inline constexpr const dsp_field &rate = fields[dsp_field_index(fields, "real_time_rate_modify")];
}  // namespace real_time_rate_modify

namespace h264_decoding_setup {
// Known to zq4/dsp_bits.h as CMD_H264_DECODING_SETUP. It sets the bounds of the ring that the
// later decode commands feed.
inline constexpr uint32_t code = 0x1004;
// The fade-in and the fade-out are two blocks of five words in the same order, at 12 and at 32, so
// a fade-out field lies 20 bytes behind its fade-in twin. Byte 68 holds six single-bit trick-play
// flags and two reserved bits. Only the ring bounds are marked as addresses; the two fade pictures
// are not.
inline constexpr dsp_field fields[] = {
    addr32("bits_fifo_base", 4), addr32("bits_fifo_limit", 8),
    fld32("fade_in_pic_addr", 12), fld32("fade_in_pic_pitch", 16), fld32("fade_in_alpha_start", 20),
    fld32("fade_in_alpha_step", 24), fld32("fade_in_total_frames", 28),
    fld32("fade_out_pic_addr", 32), fld32("fade_out_pic_pitch", 36), fld32("fade_out_alpha_start", 40),
    fld32("fade_out_alpha_step", 44), fld32("fade_out_total_frames", 48),
    fld8("cabac_to_recon_delay", 52), fld8("forced_max_fb_size", 53), fld8("iv_360", 54), fld8("dual_lcd", 55),
    fld32("bit_rate", 56), fld16("video_max_width", 60), fld16("video_max_height", 62),
    fld8("gop_n", 64), fld8("gop_m", 65), fld8("dpb_size", 66), fld8("customer_mem_usage", 67),
    bits8("trickplay_fw", 68, 0, 0), bits8("trickplay_ff_IP", 68, 1, 1), bits8("trickplay_ff_I", 68, 2, 2),
    bits8("trickplay_bw", 68, 3, 3), bits8("trickplay_fb_IP", 68, 4, 4), bits8("trickplay_fb_I", 68, 5, 5),
    bits8("trickplay_rsv", 68, 6, 7), fld8("ena_stitch_flow", 69),
    fld16("vout0_win_width", 70), fld16("vout0_win_height", 72), fld16("vout1_win_width", 74),
    fld16("vout1_win_height", 76), fld8("ena_vout1_flip", 78), fld8("decoder_id", 79), fld8("ena_dual_dec", 80),
};
}  // namespace h264_decoding_setup

namespace jpeg_decoding_setup {
// Has the ring bounds at 4 and 8, as the H.264 decoding set-up does; from offset 12 on the two
// differ.
inline constexpr uint32_t code = 0x1005;
// The cross fade is three words: start value, step and number of frames. The background colour
// takes bytes 24 to 26; byte 27 has no entry, and the 16-bit sizes begin at 28.
inline constexpr dsp_field fields[] = {
    addr32("bits_fifo_base", 4), addr32("bits_fifo_limit", 8),
    fld32("cross_fade_alpha_start", 12), fld32("cross_fade_alpha_step", 16), fld32("cross_fade_total_frames", 20),
    fld8("background_y", 24), fld8("background_cb", 25), fld8("background_cr", 26),
    fld16("max_vout_width", 28), fld16("max_vout_height", 30), fld16("vout0_win_width", 32),
    fld16("vout0_win_height", 34), fld16("vout1_win_width", 36), fld16("vout1_win_height", 38),
    fld32("capture_buffer_size", 40),
};
}  // namespace jpeg_decoding_setup

namespace set_timer_mode_interval {
inline constexpr uint32_t code = 0x1010;
// A single decimal word, the whole of the command's parameters.
inline constexpr dsp_field fields[] = {fld32("ticks", 4, DSP_F_DEC)};
}  // namespace set_timer_mode_interval

namespace h264_decode {
// The offsets of the feed's start, end and picture count in zq4/dsp_bits.h come from this table.
inline constexpr uint32_t code = 0x5002;
// The end is the last byte of the feed, so a feed that does not wrap is bits_fifo_end -
// bits_fifo_start + 1 bytes long: 0x2000 to 0x2fff is 4096 bytes. The first three fields must stay
// where h264_decode_bits_fifo_update has them, or the static_assert in zq4/dsp_bits.h fails.
// decoder_id is not part of that agreement: it is at 32 here and at 16 there.
inline constexpr dsp_field fields[] = {
    addr32("bits_fifo_start", 4), addr32("bits_fifo_end", 8), fld32("num_pics", 12), fld32("num_frame_decode", 16),
    fld32("first_frame_display", 20), fld32("fade_in_on", 24), fld32("fade_out_on", 28), fld8("decoder_id", 32),
};
}  // namespace h264_decode

// The printer shows sec_rotation right after main_rotation.
namespace jpeg_decode {
inline constexpr uint32_t code = 0x5003;
// Entries stand in print order, so the byte at 25 comes before the one at 13. Moving an entry to
// sort the offsets would change the log and nothing in the command.
inline constexpr dsp_field fields[] = {
    addr32("bits_fifo_start", 4), addr32("bits_fifo_end", 8), fld8("main_rotation", 12), fld8("sec_rotation", 25),
    fld8("ycbcr_position", 13), fld32("frame_duration", 16), fld32("num_frame_decode", 20),
    fld8("already_decoded", 24), fld8("image_360", 26),
};
}  // namespace jpeg_decode

namespace h264_decode_bits_fifo_update {
inline constexpr uint32_t code = 0x5006;
// The start, end and num_pics fields lie at 4, 8 and 12 as in H264_DECODE, which lets a reader use
// one set of offsets for both commands. It still has to tell the commands apart for decoder_id and
// for the fields that only the full decode has.
inline constexpr dsp_field fields[] = {
    addr32("bits_fifo_start", 4), addr32("bits_fifo_end", 8), fld32("num_pics", 12), fld8("decoder_id", 16),
};
}  // namespace h264_decode_bits_fifo_update

namespace h264_playback_speed {
inline constexpr uint32_t code = 0x5007;
// The speed is a plain 16-bit field printed in hexadecimal; the direction is a byte of its own and
// not the sign of the speed.
inline constexpr dsp_field fields[] = {fld16("speed", 4), fld8("scan_mode", 6), fld8("direction", 7), fld8("decoder_id", 8)};
}  // namespace h264_playback_speed

namespace h264_trickplay {
inline constexpr uint32_t code = 0x5008;
inline constexpr dsp_field fields[] = {fld8("mode", 4)};
}  // namespace h264_trickplay

namespace decode_stop {
inline constexpr uint32_t code = 0x5009;
// decoder_id directly follows the flag at byte 5, another place again than in the other decode
// commands.
inline constexpr dsp_field fields[] = {fld8("stop_flag", 4), fld8("decoder_id", 5)};
}  // namespace decode_stop

// The printer shows the matrix, the target size and the structure right after coded_pic_limit.
namespace capture_video_picture {
// Shares many names with CAPTURE_STILL_PICTURE, but the two layouts part after offset 32, so the
// tables must not be exchanged.
inline constexpr uint32_t code = 0x5011;
// The screennail block from 44 to 62 repeats the thumbnail block from 12 to 30 field by field, 32
// bytes further on. Each block is a base and a limit, the size, the letterbox strip's size and its
// colour in three bytes. The base and limit words are marked as addresses, the three matrix
// addresses are not.
inline constexpr dsp_field fields[] = {
    addr32("coded_pic_base", 4), addr32("coded_pic_limit", 8), fld32("quant_matrix_addr", 32),
    fld16("target_pic_width", 36), fld16("target_pic_height", 38), bits32("pic_structure", 40, 0, 7),
    addr32("thumbnail_pic_base", 12), addr32("thumbnail_pic_limit", 16), fld16("thumbnail_width", 20),
    fld16("thumbnail_height", 22), fld16("thumbnail_letterbox_strip_width", 24),
    fld16("thumbnail_letterbox_strip_height", 26), fld8("thumbnail_letterbox_strip_y", 28),
    fld8("thumbnail_letterbox_strip_cb", 29), fld8("thumbnail_letterbox_strip_cr", 30),
    addr32("screennail_pic_base", 44), addr32("screennail_pic_limit", 48), fld16("screennail_width", 52),
    fld16("screennail_height", 54), fld16("screennail_letterbox_strip_width", 56),
    fld16("screennail_letterbox_strip_height", 58), fld8("screennail_letterbox_strip_y", 60),
    fld8("screennail_letterbox_strip_cb", 61), fld8("screennail_letterbox_strip_cr", 62),
    fld32("quant_matrix_addr_thumbnail", 64), fld32("quant_matrix_addr_screennail", 68),
    addr32("captured_luma_addr", 72), addr32("captured_chroma_addr", 76), fld8("capture_yuv", 80),
};
}  // namespace capture_video_picture

// The printer shows the main matrix after target_pic_height.
namespace capture_still_picture {
// Also takes an input window and an input picture, which CAPTURE_VIDEO_PICTURE does not have.
inline constexpr uint32_t code = 0x5012;
// Here the screennail block lies 24 bytes behind the thumbnail block, starting at 36, and not 32
// as in CAPTURE_VIDEO_PICTURE. Only the main matrix keeps its offset, 32, in both. Bytes 31 and
// 55, right behind the two strip colours, are used for capture_multi_scene and rotate_direction.
inline constexpr dsp_field fields[] = {
    addr32("coded_pic_base", 4), addr32("coded_pic_limit", 8), addr32("thumbnail_pic_base", 12),
    addr32("thumbnail_pic_limit", 16), fld16("thumbnail_width", 20), fld16("thumbnail_height", 22),
    fld16("thumbnail_letterbox_strip_width", 24), fld16("thumbnail_letterbox_strip_height", 26),
    fld8("thumbnail_letterbox_strip_y", 28), fld8("thumbnail_letterbox_strip_cb", 29),
    fld8("thumbnail_letterbox_strip_cr", 30), fld8("capture_multi_scene", 31), addr32("screennail_pic_base", 36),
    addr32("screennail_pic_limit", 40), fld16("screennail_width", 44), fld16("screennail_height", 46),
    fld16("screennail_letterbox_strip_width", 48), fld16("screennail_letterbox_strip_height", 50),
    fld8("screennail_letterbox_strip_y", 52), fld8("screennail_letterbox_strip_cb", 53),
    fld8("screennail_letterbox_strip_cr", 54), fld8("rotate_direction", 55), fld16("input_offset_x", 56),
    fld16("input_offset_y", 58), fld16("input_width", 60), fld16("input_height", 62), fld16("target_pic_width", 64),
    fld16("target_pic_height", 66), fld32("quant_matrix_addr", 32), fld32("quant_matrix_addr_thumbnail", 68),
    fld32("quant_matrix_addr_screennail", 72), fld32("input_luma_addr", 76), fld32("input_chroma_addr", 80),
    fld16("input_orig_pic_width", 84), fld16("input_orig_pic_height", 86), fld16("input_pitch", 88),
    fld8("input_chroma_format", 90), fld8("yuv_capture_on_flag", 91),
};
}  // namespace capture_still_picture

namespace h264_encode {
// Starts the encoding that H264_ENCODING_SETUP has described; zq4/dsp_bits.h finds the two next
// positions of the rings by their names in this table.
inline constexpr uint32_t code = 0x3004;
// The two fifo_next words have no address flag, unlike the ring bounds in the set-up. The sixteen
// entries at 46 are written out in braces as the bits 0 to 15 of one two-byte unit, and use it up.
// The bias fields from 76 to 83 are signed bytes. Bytes 29, 39, 40, 58 and 63 have no entry.
inline constexpr dsp_field fields[] = {
    fld32("bits_fifo_next", 4), fld32("info_fifo_next", 8), fld32("start_encode_frame_no", 12),
    fld32("encode_duration", 16), fld8("is_flush", 20), fld8("enable_slow_shutter", 21), fld8("res_rate_min", 22),
    sdec8("alpha", 23), sdec8("beta", 24), fld8("en_loop_filter", 25), fld8("max_upsampling_rate", 26),
    fld8("slow_shutter_upsampling_rate", 27), fld8("frame_cropping_flag", 28), fld16("frame_crop_left_offset", 30),
    fld16("frame_crop_right_offset", 32), fld16("frame_crop_top_offset", 34), fld16("frame_crop_bottom_offset", 36),
    fld8("num_ref_frame", 38), bits8("sony_avc", 41, 0, 0), fld16("height_mjpeg_h264_simultaneous", 42),
    fld16("width_mjpeg_h264_simultaneous", 44),
    {"vui_enable", 46, 2, 0, 0, DSP_F_HEX}, {"aspect_ratio_info_present_flag", 46, 2, 1, 1, DSP_F_HEX}, {"overscan_info_present_flag", 46, 2, 2, 2, DSP_F_HEX}, {"overscan_appropriate_flag", 46, 2, 3, 3, DSP_F_HEX}, {"video_signal_type_present_flag", 46, 2, 4, 4, DSP_F_HEX}, {"video_full_range_flag", 46, 2, 5, 5, DSP_F_HEX}, {"colour_description_present_flag", 46, 2, 6, 6, DSP_F_HEX}, {"chroma_loc_info_present_flag", 46, 2, 7, 7, DSP_F_HEX}, {"timing_info_present_flag", 46, 2, 8, 8, DSP_F_HEX}, {"fixed_frame_rate_flag", 46, 2, 9, 9, DSP_F_HEX}, {"nal_hrd_parameters_present_flag", 46, 2, 10, 10, DSP_F_HEX}, {"vcl_hrd_parameters_present_flag", 46, 2, 11, 11, DSP_F_HEX}, {"low_delay_hrd_flag", 46, 2, 12, 12, DSP_F_HEX}, {"pic_struct_present_flag", 46, 2, 13, 13, DSP_F_HEX}, {"bitstream_restriction_flag", 46, 2, 14, 14, DSP_F_HEX}, {"motion_vectors_over_pic_boundaries_flag", 46, 2, 15, 15, DSP_F_HEX},
    fld16("SAR_width", 48), fld16("SAR_height", 50), fld8("video_format", 52), fld8("colour_primaries", 53),
    fld8("transfer_characteristics", 54), fld8("matrix_coefficients", 55),
    bits8("chroma_sample_loc_type_top_field", 56, 0, 3), bits8("chroma_sample_loc_type_bottom_field", 56, 4, 7),
    fld8("aspect_ratio_idc", 57), fld8("max_bytes_per_pic_denom", 59), fld8("max_bits_per_mb_denom", 60),
    fld8("log2_max_mv_length_horizontal", 61), fld8("log2_max_mv_length_vertical", 62),
    fld16("num_reorder_frames", 64), fld16("max_dec_frame_buffering", 66),
    bits32("I_IDR_sp_rc_handle_mask", 68, 0, 7), bits32("IDR_QP_adj_str", 68, 8, 15),
    bits32("IDR_class_adj_limit", 68, 16, 23), bits32("I_QP_adj_str", 72, 0, 7), bits32("I_class_adj_limit", 72, 8, 15),
    bits32("firstGOPstartB", 72, 16, 23), bits32("au_type", 72, 24, 31),
    sdec8("intra16x16_bias", 76), sdec8("intra4x4_bias", 77), sdec8("inter16x16_bias", 78), sdec8("inter8x8_bias", 79),
    sdec8("direct16x16_bias", 80), sdec8("direct8x8_bias", 81), sdec8("me_lambda_qp_offset", 82), sdec8("aqp_strength", 83),
};
}  // namespace h264_encode

namespace encoding_stop {
inline constexpr uint32_t code = 0x3007;
// A full word, although the driver may use only small values; it must be written whole so that no
// old bytes remain in it.
inline constexpr dsp_field fields[] = {fld32("stop_method", 4)};
}  // namespace encoding_stop

namespace h264_encode_pause {
inline constexpr uint32_t code = 0x3010;
// Laid out like ENCODING_STOP with one word at 4, but under the name pause_method.
inline constexpr dsp_field fields[] = {fld32("pause_method", 4)};
}  // namespace h264_encode_pause

namespace interval_capture {
inline constexpr uint32_t code = 0x4014;
// Two words: what to do at 4 and the frame count at 8.
inline constexpr dsp_field fields[] = {fld32("action", 4), fld32("num_of_frame", 8)};
}  // namespace interval_capture

namespace h264_encode_resume {
// Has no field table: the command consists of its command word. Code that goes over the tables of
// all commands must allow for namespaces without one.
inline constexpr uint32_t code = 0x3011;
}

// The second and the third stream's encode: the same first fields, then each its own flags.
#define DSP_WIRE_STREAM_FIELDS                                                                               \
    bits32("primary_stream_channel", 4, 0, 23), bits32("frame_rate", 4, 24, 31), fld16("output_width", 8),  \
        fld16("output_height", 10), fld16("encode_width", 12), fld16("encode_height", 14),                  \
        fld16("encode_x_offset", 16), fld16("encode_y_offset", 18)
namespace ena_second_stream_encode {
inline constexpr uint32_t code = 0x2125;
// The macro supplies the shared entries from 4 to 18. In its first word the frame rate is the top
// byte and primary_stream_channel the lower 24 bits, so the two have to be put separately. The
// word at 20 belongs to this command and uses bit 0 only.
inline constexpr dsp_field fields[] = {DSP_WIRE_STREAM_FIELDS, bits32("sec_stream_crop_support", 20, 0, 0)};
}  // namespace ena_second_stream_encode
namespace ena_third_stream_encode {
inline constexpr uint32_t code = 0x2130;
// The same first entries as the second stream; the word at 20 has another meaning here, an init
// bit and a two-bit source in bits 1 and 2. The macro ends without a comma, so that each table can
// add its own entries.
inline constexpr dsp_field fields[] = {DSP_WIRE_STREAM_FIELDS, bits32("third_stream_init", 20, 0, 0),
                                       bits32("third_stream_source", 20, 1, 2)};
}  // namespace ena_third_stream_encode
#undef DSP_WIRE_STREAM_FIELDS

// The VOUT commands: their codes share bits 8-15.
inline constexpr uint32_t vout_family = 0x7000, family_mask = 0xff00;

namespace vout_mixer_setup {
// Belongs to the VOUT family: 0x7001 & family_mask is vout_family, and the same holds for the
// other 0x70xx codes. The VOUT tables below all begin with a 16-bit vout_id at 4, so the output
// can be read before the particular command is known.
inline constexpr uint32_t code = 0x7001;
// The colours are stored v, u, y, the reverse of the usual order, for both the background and the
// highlight. The nine csc_parms are full words from 24 to 56, row positions given by their index
// alone; bytes 22 and 23 before them have no entry.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4), fld8("interlaced", 6), fld8("frm_rate", 7), fld16("act_win_width", 8),
    fld16("act_win_height", 10), fld8("back_ground_v", 12), fld8("back_ground_u", 13), fld8("back_ground_y", 14),
    fld8("mixer_444", 15), fld8("highlight_v", 16), fld8("highlight_u", 17), fld8("highlight_y", 18),
    fld8("highlight_thresh", 19), fld8("reverse_en", 20), fld8("csc_en", 21),
    fld32("csc_parms[0]", 24), fld32("csc_parms[1]", 28), fld32("csc_parms[2]", 32), fld32("csc_parms[3]", 36), fld32("csc_parms[4]", 40), fld32("csc_parms[5]", 44), fld32("csc_parms[6]", 48), fld32("csc_parms[7]", 52), fld32("csc_parms[8]", 56),
};
}  // namespace vout_mixer_setup

namespace vout_video_setup {
inline constexpr uint32_t code = 0x7002;
// The addresses of the default picture are plain words without the address flag. Byte 11 has no
// entry, and the window starts at 12 with its offset, followed by its size.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4), fld8("en", 6), fld8("src", 7), fld8("flip", 8), fld8("rotate", 9), fld8("data_src", 10),
    fld16("win_offset_x", 12), fld16("win_offset_y", 14), fld16("win_width", 16), fld16("win_height", 18),
    fld32("default_img_y_addr", 20), fld32("default_img_uv_addr", 24), fld16("default_img_pitch", 28),
    fld8("default_img_repeat_field", 30),
};
}  // namespace vout_video_setup

namespace vout_osd_setup {
inline constexpr uint32_t code = 0x7004;
// Describes the OSD plane up to 39 and a video window inside it from 40 on, which has its own
// offset, size, pitch and address. All five address words are marked, osd_buf_dram_sync_addr at 56
// included.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4), fld8("en", 6), fld8("src", 7), fld8("flip", 8), fld8("rescaler_en", 9),
    fld8("premultiplied", 10), fld8("global_blend", 11), fld16("win_offset_x", 12), fld16("win_offset_y", 14),
    fld16("win_width", 16), fld16("win_height", 18), fld16("rescaler_input_width", 20),
    fld16("rescaler_input_height", 22), addr32("osd_buf_dram_addr", 24), fld16("osd_buf_pitch", 28),
    fld8("osd_buf_repeat_field", 30), fld8("osd_direct_mode", 31), fld16("osd_transparent_color", 32),
    fld8("osd_transparent_color_en", 34), fld8("osd_swap_bytes", 35), addr32("osd_buf_info_dram_addr", 36),
    fld8("osd_video_en", 40), fld8("osd_video_mode", 41), fld16("osd_video_win_offset_x", 42),
    fld16("osd_video_win_offset_y", 44), fld16("osd_video_win_width", 46), fld16("osd_video_win_height", 48),
    fld16("osd_video_buf_pitch", 50), addr32("osd_video_buf_dram_addr", 52), addr32("osd_buf_dram_sync_addr", 56),
};
}  // namespace vout_osd_setup

namespace vout_osd_buffer_setup {
inline constexpr uint32_t code = 0x7005;
// A short command that changes just the buffer. Its address lies at 8 and has no address flag,
// while VOUT_OSD_SETUP has the field of that name at 24 with the flag. Bytes 6 and 7 have no
// entry.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4), fld32("osd_buf_dram_addr", 8), fld16("osd_buf_pitch", 12), fld8("osd_buf_repeat_field", 14),
};
}  // namespace vout_osd_buffer_setup

namespace vout_display_setup {
inline constexpr uint32_t code = 0x7007;
// The delay's name states its scale: tenths of a millisecond, so 25 stands for 2.5 ms. The address
// of the display configuration is a plain word without the address flag.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4), fld16("dual_vout_vysnc_delay_ms_x10", 6), fld32("disp_config_dram_addr", 8),
};
}  // namespace vout_display_setup

namespace vout_reset {
inline constexpr uint32_t code = 0x7009;
// Mixer and display are reset by separate bytes, so one can be reset without the other.
inline constexpr dsp_field fields[] = {fld16("vout_id", 4), fld8("reset_mixer", 6), fld8("reset_disp", 7)};
}  // namespace vout_reset

namespace vout_osd_clut_setup {
inline constexpr uint32_t code = 0x7006;
// The id takes two bytes at 4 and the table address starts at 8; the bytes 6 and 7 between them
// have no entry. VOUT_DVE_SETUP has the same shape, so only the code tells the two apart.
inline constexpr dsp_field fields[] = {fld16("vout_id", 4), fld32("clut_dram_addr", 8)};
}  // namespace vout_osd_clut_setup

namespace vout_dve_setup {
inline constexpr uint32_t code = 0x7008;
inline constexpr dsp_field fields[] = {fld16("vout_id", 4), fld32("dve_config_dram_addr", 8)};
}  // namespace vout_dve_setup

namespace vout_display_csc_setup {
inline constexpr uint32_t code = 0x700a;
// The prefix dsp_cmd-> is part of the names as the log prints them, so a look-up must include it.
// The nine parameters are words from 8 to 40, without a gap and in decimal.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld16("csc_type", 6, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[0]", 8, DSP_F_DEC), fld32("dsp_cmd->csc_params[1]", 12, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[2]", 16, DSP_F_DEC), fld32("dsp_cmd->csc_params[3]", 20, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[4]", 24, DSP_F_DEC), fld32("dsp_cmd->csc_params[5]", 28, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[6]", 32, DSP_F_DEC), fld32("dsp_cmd->csc_params[7]", 36, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[8]", 40, DSP_F_DEC),
};
}  // namespace vout_display_csc_setup

namespace vout_digital_output_mode_setup {
inline constexpr uint32_t code = 0x700b;
// The reserved half-word is in the table too, so the log shows it; the mode proper is the word at
// 8.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld16("reserved", 6, DSP_F_DEC), fld32("output_mode", 8, DSP_F_DEC),
};
}  // namespace vout_digital_output_mode_setup

namespace vout_gamma_setup {
inline constexpr uint32_t code = 0x700c;
// The last entry is in braces because addr32 always leaves the format at hexadecimal. Joining
// DSP_F_ADDR and DSP_F_DEC gives an address that is printed in decimal, as the other fields of
// this command are.
inline constexpr dsp_field fields[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld8("enable", 6, DSP_F_DEC), fld8("setup_gamma_table", 7, DSP_F_DEC),
    {"gamma_dram_addr", 8, 4, 0, 31, DSP_F_ADDR | DSP_F_DEC},
};
}  // namespace vout_gamma_setup

namespace mjpeg_encode {
inline constexpr uint32_t code = 0x4006;
// The first four words are laid out as in H264_ENCODE, from bits_fifo_next at 4 to encode_duration
// at 16. What follows differs: byte 20 is the flush flag there and the first frame-rate control
// byte here.
inline constexpr dsp_field fields[] = {
    fld32("bits_fifo_next", 4), fld32("info_fifo_next", 8), fld32("start_encode_frame_no", 12),
    fld32("encode_duration", 16), fld8("framerate_control_M", 20), fld8("framerate_control_N", 21),
};
}  // namespace mjpeg_encode

namespace rgb_gain_adjustment {
inline constexpr uint32_t code = 0x92005;
// Green has two gains, for even and odd, because a Bayer pattern has two green positions. All four
// are full words, and the group index comes last here, while many of the image commands have it
// first.
inline constexpr dsp_field fields[] = {
    fld32("r_gain", 4), fld32("g_even_gain", 8), fld32("g_odd_gain", 12), fld32("b_gain", 16), fld32("group_index", 20),
};
}  // namespace rgb_gain_adjustment
namespace aaa_statistics_setup {
inline constexpr uint32_t code = 0x94001;
// The tile descriptions follow as three blocks, AWB from 24, AE from 44 and AF from 60. They are
// not copies of each other: AWB and AF have an active size for their tiles, AE has none, and AF
// has no limits for the pixel value. The two no_reset bits, 16 and 17, go with the two FIFOs whose
// bounds follow them.
inline constexpr dsp_field fields[] = {
    bits32("on", 4, 0, 7), bits32("auto_shift", 4, 8, 15), bits32("data_fifo_no_reset", 4, 16, 16),
    bits32("data_fifo2_no_reset", 4, 17, 17), addr32("data_fifo_base", 8), addr32("data_fifo_limit", 12),
    addr32("data_fifo2_base", 16), addr32("data_fifo2_limit", 20), fld16("awb_tile_num_col", 24),
    fld16("awb_tile_num_row", 26), fld16("awb_tile_col_start", 28), fld16("awb_tile_row_start", 30),
    fld16("awb_tile_width", 32), fld16("awb_tile_height", 34), fld16("awb_tile_active_width", 36),
    fld16("awb_tile_active_height", 38), fld16("awb_pix_min_value", 40), fld16("awb_pix_max_value", 42),
    fld16("ae_tile_num_col", 44), fld16("ae_tile_num_row", 46), fld16("ae_tile_col_start", 48),
    fld16("ae_tile_row_start", 50), fld16("ae_tile_width", 52), fld16("ae_tile_height", 54),
    fld16("ae_pix_min_value", 56), fld16("ae_pix_max_value", 58), fld16("af_tile_num_col", 60),
    fld16("af_tile_num_row", 62), fld16("af_tile_col_start", 64), fld16("af_tile_row_start", 66),
    fld16("af_tile_width", 68), fld16("af_tile_height", 70), fld16("af_tile_active_width", 72),
    fld16("af_tile_active_height", 74),
};
}  // namespace aaa_statistics_setup

// The RGB-to-YUV matrix: nine coefficients (row by row: Y, U, V from R, G, B) and the three
// offsets added to Y, U and V.
namespace rgb_to_yuv_setup {
inline constexpr uint32_t code = 0x9200a;
// The coefficients are 16-bit units from 8 to 24 in steps of two. They are printed as plain
// hexadecimal, while the three offsets behind them are marked as signed.
inline constexpr dsp_field fields[] = {
    fld32("group_index", 4),
    fld16("matrix_values[0]", 8), fld16("matrix_values[1]", 10), fld16("matrix_values[2]", 12),
    fld16("matrix_values[3]", 14), fld16("matrix_values[4]", 16), fld16("matrix_values[5]", 18),
    fld16("matrix_values[6]", 20), fld16("matrix_values[7]", 22), fld16("matrix_values[8]", 24),
    sdec16("y_offset", 26), sdec16("u_offset", 28), sdec16("v_offset", 30),
};
// Three rows of three. The loop over the coefficients and the assertion below both depend on it,
// so it must change together with the table.
inline constexpr unsigned matrix_count = 9;
// The index in the table, not a byte offset: it is 1, since group_index comes first. Row r and
// column c are at matrix_first + 3 x r + c, so the share of B in U (row 1, column 2) is entry 6,
// matrix_values[5] at offset 18.
inline constexpr size_t matrix_first = dsp_field_index(fields, "matrix_values[0]");
// Checks the last coefficient against 8 + 8 x 2 = 24. An entry inserted or dropped between the
// first and the ninth would move another field into that index and stop the build.
static_assert(fields[matrix_first + matrix_count - 1].off == 24, "the nine coefficients follow each other");
// The stored value is two's complement in 16 bits: an offset of -128 is 0xff80, which
// dsp_field_get returns as 65408. Readers have to convert it to int16_t before adding it.
inline constexpr const dsp_field &y_offset = fields[dsp_field_index(fields, "y_offset")];
inline constexpr const dsp_field &u_offset = fields[dsp_field_index(fields, "u_offset")];
inline constexpr const dsp_field &v_offset = fields[dsp_field_index(fields, "v_offset")];
}  // namespace rgb_to_yuv_setup

// The photo commands: live view, processing set-up, capture from the VIN or from memory, stop.
namespace photo_live_view {
// Holds a full description of the VIN, much as PHOTO_CAPTURE_FROM_VIN does, but the fields of the
// two commands lie at different offsets.
inline constexpr uint32_t code = 0x4100;
// config_data_size is the low half of a four-byte unit at 40, whose upper half is the bytes 42 and
// 43 with entries of their own. Putting the size therefore rewrites these two with the values they
// had, which is harmless only as long as nothing changes them in between. The init and start bits
// are separate in the word at 4.
inline constexpr dsp_field fields[] = {
    bits32("sensor_id", 4, 0, 7), bits32("init", 4, 8, 8), bits32("start", 4, 9, 9),
    bits32("raw_cmpr_en", 4, 10, 10), bits32("preview_update_mode", 4, 11, 11), bits32("pipeline_level", 4, 12, 15),
    bits32("preview_skips", 4, 16, 23), fld32("first_capture_delay", 8), fld32("cmd_polling_interval", 12),
    fld32("enc_message_interval", 16), fld16("previewA_w", 20), fld16("previewA_h", 22), fld16("previewB_w", 24),
    fld16("previewB_h", 26), bits32("vskip", 28, 0, 7), fld16("vin_w", 32), fld16("vin_h", 34),
    addr32("vin_config_dram_addr", 36), bits32("config_data_size", 40, 0, 15), fld8("sensor_resolution", 42),
    fld8("sensor_bayer_pattern", 43), fld16("vin_valid_w", 44), fld16("vin_valid_h", 46),
    fld16("invalid_rows_top", 48), fld16("invalid_cols_left", 50), fld16("vskip_vin_w", 52), fld16("vskip_vin_h", 54),
    addr32("vskip_vin_config_dram_addr", 56), bits32("vskip_config_data_size", 60, 0, 15),
    // The printer shows the frame rate before the DMA info and the main size.
    fld32("vin_fps_numer", 72), fld32("vin_fps_denom", 76), addr32("capture_dma_info_daddr", 68), fld16("main_w", 64),
    fld16("main_h", 66),
};
}  // namespace photo_live_view

namespace photo_processing_setup {
inline constexpr uint32_t code = 0x4101;
// The word at 32 holds flags, with three bits for JPEG_3D_en and two for
// conversion_flow_control_qv; the main flow control is a whole byte in the word at 4. The buffer
// bases are marked as addresses, and their sizes follow in the same order, main, screennail,
// thumbnail.
inline constexpr dsp_field fields[] = {
    bits32("output_select", 4, 0, 7), bits32("iso_mode", 4, 8, 15), bits32("conversion_flow_control", 4, 16, 23),
    bits32("encode_flow_control", 4, 24, 31), fld16("main_w", 8), fld16("main_h", 10), fld16("screennail_w", 12),
    fld16("screennail_h", 14), fld16("screennail_active_w", 16), fld16("screennail_active_h", 18),
    fld16("thumbnail_w", 20), fld16("thumbnail_h", 22), fld16("thumbnail_active_w", 24),
    fld16("thumbnail_active_h", 26), addr32("iso_config_dram_addr", 28), bits32("quickviewA_en", 32, 0, 0),
    bits32("quickviewB_en", 32, 1, 1), bits32("HDR_en", 32, 2, 2), bits32("JPEG_3D_en", 32, 3, 5),
    bits32("dual_LCD", 32, 6, 6), bits32("conversion_flow_control_qv", 32, 7, 8), fld32("num_yuv_buffers", 36),
    addr32("main_buf_base", 40), addr32("screennail_buf_base", 44), addr32("thumbnail_buf_base", 48),
    fld32("main_buf_size", 52), fld32("screennail_buf_size", 56), fld32("thumbnail_buf_size", 60),
};
}  // namespace photo_processing_setup

namespace photo_capture_from_vin {
// One of the three photo commands with fields for timing; here the polling and message intervals
// lie at 12 and 16, as in PHOTO_LIVE_VIEW.
inline constexpr uint32_t code = 0x4102;
// The skip count is bits 16 to 23 of the word at 52, above the skip configuration's size;
// PHOTO_LIVE_VIEW keeps vskip in a word of its own at 28. The VIN configuration and the one for
// skipped frames each have an address and a size. qv_raw_w and qv_raw_h describe a second,
// separate raw size.
inline constexpr dsp_field fields[] = {
    bits32("sensor_id", 4, 0, 7), bits32("capture_flow_control", 4, 8, 8), bits32("conversion_flow_control", 4, 9, 10),
    bits32("fast_quickview_en", 4, 11, 11), bits32("raw_cmpr_en", 4, 12, 12), bits32("qv_raw_cmpr_en", 4, 13, 13),
    bits32("mshutter", 4, 14, 14), bits32("enable_reset_sec1_and_master_sync", 4, 15, 15),
    bits32("reset_raw_buf_index", 4, 16, 16), bits32("conversion_flow_control_qv", 4, 17, 18),
    fld32("first_capture_delay", 8), fld32("cmd_polling_interval", 12), fld32("enc_message_interval", 16),
    fld32("frames_to_capture", 20), fld16("vin_w", 24), fld16("vin_h", 26), addr32("vin_config_dram_addr", 28),
    bits32("config_data_size", 32, 0, 15), fld8("sensor_resolution", 34), fld8("sensor_bayer_pattern", 35),
    fld16("vin_valid_w", 36), fld16("vin_valid_h", 38), fld16("invalid_rows_top", 40), fld16("invalid_cols_left", 42),
    fld16("vskip_vin_w", 44), fld16("vskip_vin_h", 46), addr32("vskip_vin_config_dram_addr", 48),
    bits32("vskip_config_data_size", 52, 0, 15), bits32("vskip", 52, 16, 23), addr32("capture_dma_info_daddr", 56),
    fld32("num_raw_buffers", 60), addr32("raw_buf_base", 64), fld32("raw_buf_size", 68), fld16("qv_raw_w", 72),
    fld16("qv_raw_h", 74), fld32("pre_vskip_delay", 76),
};
}  // namespace photo_capture_from_vin

namespace photo_capture_from_mem {
inline constexpr uint32_t code = 0x4103;
// Four inputs in blocks of 12 bytes, starting at 16, 28, 40 and 52. In each the base comes first,
// then width, height and pitch, and the last two bytes have no entry. The field at 64 is behind
// the fourth block.
inline constexpr dsp_field fields[] = {
    bits32("input_type", 4, 0, 7), bits32("raw_cmpr_en", 4, 8, 8), fld32("cmd_polling_interval", 8),
    fld32("enc_message_interval", 12), addr32("input_base", 16), fld16("input_w", 20), fld16("input_h", 22),
    fld16("input_pitch", 24), addr32("input1_base", 28), fld16("input1_w", 32), fld16("input1_h", 34),
    fld16("input1_pitch", 36), addr32("input2_base", 40), fld16("input2_w", 44), fld16("input2_h", 46),
    fld16("input2_pitch", 48), addr32("input3_base", 52), fld16("input3_w", 56), fld16("input3_h", 58),
    fld16("input3_pitch", 60), fld16("MFHISO_num_of_frames", 64),
};
}  // namespace photo_capture_from_mem

namespace photo_capture_stop {
inline constexpr uint32_t code = 0x4104;
// The two intervals move to 4 and 8, since no sensor word precedes them here, and the reset flag
// has its own word at 12.
inline constexpr dsp_field fields[] = {
    fld32("cmd_polling_interval", 4), fld32("enc_message_interval", 8),
    bits32("enable_reset_sec1_and_master_sync", 12, 0, 0),
};
}  // namespace photo_capture_stop

// A mode switch: the microcode leaves the batch after it and changes its operation mode.
namespace reset_operation {
// Has no parameters and so no table. What follows it in a batch belongs to the mode that is left
// behind, so it should be the last command of its batch.
inline constexpr uint32_t code = 0x1006;
}  // namespace reset_operation

// The multi-scene commands' first word (the scene count, the first scene and the scenes of this
// command); the other multi-scene commands of the driver share it.
#define DSP_WIRE_MS_HEAD bits32("total_scenes", 4, 0, 7), bits32("start_scene_num", 4, 8, 15), bits32("scene_num", 4, 16, 23)

// MULTI_SCENE_DECODE labels some of its fields "scenc[%d]." (P2).
#define DSP_WIRE_MS_DECODE_SCENE(P, P2, O)                                                                                 \
    sdec16(P "offset_x", O), sdec16(P "offset_y", O + 2), fld16(P "width", O + 4), fld16(P "height", O + 6),            \
        sdec16(P2 "sec_offset_x", O + 8), sdec16(P2 "sec_offset_y", O + 10), fld16(P2 "sec_width", O + 12),             \
        fld16(P "sec_height", O + 14), fld32(P2 "source_base", O + 16), bits32(P2 "source_size", O + 20, 0, 23), \
        bits32(P2 "source_type", O + 20, 24, 27), bits32(P2 "rotation", O + 20, 28, 31),                         \
        bits32(P2 "thumbnail_id", O + 24, 0, 7), bits32(P2 "decode_only", O + 24, 8, 11),                        \
        bits32(P "sec_rotation", O + 24, 12, 15)
// A scene takes 28 bytes, so the four scenes start at 8, 36, 64 and 92 and end at byte 119. A
// fifth would need the bytes 120 to 147 and does not fit in 128. The argument must be a plain
// digit, because #i puts it into the label and the offset is worked out from the same text.
#define DSP_WIRE_MS_DECODE_SCENE_I(i) DSP_WIRE_MS_DECODE_SCENE("scene[" #i "].", "scenc[" #i "].", 8 + 28 * i)
namespace multi_scene_decode {
// The advanced decodes have other scene layouts under other codes; the scene macro has to be
// chosen by the code.
inline constexpr uint32_t code = 0x5010;
// The head macro fills bits 0 to 23 of the word at 4, and this command divides the remaining eight
// into two fields of four bits. The labels of one scene use both scene[i] and scenc[i], so a
// look-up by name has to use the exact spelling of the field wanted.
inline constexpr dsp_field fields[] = {
    DSP_WIRE_MS_HEAD, bits32("end", 4, 24, 27), bits32("fast_mode", 4, 28, 31),
    DSP_WIRE_MS_DECODE_SCENE_I(0), DSP_WIRE_MS_DECODE_SCENE_I(1), DSP_WIRE_MS_DECODE_SCENE_I(2), DSP_WIRE_MS_DECODE_SCENE_I(3),
};
// The number of scene blocks in the table: 8 + 4 x 28 = 120 bytes. The count a command carries in
// scene_num has to stay within it, or a reader would step past the fourth block.
inline constexpr unsigned scenes = 4;
}  // namespace multi_scene_decode
#undef DSP_WIRE_MS_DECODE_SCENE_I
#undef DSP_WIRE_MS_DECODE_SCENE

// The other decode commands: raw pictures, post-processing and rescaling, the multi-scene set-up,
// decodes, display and blending, the JPEG freeze and abort, the 360-degree angle and the snapshot
// into MJPEG.
namespace raw_picture_decode {
inline constexpr uint32_t code = 0x5004;
// The picture's address, size and pitch, then single bytes. The size is 16 bits a side and the
// address is marked for masking.
inline constexpr dsp_field fields[] = {
    addr32("raw_pic_addr", 4), fld16("input_width", 8), fld16("input_height", 10), fld16("input_pitch", 12),
    fld8("rotation", 14), fld8("bayer_pattern", 15), fld8("resolution", 16), fld8("already_decoded", 17),
};
}  // namespace raw_picture_decode

namespace rescale_postprocessing {
// Its table reaches the end of the command, so no further field can be added behind the last one.
inline constexpr uint32_t code = 0x5005;
// The last entry, at 126, fills the command up to byte 127. The right-hand windows repeat the
// left-hand ones 16 bytes further on, from 108. The start and end degrees have nine bits each in
// the word at 52, enough for 0 to 511; the bits 0 to 11 below them have no name, and bits 30 and
// 31 switch the two warps.
inline constexpr dsp_field fields[] = {
    fld16("input_center_x", 4), fld16("input_center_y", 6), fld16("display_win_offset_x", 8),
    fld16("display_win_offset_y", 10), fld16("display_win_width", 12), fld16("display_win_height", 14),
    fld32("zoom_factor_x", 16), fld32("zoom_factor_y", 20), fld8("apply_yuv", 24), fld8("apply_luma", 25),
    fld8("apply_noise", 26), fld8("pip_enable", 27), fld16("pip_x_offset", 28), fld16("pip_y_offset", 30),
    fld16("pip_x_size", 32), fld16("pip_y_size", 34), fld16("sec_display_win_offset_x", 36),
    fld16("sec_display_win_offset_y", 38), fld16("sec_display_win_width", 40), fld16("sec_display_win_height", 42),
    fld32("sec_zoom_factor_x", 44), fld32("sec_zoom_factor_y", 48), bits32("postp_start_degree", 52, 12, 20),
    bits32("postp_end_degree", 52, 21, 29), bits32("horz_warp_enable", 52, 30, 30), bits32("vert_warp_enable", 52, 31, 31),
    fld32("warp_horizontal_table_address", 56), fld32("warp_vertical_table_address", 60),
    fld8("grid_array_width", 64), fld8("grid_array_height", 65), fld8("horz_grid_spacing_exponent", 66),
    fld8("vert_grid_spacing_exponent", 67), fld8("vert_warp_grid_array_width", 68),
    fld8("vert_warp_grid_array_height", 69), fld8("vert_warp_horz_grid_spacing_exponent", 70),
    fld8("vert_warp_vert_grid_spacing_exponent", 71), fld8("vout0_flip", 72), fld8("vout0_rotate", 73),
    fld16("vout0_win_offset_x", 74), fld16("vout0_win_offset_y", 76), fld16("vout0_win_width", 78),
    fld16("vout0_win_height", 80), fld8("vout1_flip", 82), fld8("vout1_rotate", 83), fld16("vout1_win_offset_x", 84),
    fld16("vout1_win_offset_y", 86), fld16("vout1_win_width", 88), fld16("vout1_win_height", 90),
    fld16("left_input_offset_x", 92), fld16("left_input_offset_y", 94), fld16("left_input_width", 96),
    fld16("left_input_height", 98), fld16("left_output_offset_x", 100), fld16("left_output_offset_y", 102),
    fld16("left_output_width", 104), fld16("left_output_height", 106), fld16("right_input_offset_x", 108),
    fld16("right_input_offset_y", 110), fld16("right_input_width", 112), fld16("right_input_height", 114),
    fld16("right_output_offset_x", 116), fld16("right_output_offset_y", 118), fld16("right_output_width", 120),
    fld16("right_output_height", 122), fld16("postp_start_radius", 124), fld16("postp_end_radius", 126),
};
}  // namespace rescale_postprocessing

namespace jpeg_freeze {
inline constexpr uint32_t code = 0x5013;
// One byte, a state and not a toggle by its shape: the command says what to change to.
inline constexpr dsp_field fields[] = {fld8("freeze_state", 4)};
}  // namespace jpeg_freeze

// The printer shows saving_thumbnail_height before saving_thumbnail_width.
namespace multi_scene_setup {
inline constexpr uint32_t code = 0x5014;
// Swapping the two saving_thumbnail entries back into offset order would only change the log. The
// saved thumbnails, the saved large ones and the captured large ones are three groups, each with
// its own switch byte ahead of its sizes.
inline constexpr dsp_field fields[] = {
    fld8("if_save_thumbnail", 4), fld8("total_thumbnail", 5), fld16("saving_thumbnail_height", 8),
    fld16("saving_thumbnail_width", 6), fld8("if_save_large_thumbnail", 10), fld8("total_large_thumbnail", 11),
    fld16("saving_large_thumbnail_width", 12), fld16("saving_large_thumbnail_height", 14),
    fld8("if_capture_large_size_thumbnail", 16), fld16("large_thumbnail_pic_width", 18),
    fld16("large_thumbnail_pic_height", 20), fld8("visual_effect_type", 22), fld16("extra_total_thumbnail", 24),
    fld32("second_decoded_buffer_size", 28),
};
}  // namespace multi_scene_setup

// The scene records of the advanced multi-scene decodes, the display and the blending, one macro
// per layout; P is the label prefix, O the scene's offset.
// The input, main output and secondary output windows the advanced decodes and the display share.
#define DSP_WIRE_MS_WINDOWS(P, O)                                                                                     \
    sdec16(P "input_offset_x", O), sdec16(P "input_offset_y", O + 2), fld16(P "input_width", O + 4),               \
        fld16(P "input_height", O + 6), sdec16(P "main_output_offset_x", O + 8),                                \
        sdec16(P "main_output_offset_y", O + 10), fld16(P "main_output_width", O + 12),                         \
        fld16(P "main_output_height", O + 14), sdec16(P "sec_output_offset_x", O + 16),                         \
        sdec16(P "sec_output_offset_y", O + 18), fld16(P "sec_output_width", O + 20), fld16(P "sec_output_height", O + 22)

// The last part of a scene before its flags word. Eight bytes: the source address, then a word
// with 24 bits of size (at most 16777215 bytes), four of type and four of rotation. ROT is the
// label only, as the first advanced decode calls the field rotation and the second main_rotation;
// the bits are the same.
#define DSP_WIRE_MS_SOURCE(P, O, ROT)                                                                                 \
    fld32(P "source_base", O + 24), bits32(P "source_size", O + 28, 0, 23), bits32(P "source_type", O + 28, 24, 27), \
        bits32(P ROT, O + 28, 28, 31)

// A scene is 24 bytes of windows, 8 of source and one word of flags, 36 in all. The flags word of
// scene i is at 8 + 36 x i + 32, written here as 40 + 36 x i. Three scenes end at byte 115, which
// is all the command has room for.
#define DSP_WIRE_ADV_SCENE(i)                                                                                          \
    DSP_WIRE_MS_WINDOWS("scene[" #i "].", 8 + 36 * i), DSP_WIRE_MS_SOURCE("scene[" #i "].", 8 + 36 * i, "rotation"),           \
        bits32("scene[" #i "].thumbnail_id", 40 + 36 * i, 0, 7), bits32("scene[" #i "].decode_only", 40 + 36 * i, 8, 11), \
        bits32("scene[" #i "].luman_gain", 40 + 36 * i, 12, 19), bits32("scene[" #i "].thumbnail_type", 40 + 36 * i, 20, 21)

// The same 36 bytes as the first advanced layout, but the flags word is divided differently:
// thumbnail_id has 11 bits here (up to 2047) and starts at bit 4, against eight bits from bit 0
// there. Reading a scene with the wrong one of the two macros gives plausible but wrong values.
#define DSP_WIRE_ADV2_SCENE(i)                                                                                         \
    DSP_WIRE_MS_WINDOWS("scene[" #i "].", 8 + 36 * i), DSP_WIRE_MS_SOURCE("scene[" #i "].", 8 + 36 * i, "main_rotation"),      \
        bits32("scene[" #i "].sec_rotation", 40 + 36 * i, 0, 3), bits32("scene[" #i "].thumbnail_id", 40 + 36 * i, 4, 14), \
        bits32("scene[" #i "].decode_only", 40 + 36 * i, 15, 15), bits32("scene[" #i "].luman_gain", 40 + 36 * i, 16, 23), \
        bits32("scene[" #i "].thumbnail_type", 40 + 36 * i, 24, 25), bits32("scene[" #i "].decode_buf_flag", 40 + 36 * i, 28, 28)

// Has windows but no source, so a scene is 24 + 4 = 28 bytes and four of them fit, ending at byte
// 119. The gain and the thumbnail fields lie in other bits than in both decode layouts, and the
// label is luma_gain, not luman_gain.
#define DSP_WIRE_DISPLAY_SCENE(i)                                                                                      \
    DSP_WIRE_MS_WINDOWS("scene[" #i "].", 8 + 28 * i), bits32("scene[" #i "].main_rotation", 32 + 28 * i, 0, 3),      \
        bits32("scene[" #i "].sec_rotation", 32 + 28 * i, 4, 7), bits32("scene[" #i "].thumbnail_id", 32 + 28 * i, 8, 18), \
        bits32("scene[" #i "].luma_gain", 32 + 28 * i, 19, 26), bits32("scene[" #i "].thumbnail_type", 32 + 28 * i, 27, 28)

// Four words and three half-words, 22 bytes, in a step of 24, so two bytes a scene have no entry.
// Five scenes need 8 + 5 x 24 = 128 bytes, exactly the command. None of the addresses carries the
// address flag.
#define DSP_WIRE_BLEND_SCENE(i)                                                                                        \
    fld32("scene[" #i "].src1", 8 + 24 * i), fld32("scene[" #i "].src2", 12 + 24 * i),                       \
        fld32("scene[" #i "].target", 16 + 24 * i), fld32("scene[" #i "].alpha", 20 + 24 * i),               \
        fld16("scene[" #i "].width", 24 + 24 * i), fld16("scene[" #i "].height", 26 + 24 * i),               \
        fld16("scene[" #i "].pitch", 28 + 24 * i)

namespace multi_scene_decode_adv {
inline constexpr uint32_t code = 0x5015;
// The bits 24 to 31 behind the head hold end (four bits), buffer_source_only (two) and fast_mode
// (two). The widths differ from the second advanced decode, where these are single bits.
inline constexpr dsp_field fields[] = {
    DSP_WIRE_MS_HEAD, bits32("end", 4, 24, 27), bits32("buffer_source_only", 4, 28, 29), bits32("fast_mode", 4, 30, 31),
    DSP_WIRE_ADV_SCENE(0), DSP_WIRE_ADV_SCENE(1), DSP_WIRE_ADV_SCENE(2),
};
}  // namespace multi_scene_decode_adv

namespace multi_scene_decode_adv_2 {
inline constexpr uint32_t code = 0x5017;
// Five single-bit flags follow the head in bits 24 to 28. The three scenes end at byte 115, and
// the three addresses take the remaining twelve bytes, so the command is full.
inline constexpr dsp_field fields[] = {
    DSP_WIRE_MS_HEAD, bits32("end", 4, 24, 24), bits32("update_lcd_only", 4, 25, 25), bits32("buffer_source_only", 4, 26, 26),
    bits32("fast_mode", 4, 27, 27), bits32("use_single_prev_filter", 4, 28, 28),
    DSP_WIRE_ADV2_SCENE(0), DSP_WIRE_ADV2_SCENE(1), DSP_WIRE_ADV2_SCENE(2),
    addr32("sec_osd_daddr", 116), addr32("main_osd_daddr", 120), addr32("rst_num_daddr", 124),
};
}  // namespace multi_scene_decode_adv_2

namespace rescale_dram_to_dram {
inline constexpr uint32_t code = 0x5018;
// The output block from 24 to 42 repeats the input block from 4 to 22, 20 bytes further on. Only
// the input has a rotation, at byte 23. The pitches are separate from the widths, since a window
// may be part of a larger picture, and no address is marked.
inline constexpr dsp_field fields[] = {
    fld32("input_y_daddr", 4), fld32("input_uv_daddr", 8), fld16("input_offset_x", 12), fld16("input_offset_y", 14),
    fld16("input_pic_width", 16), fld16("input_pic_height", 18), fld16("input_pic_dpitch", 20),
    fld8("input_ch_fmt", 22), fld8("input_rotate_direction", 23), fld32("output_y_daddr", 24),
    fld32("output_uv_daddr", 28), fld16("output_offset_x", 32), fld16("output_offset_y", 34),
    fld16("output_pic_width", 36), fld16("output_pic_height", 38), fld16("output_pic_dpitch", 40),
    fld8("output_ch_fmt", 42),
};
}  // namespace rescale_dram_to_dram

namespace image_video_360_postp_angle_update {
inline constexpr uint32_t code = 0x5019;
// The angles are whole 16-bit fields here, not the nine-bit ranges of RESCALE_POSTPROCESSING, so a
// value can be moved between the two commands only through dsp_field_get and dsp_field_put.
inline constexpr dsp_field fields[] = {fld16("postp_start_degree", 4), fld16("postp_end_degree", 6)};
}  // namespace image_video_360_postp_angle_update

// All five scenes are traced, whatever "total" says.
namespace multi_scene_blending {
inline constexpr uint32_t code = 0x5020;
// Because each scene has its fixed block, a reader takes scene i from 8 + 24 x i. Scenes behind
// the total hold whatever the command buffer contained, which the log shows as well.
inline constexpr dsp_field fields[] = {
    fld8("total", 4), DSP_WIRE_BLEND_SCENE(0), DSP_WIRE_BLEND_SCENE(1), DSP_WIRE_BLEND_SCENE(2), DSP_WIRE_BLEND_SCENE(3), DSP_WIRE_BLEND_SCENE(4),
};
}  // namespace multi_scene_blending

namespace multi_scene_display {
inline constexpr uint32_t code = 0x5022;
// The flag bits after the head look like those of the second advanced decode, but bit 26 is
// use_single_prev_filter here and buffer_source_only there. The two OSD addresses take the last
// eight bytes behind the four scenes, the secondary one first.
inline constexpr dsp_field fields[] = {
    DSP_WIRE_MS_HEAD, bits32("end", 4, 24, 24), bits32("update_lcd_only", 4, 25, 25), bits32("use_single_prev_filter", 4, 26, 26),
    DSP_WIRE_DISPLAY_SCENE(0), DSP_WIRE_DISPLAY_SCENE(1), DSP_WIRE_DISPLAY_SCENE(2), DSP_WIRE_DISPLAY_SCENE(3),
    addr32("sec_osd_daddr", 120), addr32("main_osd_daddr", 124),
};
}  // namespace multi_scene_display
#undef DSP_WIRE_MS_WINDOWS
#undef DSP_WIRE_MS_SOURCE
#undef DSP_WIRE_ADV_SCENE
#undef DSP_WIRE_ADV2_SCENE
#undef DSP_WIRE_DISPLAY_SCENE
#undef DSP_WIRE_BLEND_SCENE

namespace jpeg_decode_abort {
inline constexpr uint32_t code = 0x5023;
// The field has the same name as the command.
inline constexpr dsp_field fields[] = {fld8("jpeg_decode_abort", 4)};
}  // namespace jpeg_decode_abort

namespace capture_video_picture_to_mjpeg {
inline constexpr uint32_t code = 0x5024;
// The coded picture's room is given by a base and a maximum size, where the other captures have a
// base and a limit. Time stamps and sizes go to addresses of their own, which are marked for
// masking like the base.
inline constexpr dsp_field fields[] = {
    fld32("coded_pic_number", 4), addr32("coded_pic_base", 8), fld32("coded_pic_max_size", 12),
    addr32("coded_pic_pts_base", 16), addr32("coded_pic_size_base", 20), fld32("quant_matrix_addr", 24),
    fld16("target_pic_width", 28), fld16("target_pic_height", 30),
};
}  // namespace capture_video_picture_to_mjpeg

// The edit mode (its start, the H.264 source and the two operations) and the remaining set-ups:
// the debug level, the active window centre and the advanced RGB-to-YUV effects (the fast boot
// follows the system parameters).
namespace edit_mode_start {
inline constexpr uint32_t code = 0x8001;
}  // namespace edit_mode_start

namespace edit_mode_h264_src_setup {
inline constexpr uint32_t code = 0x8002;
// The main size, then the encode window as size and position, then the frame rate with its
// extension in neighbouring bytes.
inline constexpr dsp_field fields[] = {
    fld16("main_w", 4), fld16("main_h", 6), fld16("encode_w", 8), fld16("encode_h", 10),
    fld16("encode_x", 12), fld16("encode_y", 14), fld8("main_out_frame_rate", 16), fld8("main_out_frame_rate_ext", 17),
};
}  // namespace edit_mode_h264_src_setup

// Operation 1 takes two inputs, an alpha channel and an output; operation 2 one source.
namespace edit_operation {
// One code with two layouts. operation_id, bits 0 to 15 of the word at 4, is at the same place in
// both tables, so a reader has to get it first and choose the table by it; from offset 8 on the
// same bytes mean different things.
inline constexpr uint32_t code = 0x8004;
// Four addresses from 8 to 20, then a width, height and pitch for each of the four channels in the
// same order, six bytes apart, from 24 to 46.
inline constexpr dsp_field fields_op1[] = {
    bits32("operation_id", 4, 0, 15),
    addr32("input_channel_1_addr", 8), addr32("input_channel_2_addr", 12), addr32("alpha_channel_addr", 16),
    addr32("output_channel_addr", 20),
    fld16("input_channel_1_width", 24), fld16("input_channel_1_height", 26), fld16("input_channel_1_pitch", 28),
    fld16("input_channel_2_width", 30), fld16("input_channel_2_height", 32), fld16("input_channel_2_pitch", 34),
    fld16("alpha_channel_width", 36), fld16("alpha_channel_height", 38), fld16("alpha_channel_pitch", 40),
    fld16("output_channel_width", 42), fld16("output_channel_height", 44), fld16("output_channel_pitch", 46),
};
// Luma and chroma have separate addresses and separate sizes, so the chroma size is stated and not
// derived from the luma size.
inline constexpr dsp_field fields_op2[] = {
    bits32("operation_id", 4, 0, 15),
    addr32("source_luma_addr", 8), addr32("source_chroma_addr", 12),
    fld16("source_luma_width", 16), fld16("source_luma_height", 18), fld16("source_luma_pitch", 20),
    fld16("source_chroma_width", 22), fld16("source_chroma_height", 24), fld16("source_chroma_pitch", 26),
};
}  // namespace edit_operation

namespace dsp_debug_level_setup {
inline constexpr uint32_t code = 0x100d;
// Three single bytes. The last is a mask, so its bits stand for separate threads and have to be
// joined with OR.
inline constexpr dsp_field fields[] = {
    fld8("module", 4), fld8("debug_level", 5), fld8("coding_thread_printf_disable_mask", 6),
};
}  // namespace dsp_debug_level_setup

namespace set_act_win_center {
inline constexpr uint32_t code = 0x2128;
// All four are signed over the full 32 bits, so a conversion to int32_t is enough and no sign has
// to be extended from a smaller field.
inline constexpr dsp_field fields[] = {
    fld32("x_offset", 4, DSP_F_SDEC), fld32("y_offset", 8, DSP_F_SDEC), fld32("x_frm_mv", 12, DSP_F_SDEC),
    fld32("y_frm_mv", 16, DSP_F_SDEC),
};
}  // namespace set_act_win_center

namespace rgb_to_yuv_adv_setup {
inline constexpr uint32_t code = 0x9200c;
// Two effects of 56 bytes each, from 4 and from 60, so effect[1] is always 56 behind its twin in
// effect[0]. Each has nine start and nine end coefficients, the start and end offsets, a start
// time and a duration. Unlike in RGB_TO_YUV_SETUP, the offsets are plain fld16 entries and are
// printed without a sign.
inline constexpr dsp_field fields[] = {
    fld16("effect[0].matrix_values_start[0]", 4), fld16("effect[0].matrix_values_start[1]", 6),
    fld16("effect[0].matrix_values_start[2]", 8), fld16("effect[0].matrix_values_start[3]", 10),
    fld16("effect[0].matrix_values_start[4]", 12), fld16("effect[0].matrix_values_start[5]", 14),
    fld16("effect[0].matrix_values_start[6]", 16), fld16("effect[0].matrix_values_start[7]", 18),
    fld16("effect[0].matrix_values_start[8]", 20), fld16("effect[0].matrix_values_end[0]", 22),
    fld16("effect[0].matrix_values_end[1]", 24), fld16("effect[0].matrix_values_end[2]", 26),
    fld16("effect[0].matrix_values_end[3]", 28), fld16("effect[0].matrix_values_end[4]", 30),
    fld16("effect[0].matrix_values_end[5]", 32), fld16("effect[0].matrix_values_end[6]", 34),
    fld16("effect[0].matrix_values_end[7]", 36), fld16("effect[0].matrix_values_end[8]", 38),
    fld16("effect[0].y_offset_start", 40), fld16("effect[0].u_offset_start", 42),
    fld16("effect[0].v_offset_start", 44), fld16("effect[0].y_offset_end", 46),
    fld16("effect[0].u_offset_end", 48), fld16("effect[0].v_offset_end", 50),
    fld32("effect[0].start_pts", 52, DSP_F_DEC), fld32("effect[0].duration", 56, DSP_F_DEC),
    fld16("effect[1].matrix_values_start[0]", 60), fld16("effect[1].matrix_values_start[1]", 62),
    fld16("effect[1].matrix_values_start[2]", 64), fld16("effect[1].matrix_values_start[3]", 66),
    fld16("effect[1].matrix_values_start[4]", 68), fld16("effect[1].matrix_values_start[5]", 70),
    fld16("effect[1].matrix_values_start[6]", 72), fld16("effect[1].matrix_values_start[7]", 74),
    fld16("effect[1].matrix_values_start[8]", 76), fld16("effect[1].matrix_values_end[0]", 78),
    fld16("effect[1].matrix_values_end[1]", 80), fld16("effect[1].matrix_values_end[2]", 82),
    fld16("effect[1].matrix_values_end[3]", 84), fld16("effect[1].matrix_values_end[4]", 86),
    fld16("effect[1].matrix_values_end[5]", 88), fld16("effect[1].matrix_values_end[6]", 90),
    fld16("effect[1].matrix_values_end[7]", 92), fld16("effect[1].matrix_values_end[8]", 94),
    fld16("effect[1].y_offset_start", 96), fld16("effect[1].u_offset_start", 98),
    fld16("effect[1].v_offset_start", 100), fld16("effect[1].y_offset_end", 102),
    fld16("effect[1].u_offset_end", 104), fld16("effect[1].v_offset_end", 106),
    fld32("effect[1].start_pts", 108, DSP_F_DEC), fld32("effect[1].duration", 112, DSP_F_DEC),
};
}  // namespace rgb_to_yuv_adv_setup

// The other encode commands: the fast 3A capture, the encode from memory, the bits-FIFO update
// and the real-time parameters.
namespace fast_aaa_capture {
inline constexpr uint32_t code = 0x3002;
// The start record is a full word at 8, behind the two 16-bit sizes.
inline constexpr dsp_field fields[] = {
    fld16("input_image_width", 4), fld16("input_image_height", 6), fld32("start_record_id", 8),
};
}  // namespace fast_aaa_capture

namespace h264_encode_from_memory {
inline constexpr uint32_t code = 0x3005;
// The two FIFO start words at the end carry no address flag, although the fields with the flag in
// H264_ENCODING_SETUP have a similar name. Bytes 26 and 27 and the three bytes behind num_images
// have no entry, as the words after them begin on a multiple of four.
inline constexpr dsp_field fields[] = {
    fld16("vidcap_w", 4), fld16("vidcap_h", 6), fld16("vidcap_pitch", 8), fld16("main_w", 10), fld16("main_h", 12),
    fld16("encode_w", 14), fld16("encode_h", 16), fld16("encode_x", 18), fld16("encode_y", 20),
    fld16("preview_w", 22), fld16("preview_h", 24), fld32("input_center_x", 28), fld32("input_center_y", 32),
    fld32("zoom_factor_x", 36), fld32("zoom_factor_y", 40), fld8("num_images", 44), fld32("h264_bits_fifo_start", 48),
    fld32("h264_info_fifo_start", 52),
};
}  // namespace h264_encode_from_memory

namespace h264_bits_fifo_update {
inline constexpr uint32_t code = 0x3006;
// Only the end of the ring's data is updated. The word is marked as an address, while the JPEG
// command for the same purpose leaves its word unmarked.
inline constexpr dsp_field fields[] = {addr32("bits_output_fifo_end", 4)};
}  // namespace h264_bits_fifo_update

namespace h264_encode_real_time_param_setup {
inline constexpr uint32_t code = 0x3012;
// The same ten tuning values that H264_ENCODE takes at its start, all signed bytes. The eight
// biases keep their order but begin at 4 instead of 76, and alpha and beta come last here, at 12
// and 13, instead of at 23 and 24.
inline constexpr dsp_field fields[] = {
    sdec8("intra16x16_bias", 4), sdec8("intra4x4_bias", 5), sdec8("inter16x16_bias", 6), sdec8("inter8x8_bias", 7),
    sdec8("direct16x16_bias", 8), sdec8("direct8x8_bias", 9), sdec8("me_lambda_qp_offset", 10), sdec8("aqp_strength", 11),
    sdec8("alpha", 12), sdec8("beta", 13),
};
}  // namespace h264_encode_real_time_param_setup

// The preview, stream and warp commands: fades, MCTF and stabilisation, slow shutter, repeated
// frames, zoom, preview windows, alpha channels and blending, the frame buffer, picture in
// picture, frame-rate changes, dual-channel preview, rotation, HDR slices and the thumbnail warp.
namespace vid_fade_in_out_setup {
inline constexpr uint32_t code = 0x200b;
// Two durations and a byte that selects the colour of the fade. Both durations are in one command,
// so a caller that sets only one of them still has to fill in the other.
inline constexpr dsp_field fields[] = {fld16("fade_in_duration", 4), fld16("fade_out_duration", 6), fld8("fade_white", 8)};
}  // namespace vid_fade_in_out_setup

namespace mctf_mv_stab_setup {
inline constexpr uint32_t code = 0x200d;
// The first two strengths also occur in VIDEO_PREPROCESSING, at 52 and 53; this command carries
// them alone with the one for stills. The configuration address is a plain word, and group_index
// uses just the low byte of the word at 12.
inline constexpr dsp_field fields[] = {
    fld8("noise_filter_strength", 4), fld8("image_stabilize_strength", 5), fld8("still_noise_filter_strength", 6),
    fld32("mctf_cfg_dram_addr", 8), bits32("group_index", 12, 0, 7),
};
}  // namespace mctf_mv_stab_setup

namespace set_slow_shut_up_sampl_rt {
inline constexpr uint32_t code = 0x200e;
// Three independent bytes; vdsp_int_factor is also a field of VIDEO_PREPROCESSING, at byte 69.
inline constexpr dsp_field fields[] = {
    fld8("slow_shutter_upsampling_rate", 4), fld8("no_upsampling_for_encoding", 5), fld8("vdsp_int_factor", 6),
};
}  // namespace set_slow_shut_up_sampl_rt

namespace set_repeat_frm {
inline constexpr uint32_t code = 0x200f;
// The first two names contain a space and not an underscore. A look-up has to repeat it, since the
// comparison goes character by character.
inline constexpr dsp_field fields[] = {fld32("repeat frame", 4), fld32("repeat mode_sel", 8), bits32("turbo_cmd_flag", 12, 0, 0)};
}  // namespace set_repeat_frm

namespace mctf_gmv_setup {
inline constexpr uint32_t code = 0x2010;
// The enable word comes first, so the motion vector can be present in the command without being
// used.
inline constexpr dsp_field fields[] = {fld32("enable_external_gmv", 4), fld32("external_gmv", 8)};
}  // namespace mctf_gmv_setup

namespace dis_setup {
// Sets the buffer the DSP fills with motion records; the layout of a record is in zq4/dsp_bits.h.
inline constexpr uint32_t code = 0x2011;
// Bytes 6 to 9 each pair a seven-bit value (0 to 127) with a flag in the top bit, so a strength of
// 128 would be cut to 0. The units from 12 and 24 on pair 12 bits with four; me_x_res and me_y_res
// are signed in only four bits, where 0xf means -1. The histogram buffer must take records of 780
// bytes, since 128 + 64 bins of four bytes are followed by three words.
inline constexpr dsp_field fields[] = {
    fld8("x_pan_thd", 4, DSP_F_DEC), fld8("y_pan_thd", 5, DSP_F_DEC), bits8d("x_dis_strength", 6, 0, 6),
    bits8d("flg_mc_enabled", 6, 7, 7), bits8d("y_dis_strength", 7, 0, 6), bits8d("flg_rsc_enabled", 7, 7, 7),
    bits8d("x_rsc_strength", 8, 0, 6), bits8d("flg_dis_enabled", 8, 7, 7), bits8d("y_rsc_strength", 9, 0, 6),
    bits8d("blk_select", 9, 7, 7), dec16("focal_length", 10), h16("sensor_cell_width", 12, 0, 11, DSP_F_DEC),
    h16("x_win_pullback_speed_if_pan", 12, 12, 15, DSP_F_DEC), h16("sensor_cell_height", 14, 0, 11, DSP_F_DEC),
    h16("y_win_pullback_speed_if_pan", 14, 12, 15, DSP_F_DEC), fld32("dis_hist_dram_addr", 16),
    fld32("dis_hist_dram_size", 20, DSP_F_DEC), h16("me_y_top_blk_start_pos", 24, 0, 11, DSP_F_DEC),
    h16("me_x_res", 24, 12, 15, DSP_F_SDEC), h16("me_y_bot_blk_start_pos", 26, 0, 11, DSP_F_DEC),
    h16("me_y_res", 26, 12, 15, DSP_F_SDEC), h16("me_y_top_blk_height", 28, 0, 11, DSP_F_DEC),
    h16("me_x_bin", 28, 12, 15, DSP_F_DEC), h16("me_y_bot_blk_height", 30, 0, 11, DSP_F_DEC),
    h16("me_y_bin", 30, 12, 15, DSP_F_DEC), bits32d("me_lamda", 32, 0, 7), bits32d("sensor_row_time", 32, 8, 24),
    bits32d("mc_beta", 32, 25, 31), bits32("x_mov", 36, 0, 15, DSP_F_SDEC), bits32("y_mov", 36, 16, 31, DSP_F_SDEC),
    bits32("x_skew", 40, 0, 15, DSP_F_SDEC), bits32("y_skew", 40, 16, 31, DSP_F_SDEC), fld32("algo_mode", 44, DSP_F_DEC),
    fld32("sad_thred_x", 48, DSP_F_DEC), fld32("sad_thred_y", 52, DSP_F_DEC), fld32("mv_sum_thred_x", 56, DSP_F_DEC),
    fld32("mv_sum_thred_y", 60, DSP_F_DEC), bits32d("dis_2nd_stage_range_perct", 64, 0, 7),
};
}  // namespace dis_setup

namespace set_zoom_factor {
inline constexpr uint32_t code = 0x2117;
// Two zoom words and two offsets of the centre. All are plain hexadecimal words, so the log does
// not show their fraction or sign.
inline constexpr dsp_field fields[] = {fld32("zoom_x", 4), fld32("zoom_y", 8), fld32("x_center_offset", 12), fld32("y_center_offset", 16)};
}  // namespace set_zoom_factor

namespace video_preview_setup {
// Sets one preview, chosen by preview_id, while VIDEO_PREPROCESSING describes both in one command.
inline constexpr uint32_t code = 0x2119;
// The word at 20 packs the freeze switch and its two offsets of ten bits each, so an offset can be
// at most 1023. The rotation flag is bit 21, directly above them.
inline constexpr dsp_field fields[] = {
    fld8("preview_id", 4), fld8("preview_format", 5), dec16("preview_w", 6), dec16("preview_h", 8),
    fld8("preview_frame_rate", 10), fld8("preview_en", 11), fld16("preview_src_w", 12), fld16("preview_src_h", 14),
    fld16("preview_src_x_offset", 16), fld16("preview_src_y_offset", 18), bits32("preview_freeze_enabled", 20, 0, 0),
    bits32("preview_freeze_offset_x", 20, 1, 10), bits32("preview_freeze_offset_y", 20, 11, 20),
    bits32("preview_b_rotation_support", 20, 21, 21),
};
}  // namespace video_preview_setup

namespace set_alpha_channel {
inline constexpr uint32_t code = 0x2126;
// Luma and chroma each have an address, pitch, width and height. The pitch comes before the width
// in both groups, which matters to code that fills them in sequence.
inline constexpr dsp_field fields[] = {
    fld32("luma_alpha_addr", 4), fld32("chroma_alpha_addr", 8), dec16("luma_alpha_pitch", 12), dec16("luma_alpha_width", 14),
    dec16("luma_alpha_height", 16), dec16("chroma_alpha_pitch", 18), dec16("chroma_alpha_width", 20), dec16("chroma_alpha_height", 22),
};
}  // namespace set_alpha_channel

namespace modify_frame_buffer {
inline constexpr uint32_t code = 0x2127;
// The start is marked as an address, the size is a plain word.
inline constexpr dsp_field fields[] = {addr32("dramStart", 4), fld32("dramSize", 8)};
}  // namespace modify_frame_buffer

namespace video_preview_pip_control {
inline constexpr uint32_t code = 0x2200;
// Output 1 repeats the 16-bit fields of output 0 14 bytes further on (20 to 32) and its three
// addresses 12 bytes further on (48 to 56). The four enables are bits 0 to 3 of the unit at 4, two
// for each output. The names contain ptich, and a look-up must use that spelling.
inline constexpr dsp_field fields[] = {
    h16("vout_0_preview_pip_enable", 4, 0, 0, DSP_F_DEC), h16("vout_0_preview_pip_alpha_enable", 4, 1, 1, DSP_F_DEC),
    h16("vout_1_preview_pip_enable", 4, 2, 2, DSP_F_DEC), h16("vout_1_preview_pip_alpha_enable", 4, 3, 3, DSP_F_DEC),
    dec16("vout_0_pip_src_width", 6), dec16("vout_0_pip_src_height", 8), dec16("vout_0_pip_src_ptich", 10),
    dec16("vout_0_pip_dst_pos_x", 12), dec16("vout_0_pip_dst_pos_y", 14), dec16("vout_0_pip_dst_width", 16),
    dec16("vout_0_pip_dst_height", 18), dec16("vout_1_pip_src_width", 20), dec16("vout_1_pip_src_height", 22),
    dec16("vout_1_pip_src_ptich", 24), dec16("vout_1_pip_dst_pos_x", 26), dec16("vout_1_pip_dst_pos_y", 28),
    dec16("vout_1_pip_dst_width", 30), dec16("vout_1_pip_dst_height", 32), fld32("vout_0_pip_src_luma_addr", 36),
    fld32("vout_0_pip_src_chroma_addr", 40), fld32("vout_0_pip_src_alpha_addr", 44), fld32("vout_1_pip_src_luma_addr", 48),
    fld32("vout_1_pip_src_chroma_addr", 52), fld32("vout_1_pip_src_alpha_addr", 56),
};
}  // namespace video_preview_pip_control

namespace enc_update_frm_rate_change {
inline constexpr uint32_t code = 0x2201;
inline constexpr dsp_field fields[] = {fld8("enc_frm_rate_divisor", 4)};
}  // namespace enc_update_frm_rate_change

namespace video_alpha_blend {
inline constexpr uint32_t code = 0x2202;
// Three flags share the unit at 4, and the height of the alpha channel follows at 6. The window
// has an offset and a size, and the three addresses are marked.
inline constexpr dsp_field fields[] = {
    h16("video_alpha_blend_enable", 4, 0, 0), h16("video_alpha_blend_is_420", 4, 1, 1), h16("video_alpha_blend_chan", 4, 2, 2),
    fld16("alpha_channel_height", 6), addr32("alpha_channel_addr", 8), fld16("video_alpha_blend_offset_x", 12),
    fld16("video_alpha_blend_offset_y", 14), fld16("video_alpha_blend_width", 16), fld16("video_alpha_blend_height", 18),
    addr32("video_alpha_blend_luma_addr", 20), addr32("video_alpha_blend_chroma_addr", 24),
};
}  // namespace video_alpha_blend

namespace dual_channel_preview_setup {
inline constexpr uint32_t code = 0x2203;
// The preview is chosen by the low byte of the word at 4, and its source by two bits directly
// above.
inline constexpr dsp_field fields[] = {
    bits32("preview_id", 4, 0, 7), bits32("dual_channel_preview_src", 4, 8, 9), fld16("preview_w", 8),
    fld16("preview_h", 10), fld16("preview_x_offset", 12), fld16("preview_y_offset", 14),
};
}  // namespace dual_channel_preview_setup

namespace set_enc_drop_framerate {
inline constexpr uint32_t code = 0x2204;
inline constexpr dsp_field fields[] = {bits32("enc_drop_frame_rate", 4, 0, 7)};
}  // namespace set_enc_drop_framerate

namespace modify_cmd_dly {
inline constexpr uint32_t code = 0x3008;
inline constexpr dsp_field fields[] = {fld32("api_proc_delay", 4)};
}  // namespace modify_cmd_dly

namespace video_encode_rotate {
inline constexpr uint32_t code = 0x3009;
// Flip and rotation appear twice: bits 0 to 2 for the picture itself and bits 12 to 14 for the
// step before the vertical warp. The width of the black bar in bits 4 to 11 is counted in
// macroblocks, by its name, so a value of 2 means 32 pixels with macroblocks of 16.
inline constexpr dsp_field fields[] = {
    bits32d("hflip", 4, 0, 0), bits32d("vflip", 4, 1, 1), bits32d("rotate", 4, 2, 2), bits32d("vert_black_bar_en", 4, 3, 3),
    bits32d("vert_black_bar_MB_width", 4, 4, 11), bits32d("hflip_before_vwarp", 4, 12, 12),
    bits32d("vflip_before_vwarp", 4, 13, 13), bits32d("rotate_before_vwarp", 4, 14, 14),
};
}  // namespace video_encode_rotate

namespace video_hdr_proc_control {
inline constexpr uint32_t code = 0x3013;
// Offset i is at 4 + 2 x i and slice index i at 16 + i, four of each. raw_slice_number takes only
// the low byte of the word at 20.
inline constexpr dsp_field fields[] = {
    fld16("raw_daddr_start_offset[0]", 4), fld16("raw_daddr_start_offset[1]", 6), fld16("raw_daddr_start_offset[2]", 8),
    fld16("raw_daddr_start_offset[3]", 10), fld16("raw_slice_width", 12), fld16("raw_slice_height", 14),
    fld8("raw_daddr_slice_idx[0]", 16), fld8("raw_daddr_slice_idx[1]", 17), fld8("raw_daddr_slice_idx[2]", 18),
    fld8("raw_daddr_slice_idx[3]", 19), bits32("raw_slice_number", 20, 0, 7),
};
}  // namespace video_hdr_proc_control

namespace jpeg_decode_thumbnail_warp {
inline constexpr uint32_t code = 0x5016;
// The fields from 28 to 35 describe two warp grids. Each has a width and height and two spacings
// given as exponents, so a spacing exponent of 5 means 2^5 = 32. RESCALE_POSTPROCESSING has the
// same eight bytes at 64. Bytes 10 and 11 have no entry.
inline constexpr dsp_field fields[] = {
    fld8("src_thm_id", 4), fld8("dst_thm_id", 5), fld16("origin_height", 6), fld16("mirror_height", 8),
    fld8("if_draw_border", 12), fld8("border_y", 13), fld8("border_u", 14), fld8("border_v", 15),
    fld8("if_mirror_effect", 16), fld8("mirror_luma_gain", 17), fld8("horz_warp_control", 18),
    fld8("vert_warp_control", 19), fld32("warp_horizontal_table_address", 20), fld32("warp_vertical_table_address", 24),
    fld8("grid_array_width", 28), fld8("grid_array_height", 29), fld8("horz_grid_spacing_exponent", 30),
    fld8("vert_grid_spacing_exponent", 31), fld8("vert_warp_grid_array_width", 32), fld8("vert_warp_grid_array_height", 33),
    fld8("vert_warp_horz_grid_spacing_exponent", 34), fld8("vert_warp_vert_grid_spacing_exponent", 35),
};
}  // namespace jpeg_decode_thumbnail_warp

namespace set_warp_control {
// The only table here with the two 16.16 formats, so its log lines show the corners and the zoom
// as readable numbers.
inline constexpr uint32_t code = 0x2129;
// A zoom word of 0x00010000 is printed as 65536 (1.000000), and a corner of 0x02800000 as 41943040
// (640). The format affects the log alone; dsp_field_get returns the whole word, and the reader
// has to shift it by 16 itself. The two table addresses carry no address flag.
inline constexpr dsp_field fields[] = {
    fld32("warp_control", 4), fld32("warp_horizontal_table_address", 8), fld32("warp_vertical_table_address", 12),
    fld32("actual_left_top_x", 16, DSP_F_Q16INT), fld32("actual_left_top_y", 20, DSP_F_Q16INT),
    fld32("actual_right_bot_x", 24, DSP_F_Q16INT), fld32("actual_right_bot_y", 28, DSP_F_Q16INT),
    fld32("zoom_x", 32, DSP_F_Q16F), fld32("zoom_y", 36, DSP_F_Q16F), fld32("x_center_offset", 40, DSP_F_DEC),
    fld32("y_center_offset", 44, DSP_F_DEC), fld8("grid_array_width", 48, DSP_F_DEC), fld8("grid_array_height", 49, DSP_F_DEC),
    fld8("horz_grid_spacing_exponent", 50, DSP_F_DEC), fld8("vert_grid_spacing_exponent", 51, DSP_F_DEC),
    fld8("vert_warp_enable", 52, DSP_F_DEC), fld8("vert_warp_grid_array_width", 53, DSP_F_DEC),
    fld8("vert_warp_grid_array_height", 54, DSP_F_DEC), fld8("vert_warp_horz_grid_spacing_exponent", 55, DSP_F_DEC),
    fld8("vert_warp_vert_grid_spacing_exponent", 56, DSP_F_DEC), fld8("binning", 57, DSP_F_DEC),
    fld8("binning_2", 58, DSP_F_DEC), fld8("group_index", 59, DSP_F_DEC), fld32("hor_skew_phase_inc", 60, DSP_F_DEC),
    dec16("dummy_window_x_left", 64), dec16("dummy_window_y_top", 66), dec16("dummy_window_width", 68),
    dec16("dummy_window_height", 70), dec16("cfa_output_width", 72), dec16("cfa_output_height", 74), fld8("dwnsmp_x", 76, DSP_F_DEC),
    fld8("dwnsmp_y", 77, DSP_F_DEC), dec16("reserve_vert_dummy_range", 78),
};
}  // namespace set_warp_control

// The other still and JPEG commands: processing from memory, the JPEG FIFO update and stop, the
// fades, MJPEG with H.264, the OSD insert and blend, YUV 4:2:2 capture, capture while recording,
// the advanced capture, the collage and the still processing steps.
namespace jpeg_encode_rescale_from_memory {
// The counterpart of STILL_CAPTURE for a picture that is already in memory. Many names are shared,
// but the offsets are not.
inline constexpr uint32_t code = 0x4002;
// The input height at 28 comes before the width at 30, the other way round from the sizes that
// follow. The first input's two addresses are plain words, while those of the second input and the
// buffer bases are marked. In the word at 68 the flags have other bit numbers than in
// STILL_CAPTURE: lcd_3d is bit 4 here and bit 5 there.
inline constexpr dsp_field fields[] = {
    fld8("output_select", 4), fld8("input_format", 5), fld8("bayer_pattern", 6), fld8("resolution", 7),
    fld32("input_address", 8), fld32("input_chroma_address", 12), addr32("second_input_address", 16),
    addr32("second_input_chroma_address", 20), fld16("input_pitch", 24), fld16("input_chroma_pitch", 26),
    fld16("input_h", 28), fld16("input_w", 30), fld16("main_w", 32), fld16("main_h", 34), fld16("preview_w_A", 36),
    fld16("preview_h_A", 38), fld16("preview_w_B", 40), fld16("preview_h_B", 42), fld16("screennail_w", 44),
    fld16("screennail_h", 46), fld16("screennail_active_w", 48), fld16("screennail_active_h", 50),
    fld16("thumbnail_w", 52), fld16("thumbnail_h", 54), fld16("thumbnail_active_w", 56),
    fld16("thumbnail_active_h", 58), fld16("cap_cntl", 60), fld8("still_process_mode", 62), fld8("yuv_proc_mode", 63),
    fld32("still_process_data_dram_addr", 64), bits32("disable_quickview_HDMI", 68, 0, 0),
    bits32("disable_quickview_LCD", 68, 1, 1), bits32("no_vin_reset_exiting", 68, 2, 2),
    bits32("hdr_processing", 68, 3, 3), bits32("lcd_3d", 68, 4, 4), bits32("jpeg_3d", 68, 5, 7),
    bits32("dual_lcd", 68, 8, 8), bits32("fast_quickview_en", 68, 9, 9), bits32("mfhiso_save_normal", 68, 10, 10),
    bits32("preview_A_rotate", 68, 11, 11), bits32("preview_B_rotate", 68, 12, 12),
    fld32("number_frames_to_capture", 72), fld8("jpg_enc_cntrl", 76), fld8("num_raw_buffers", 77),
    fld8("num_yuv_buffers", 78), fld8("num_scr_thm_buffers", 79), addr32("main_yuv_buf_base", 80),
    addr32("screen_yuv_buf_base", 84), addr32("thumb_yuv_buf_base", 88), fld16("invalid_rows_top", 92),
    fld16("invalid_cols_left", 94), fld16("vin_valid_w", 96), fld16("vin_valid_h", 98),
};
}  // namespace jpeg_encode_rescale_from_memory

namespace jpeg_bits_fifo_update {
inline constexpr uint32_t code = 0x4003;
// One plain word, without the address flag.
inline constexpr dsp_field fields[] = {fld32("bits_fifo_end", 4)};
}  // namespace jpeg_bits_fifo_update

namespace jpeg_raw_yuv_stop {
// Command word only, so there is nothing to look up and no table.
inline constexpr uint32_t code = 0x4005;
}  // namespace jpeg_raw_yuv_stop

namespace vid_fade_in_out {
inline constexpr uint32_t code = 0x4007;
inline constexpr dsp_field fields[] = {fld8("cmd", 4)};
}  // namespace vid_fade_in_out

namespace mjpeg_encode_with_h264 {
inline constexpr uint32_t code = 0x4008;
inline constexpr dsp_field fields[] = {fld32("enable", 4)};
}  // namespace mjpeg_encode_with_h264

namespace osd_insert {
inline constexpr uint32_t code = 0x4009;
// The MJPEG block from 24 to 38 repeats the H.264 block from 8 to 22, 16 bytes further on. One
// enable word covers both, and there is a vertical position but no horizontal one.
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld32("y_osd_addr_h264", 8), fld32("uv_osd_addr_h264", 12), fld16("osd_width_h264", 16),
    fld16("osd_pitch_h264", 18), fld16("osd_height_h264", 20), fld16("osd_vertical_position_h264", 22),
    fld32("y_osd_addr_mjpeg", 24), fld32("uv_osd_addr_mjpeg", 28), fld16("osd_width_mjpeg", 32),
    fld16("osd_pitch_mjpeg", 34), fld16("osd_height_mjpeg", 36), fld16("osd_vertical_position_mjpeg", 38),
};
}  // namespace osd_insert

namespace yuv422_capture {
inline constexpr uint32_t code = 0x4010;
inline constexpr dsp_field fields[] = {fld32("num2Capture", 4)};
}  // namespace yuv422_capture

namespace still_capture_in_rec {
inline constexpr uint32_t code = 0x4012;
// Flags are spread over two bytes at 18 and 19 and the bits 0 to 6 of the word at 28. The
// configuration's length at 22 comes before its pointer at 24, and the pointer is not marked as an
// address. Only the low half of the word at 36 is named.
inline constexpr dsp_field fields[] = {
    fld16("main_jpg_w", 4), fld16("main_jpg_h", 6), fld16("encode_w", 8), fld16("encode_h", 10),
    fld16("encode_x", 12), fld16("encode_y", 14), fld16("blank_period_duration", 16), fld8("is_use_compaction", 18),
    fld8("is_thumbnail_ena", 19), fld16("thumbnail_active_h", 20), fld16("piv_cfg_len", 22), fld32("piv_cfg_ptr", 24),
    bits32("is_screennail_ena", 28, 0, 0), bits32("is_warp_ena", 28, 1, 1), bits32("is_raw_from_vin", 28, 2, 2),
    bits32("is_piv_dzoom", 28, 3, 3), bits32("is_ca_warp_ena", 28, 4, 4), bits32("en_video_thumbnail", 28, 5, 5),
    bits32("is_piv_skip_stitch", 28, 6, 6), fld16("screen_jpg_w", 32), fld16("screen_jpg_h", 34),
    bits32("thumbnail_tile_size", 36, 0, 15), fld16("thumbnail_w", 40), fld16("thumbnail_h", 42),
};
}  // namespace still_capture_in_rec

namespace osd_blend {
inline constexpr uint32_t code = 0x4013;
// The second and third blend areas are equal blocks of 24 bytes, from 36 and from 60: switch,
// width, pitch, height, position and three addresses. The first area is laid out differently, with
// a separate chroma alpha address, so it cannot be handled by the same loop. The pitch at 26 lies
// between width and height and is described apart, as osd_pitch.
inline constexpr dsp_field fields[] = {
    fld8("chan_id", 4), fld8("stream_id", 5), fld8("enable", 6), fld8("still_osd", 7), fld32("osd_addr_y", 8),
    fld32("osd_addr_uv", 12), fld32("alpha_addr_y", 16), fld32("alpha_addr_uv", 20), fld16("osd_width", 24),
    fld16("osd_height", 28), fld16("osd_start_x", 30), fld16("osd_start_y", 32), fld8("blend_area2_enable", 36),
    fld16("blend_area2_width", 38), fld16("blend_area2_pitch", 40), fld16("blend_area2_height", 42),
    fld16("blend_area2_start_x", 44), fld16("blend_area2_start_y", 46), fld32("blend_area2_y_addr", 48),
    fld32("blend_area2_uv_addr", 52), fld32("blend_area2_alpha_addr", 56), fld8("blend_area3_enable", 60),
    fld16("blend_area3_width", 62), fld16("blend_area3_pitch", 64), fld16("blend_area3_height", 66),
    fld16("blend_area3_start_x", 68), fld16("blend_area3_start_y", 70), fld32("blend_area3_y_addr", 72),
    fld32("blend_area3_uv_addr", 76), fld32("blend_area3_alpha_addr", 80),
};
// The first area's pitch, which the command log does not print.
inline constexpr dsp_field osd_pitch = fld16("osd_pitch", 26);
}  // namespace osd_blend

namespace still_capture_adv {
inline constexpr uint32_t code = 0x4015;
// Bits 0 to 22 of the word at 4 are all in use; vsync_skip is the only count among them, with
// eight bits from 7 to 14. The YUV buffer at 20 is listed, and so printed, before the raw buffer
// at 8. The batch command has a length at 36 and a marked address at 40.
inline constexpr dsp_field fields[] = {
    bits32("adv_yuv2jpeg", 4, 0, 0), bits32("adv_raw2yuv", 4, 1, 1), bits32("adv_raw_cap", 4, 2, 2),
    bits32("terminate_raw_cap", 4, 3, 3), bits32("discard_raw", 4, 4, 4), bits32("discard_yuv", 4, 5, 5),
    bits32("rawcap_preview", 4, 6, 6), bits32("vsync_skip", 4, 7, 14), bits32("adv_hdr_out", 4, 15, 15),
    bits32("adv_hdr_yuv", 4, 16, 16), bits32("the_last_hdr_iteration", 4, 17, 17), bits32("iso_cfg_chg", 4, 18, 18),
    bits32("post_cap_vskip", 4, 19, 19), bits32("insert_EOS", 4, 20, 20), bits32("adv_raw2yuv_qv", 4, 21, 21),
    bits32("iso_cfg_chg_qv", 4, 22, 22), addr32("y_buf_addr", 20), addr32("uv_buf_addr", 24),
    fld16("yuv_buf_width", 28), fld16("yuv_buf_height", 30), fld16("yuv_buf_pitch", 32), addr32("raw_buf_addr", 8),
    fld16("raw_buf_width", 12), fld16("raw_buf_height", 14), fld16("raw_buf_pitch", 16),
    fld32("batch_idsp_cmd_len", 36), addr32("batch_idsp_cmd_addr", 40), fld32("hdr_cfa_horz_phase_shift", 44),
    fld32("hdr_cfa_vert_phase_shift", 48),
};
}  // namespace still_capture_adv

namespace still_collage_setup {
inline constexpr uint32_t code = 0x4016;
// The borders are given for four sides each, once for a tile and once for the mat, and each has a
// colour of three bytes. The picture order behind the fields takes the bytes 36 to 51: the tile in
// row 2, column 1, counted from 0, is at 36 + 2 x 4 + 1 = 45.
inline constexpr dsp_field fields[] = {
    fld8("num_tiles_horz", 4), fld8("num_tiles_vert", 5), fld8("incr_quickview", 6), fld8("do_preview_only", 7),
    fld16("proto_main_w", 8), fld16("proto_main_h", 10), fld16("tile_border_left", 12),
    fld16("tile_border_right", 14), fld16("tile_border_top", 16), fld16("tile_border_bottom", 18),
    fld16("mat_border_left", 20), fld16("mat_border_right", 22), fld16("mat_border_top", 24),
    fld16("mat_border_bottom", 26), fld8("mat_border_y", 28), fld8("mat_border_u", 29), fld8("mat_border_v", 30),
    fld8("tile_border_y", 32), fld8("tile_border_u", 33), fld8("tile_border_v", 34),
};
// The 4 x 4 picture order, a byte each row by row, printed after the fields.
inline constexpr unsigned pic_order = 36;
}  // namespace still_collage_setup

namespace still_raw2yuv {
inline constexpr uint32_t code = 0x4017;
// Sizes are in the order width, pitch, height here, not width, height, pitch as in several other
// commands. The destination's luma and chroma have two addresses but share one size. The address
// of the batch commands is a plain word.
inline constexpr dsp_field fields[] = {
    addr32("src_addr", 4), addr32("dst_l_addr", 8), addr32("dst_c_addr", 12), fld16("src_width", 16),
    fld16("src_pitch", 18), fld16("src_height", 20), fld16("dst_width", 22), fld16("dst_pitch", 24),
    fld16("dst_height", 26), addr32("me1_addr", 28), fld16("me1_width", 32), fld16("me1_pitch", 34),
    fld16("me1_height", 36), fld32("idsp_de_batch_cmd_addr", 40), fld16("idsp_de_batch_cmd_size", 44),
};
}  // namespace still_raw2yuv

namespace still_raw2raw {
inline constexpr uint32_t code = 0x4019;
// Eight single-bit switches fill the low byte of the word at 4. The destination's pitch is at 22,
// but its width and height come last, at 46 and 48, so the two halves of the description are
// apart.
inline constexpr dsp_field fields[] = {
    bits32("src_compr", 4, 0, 0), bits32("dst_compr", 4, 1, 1), bits32("AAA_enb", 4, 2, 2),
    bits32("HDR_enb", 4, 3, 3), bits32("input_12bit_pack", 4, 4, 4), bits32("output_12bit_pack", 4, 5, 5),
    bits32("explict_fpn_enb", 4, 6, 6), bits32("explicit_vignette_enb", 4, 7, 7), addr32("src_addr", 8),
    addr32("dst_addr", 12), fld16("src_width", 16), fld16("src_pitch", 18), fld16("src_height", 20),
    fld16("dst_pitch", 22), fld32("idsp_de_batch_cmd_addr", 24), fld16("idsp_de_batch_cmd_size", 28),
    fld32("ca_warp_addr", 32), fld32("cfa_horz_phase_shift", 36), fld32("cfa_vert_phase_shift", 40),
    fld16("invalid_cols_left", 44), fld16("dst_width", 46), fld16("dst_height", 48),
};
}  // namespace still_raw2raw

namespace still_yuv2yuv {
inline constexpr uint32_t code = 0x401a;
// Luma and chroma are described in full on both sides, so the ratio between them follows from the
// sizes given and not from a format field. The source takes 20 to 30 and the destination 32 to 42
// in the same order.
inline constexpr dsp_field fields[] = {
    addr32("src_l_addr", 4), addr32("src_c_addr", 8), addr32("dst_l_addr", 12), addr32("dst_c_addr", 16),
    fld16("src_l_width", 20), fld16("src_l_pitch", 22), fld16("src_l_height", 24), fld16("src_c_width", 26),
    fld16("src_c_pitch", 28), fld16("src_c_height", 30), fld16("dst_l_width", 32), fld16("dst_l_pitch", 34),
    fld16("dst_l_height", 36), fld16("dst_c_width", 38), fld16("dst_c_pitch", 40), fld16("dst_c_height", 42),
    fld32("idsp_de_batch_cmd_addr", 44), fld16("idsp_de_batch_cmd_size", 48), fld16("DE_reflection_on_main", 50),
    fld16("inter_width", 52), fld16("inter_height", 54), fld8("if_rotate", 56), fld8("rotation_input_is422", 57),
};
}  // namespace still_yuv2yuv

namespace still_raw_frame_subtraction {
inline constexpr uint32_t code = 0x401b;
// The table begins at offset 8; the word at 4 has no entry and is not printed. Pitch, width and
// height are full words here, where most still commands use 16 bits.
inline constexpr dsp_field fields[] = {
    addr32("src_addr1", 8), addr32("src_addr2", 12), addr32("dst_addr", 16), fld32("pitch", 20), fld32("width", 24),
    fld32("height", 28), fld32("positive_offset", 32),
};
}  // namespace still_raw_frame_subtraction

namespace still_blend {
inline constexpr uint32_t code = 0x401d;
// Two sources, a destination and an alpha picture, each with luma and chroma addresses in pairs
// from 4 to 32. Both sources and the destination share one image size, but each has its own
// pitches, and the alpha has a size of its own.
inline constexpr dsp_field fields[] = {
    addr32("src1_l_addr", 4), addr32("src1_c_addr", 8), addr32("src2_l_addr", 12), addr32("src2_c_addr", 16),
    addr32("dst_l_addr", 20), addr32("dst_c_addr", 24), addr32("alpha_l_addr", 28), addr32("alpha_c_addr", 32),
    fld16("img_l_width", 36), fld16("img_c_width", 38), fld16("img_l_height", 40), fld16("img_c_height", 42),
    fld16("src1_l_pitch", 44), fld16("src1_c_pitch", 46), fld16("src2_l_pitch", 48), fld16("src2_c_pitch", 50),
    fld16("dst_l_pitch", 52), fld16("dst_c_pitch", 54), fld16("alpha_l_pitch", 56), fld16("alpha_c_pitch", 58),
    fld16("alpha_l_width", 60), fld16("alpha_l_height", 62), fld16("alpha_c_width", 64), fld16("alpha_c_height", 66),
};
}  // namespace still_blend

namespace still_set_mem {
inline constexpr uint32_t code = 0x401e;
// Three groups of 12 bytes, raw from 4, YUV from 16 and ME1 from 28. Each is count, pitch, width,
// height and base, so a field of the next group lies 12 further on. The bases are marked as
// addresses.
inline constexpr dsp_field fields[] = {
    fld16("num_raw_buffer", 4), fld16("raw_buf_pitch", 6), fld16("raw_buf_width", 8), fld16("raw_buf_height", 10),
    addr32("raw_buf_base", 12), fld16("num_yuv_buffer", 16), fld16("yuv_buf_pitch", 18), fld16("yuv_buf_width", 20),
    fld16("yuv_buf_height", 22), addr32("yuv_buf_base", 24), fld16("num_me1_buffer", 28), fld16("me1_buf_pitch", 30),
    fld16("me1_buf_width", 32), fld16("me1_buf_height", 34), addr32("me1_buf_base", 36),
};
}  // namespace still_set_mem

namespace still_mctf_me {
inline constexpr uint32_t code = 0x401f;
// The word at 4 packs the histogram shifts in four bits each, lambda in two and the two motion
// limits in eight bits each, so a limit is at most 255. The target and the reference each have a
// picture and an ME1 address. The histogram lengths at 52 and 54 follow their bases.
inline constexpr dsp_field fields[] = {
    bits32("mv_hist_shift_x", 4, 0, 3), bits32("mv_hist_shift_y", 4, 4, 7), bits32("lambda", 4, 8, 9),
    bits32("mvmax_x", 4, 10, 17), bits32("mvmax_y", 4, 18, 25), fld32("initial_mv", 8), addr32("targ_base", 12),
    addr32("targ_me1_base", 16), fld16("pic_width", 20), fld16("pic_pitch", 22), fld16("pic_height", 24),
    fld16("pic_me1_pitch", 26), addr32("ref_base", 28), addr32("ref_me1_base", 32), fld16("active_mb_row_start", 36),
    fld16("active_num_rows", 38), fld16("active_mb_col_start", 40), fld16("active_num_cols", 42),
    addr32("mv_hist_x_base", 44), addr32("mv_hist_y_base", 48), fld16("mv_hist_x_len", 52),
    fld16("mv_hist_y_len", 54),
};
}  // namespace still_mctf_me

namespace still_combine {
inline constexpr uint32_t code = 0x4020;
// The two sources share one size, but only the second has a zoom and offsets. Bit 0 of the word at
// 28 alone says how the chroma is stored.
inline constexpr dsp_field fields[] = {
    addr32("src1_l_addr", 4), addr32("src1_c_addr", 8), addr32("src2_l_addr", 12), addr32("src2_c_addr", 16),
    addr32("dst_l_addr", 20), addr32("dst_c_addr", 24), bits32("chroma_is_420", 28, 0, 0), fld16("src_width", 32),
    fld16("src_pitch", 34), fld16("src_height", 36), fld16("dst_width", 38), fld16("dst_pitch", 40),
    fld16("dst_height", 42), fld32("src2_zoom_factor_x", 44), fld32("src2_zoom_factor_y", 48),
    fld32("src2_top_offset", 52), fld32("src2_left_offset", 56), addr32("mctf_cfg_addr", 60),
};
}  // namespace still_combine

namespace still_vwarp {
inline constexpr uint32_t code = 0x4021;
// One width at 20 serves all four planes; the pitches and heights are given for each. The last
// 16-bit field ends at 37 and the batch address begins at 40, so bytes 38 and 39 have no entry.
// That address is not marked.
inline constexpr dsp_field fields[] = {
    addr32("src_l_addr", 4), addr32("src_c_addr", 8), addr32("dst_l_addr", 12), addr32("dst_c_addr", 16),
    fld16("width", 20), fld16("src_l_pitch", 22), fld16("src_l_height", 24), fld16("src_c_pitch", 26),
    fld16("src_c_height", 28), fld16("dst_l_pitch", 30), fld16("dst_l_height", 32), fld16("dst_c_pitch", 34),
    fld16("dst_c_height", 36), fld32("idsp_batch_cmd_addr", 40), fld16("idsp_batch_cmd_size", 44),
};
}  // namespace still_vwarp

namespace still_aaa_multi_roi {
// One code with two tables. They agree from 4 up to number_of_tiles at 16 and differ from 20 on,
// so those common fields can be read through either of them.
inline constexpr uint32_t code = 0x4022;
// The regions are in a list in memory, and the command carries its address at 24. That word has no
// address flag.
inline constexpr dsp_field fields_list[] = {
    addr32("raw_base", 4), fld16("raw_pitch", 8), fld16("raw_width", 10), fld16("raw_height", 12),
    {"src_compr", 14, 2, 0, 0, DSP_F_HEX}, {"mode", 14, 2, 1, 1, DSP_F_HEX},
    {"aaa_auto_shift", 14, 2, 2, 2, DSP_F_HEX}, fld16("number_of_tiles", 16),
    {"fixed_tile_size", 20, 2, 0, 0, DSP_F_HEX}, {"overlaping_tiles", 20, 2, 1, 1, DSP_F_HEX},
    fld32("aaa_roi_list_addr", 24),
};
// The regions are in the command itself: twenty row starts from 40 to 78 and twenty column starts
// from 88 to 126, one pair an index, with tile i at 40 + 2 x i and 88 + 2 x i. The bytes 80 to 87
// between them have no entry. The last one ends at byte 127, so number_of_tiles must not exceed 20
// in this form.
inline constexpr dsp_field fields_tiles[] = {
    addr32("raw_base", 4), fld16("raw_pitch", 8), fld16("raw_width", 10), fld16("raw_height", 12),
    {"src_compr", 14, 2, 0, 0, DSP_F_HEX}, {"mode", 14, 2, 1, 1, DSP_F_HEX},
    {"aaa_auto_shift", 14, 2, 2, 2, DSP_F_HEX}, fld16("number_of_tiles", 16), fld16("roi_width", 20),
    fld16("roi_height", 22), fld16("awb_rgb_shift", 24), fld16("awb_y_shift", 26), fld16("awb_min_max_shift", 28),
    fld16("ae_y_shift", 30), fld16("ae_linear_shift", 32), fld16("ae_min_max_shift", 34), fld16("af_y_shift", 36),
    fld16("af_cfa_y_shift", 38), fld16("roi_row_start_tile[0]", 40), fld16("roi_row_start_tile[1]", 42),
    fld16("roi_row_start_tile[2]", 44), fld16("roi_row_start_tile[3]", 46), fld16("roi_row_start_tile[4]", 48),
    fld16("roi_row_start_tile[5]", 50), fld16("roi_row_start_tile[6]", 52), fld16("roi_row_start_tile[7]", 54),
    fld16("roi_row_start_tile[8]", 56), fld16("roi_row_start_tile[9]", 58), fld16("roi_row_start_tile[10]", 60),
    fld16("roi_row_start_tile[11]", 62), fld16("roi_row_start_tile[12]", 64), fld16("roi_row_start_tile[13]", 66),
    fld16("roi_row_start_tile[14]", 68), fld16("roi_row_start_tile[15]", 70), fld16("roi_row_start_tile[16]", 72),
    fld16("roi_row_start_tile[17]", 74), fld16("roi_row_start_tile[18]", 76), fld16("roi_row_start_tile[19]", 78),
    fld16("roi_col_start_tile[0]", 88), fld16("roi_col_start_tile[1]", 90), fld16("roi_col_start_tile[2]", 92),
    fld16("roi_col_start_tile[3]", 94), fld16("roi_col_start_tile[4]", 96), fld16("roi_col_start_tile[5]", 98),
    fld16("roi_col_start_tile[6]", 100), fld16("roi_col_start_tile[7]", 102), fld16("roi_col_start_tile[8]", 104),
    fld16("roi_col_start_tile[9]", 106), fld16("roi_col_start_tile[10]", 108), fld16("roi_col_start_tile[11]", 110),
    fld16("roi_col_start_tile[12]", 112), fld16("roi_col_start_tile[13]", 114), fld16("roi_col_start_tile[14]", 116),
    fld16("roi_col_start_tile[15]", 118), fld16("roi_col_start_tile[16]", 120), fld16("roi_col_start_tile[17]", 122),
    fld16("roi_col_start_tile[18]", 124), fld16("roi_col_start_tile[19]", 126),
};
}  // namespace still_aaa_multi_roi

namespace still_dec_adv_pic_adj {
inline constexpr uint32_t code = 0x5021;
// Named as an enable but eight bits wide, so any value from 0 to 255 is kept.
inline constexpr dsp_field fields[] = {bits32("enable", 4, 0, 7)};
}  // namespace still_dec_adv_pic_adj

// The other system set-up commands: interrupts, the video output restart, the chip, the HD echo,
// the VOUT switch during EIS and the system parameters.
namespace interrupt_setup {
inline constexpr uint32_t code = 0x1001;
// Two bytes, one for the VIN interrupt and one for the VOUT interrupt.
inline constexpr dsp_field fields[] = {fld8("vin_int", 4), fld8("vout_int", 5)};
}  // namespace interrupt_setup

namespace video_output_restart {
inline constexpr uint32_t code = 0x1007;
// The output's number is a single byte here, whereas the 0x70xx commands hold it in 16 bits.
inline constexpr dsp_field fields[] = {fld8("vout_id", 4)};
}  // namespace video_output_restart

namespace chip_selection {
inline constexpr uint32_t code = 0x1009;
inline constexpr dsp_field fields[] = {fld8("chip_type", 4)};
}  // namespace chip_selection

namespace hd_echo_setup {
inline constexpr uint32_t code = 0x100a;
inline constexpr dsp_field fields[] = {fld8("enable", 4)};
}  // namespace hd_echo_setup

namespace eis_switchvout_during_encode {
inline constexpr uint32_t code = 0x100c;
// A reference to the table of HD_ECHO_SETUP and not a copy: a field added there appears in this
// command too. As the type is still a reference to an array, the look-ups and the field template
// accept it like any other table.
inline constexpr const auto &fields = hd_echo_setup::fields;
}  // namespace eis_switchvout_during_encode

namespace system_parameters_setup {
inline constexpr uint32_t code = 0x100e;
// Four of the fields of SYSTEM_SETUP_INFO, packed from offset 4 on and printed in decimal.
inline constexpr dsp_field fields[] = {
    fld32("audio_clk_freq", 4, DSP_F_DEC), fld32("idsp_freq", 8, DSP_F_DEC),
    fld16("sensor_HB_pixel", 12, DSP_F_DEC), fld16("sensor_VB_pixel", 14, DSP_F_DEC),
};
}  // namespace system_parameters_setup

// The fast boot shares its code with SYSTEM_PARAMETERS_SETUP.
namespace system_fast_boot {
// Defined through the other code so that the two cannot drift apart. A search by code cannot tell
// the commands from each other, and a switch that has both as case labels does not compile.
inline constexpr uint32_t code = system_parameters_setup::code;
}  // namespace system_fast_boot

// The sensor input and VIN commands: the input set-up, amplifier linearisation, pixel shuffle,
// fixed-pattern noise, CFA leakage, anti-aliasing, the VIN configuration and the rolling shutter.
namespace sensor_input_setup {
inline constexpr uint32_t code = 0x91002;
// Eight bytes from 8 to 15 give the first line for each field, so a sensor read out in up to eight
// fields can be described. They are bytes, so a first line is at most 255.
inline constexpr dsp_field fields[] = {
    fld8("sensor_id", 4), fld8("field_format", 5), fld8("sensor_resolution", 6), fld8("sensor_pattern", 7),
    fld8("first_line_field_0", 8), fld8("first_line_field_1", 9), fld8("first_line_field_2", 10),
    fld8("first_line_field_3", 11), fld8("first_line_field_4", 12), fld8("first_line_field_5", 13),
    fld8("first_line_field_6", 14), fld8("first_line_field_7", 15), fld32("sensor_readout_mode", 16),
};
}  // namespace sensor_input_setup

namespace amplifier_linearization {
inline constexpr uint32_t code = 0x91003;
// Three table addresses, all plain words without the address flag.
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld32("look_up_table_addr", 8), fld32("exponent_table_addr", 12),
    fld32("black_level_offset_table_addr", 16),
};
}  // namespace amplifier_linearization

namespace pixel_shuffle {
inline constexpr uint32_t code = 0x91004;
// Start index i is at 16 + 2 x i and pitch i at 32 + 2 x i, eight of each. The names are written
// out here, while the 3A tables build theirs with names().
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld32("reorder_mode", 8), fld32("input_width", 12),
    fld16("start_index[0]", 16), fld16("start_index[1]", 18), fld16("start_index[2]", 20), fld16("start_index[3]", 22),
    fld16("start_index[4]", 24), fld16("start_index[5]", 26), fld16("start_index[6]", 28), fld16("start_index[7]", 30),
    fld16("pitch[0]", 32), fld16("pitch[1]", 34), fld16("pitch[2]", 36), fld16("pitch[3]", 38),
    fld16("pitch[4]", 40), fld16("pitch[5]", 42), fld16("pitch[6]", 44), fld16("pitch[7]", 46),
};
}  // namespace pixel_shuffle

namespace fixed_pattern_noise_correction {
inline constexpr uint32_t code = 0x91005;
// The correction has three parts with addresses of their own: the pixels, the rows and the
// columns. num_of_rows is a full word, but num_of_cols has only 16 bits because the pitch shares
// its word.
inline constexpr dsp_field fields[] = {
    fld32("fpn_pixel_mode", 4), fld32("row_gain_enable", 8), fld32("column_gain_enable", 12), fld32("num_of_rows", 16),
    fld16("num_of_cols", 20), fld16("fpn_pitch", 22), addr32("fpn_pixels_addr", 24), fld32("fpn_pixels_buf_size", 28),
    fld32("intercept_shift", 32), addr32("intercepts_and_slopes_addr", 36), addr32("row_gain_addr", 40),
    addr32("column_gain_addr", 44),
};
}  // namespace fixed_pattern_noise_correction

namespace cfa_domain_leakage_filter {
inline constexpr uint32_t code = 0x91006;
// Four signed or unsigned byte values can be stored alike here: the entries are plain hexadecimal,
// so the log gives no sign to the alphas.
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld8("alpha_rr", 8), fld8("alpha_rb_duration", 9), fld8("alpha_br", 10), fld8("alpha_bb", 11),
    fld16("saturation_level", 12),
};
}  // namespace cfa_domain_leakage_filter

namespace anti_aliasing {
inline constexpr uint32_t code = 0x91007;
inline constexpr dsp_field fields[] = {fld32("enable", 4), fld32("threshold", 8), fld32("shift", 12)};
}  // namespace anti_aliasing

namespace set_vin_config {
inline constexpr uint32_t code = 0x91008;
// Two configurations, one for normal and one for skipped frames, each with an address and a 16-bit
// size. The size comes after the address in both, at 12 and 20.
inline constexpr dsp_field fields[] = {
    fld16("vin_width", 4), fld16("vin_height", 6), addr32("vin_config_dram_addr", 8), fld16("config_data_size", 12),
    fld8("sensor_resolution", 14), fld8("sensor_bayer_pattern", 15), addr32("skip_vin_config_dram_addr", 16),
    fld16("skip_vin_config_data_size", 20),
};
// The size in 16-bit units at the very start, the width at 4 and the height at 6. These two have
// references because the input size is what a reader of the command needs without the
// configuration behind the address.
inline constexpr const dsp_field &vin_width = fields[dsp_field_index(fields, "vin_width")];
inline constexpr const dsp_field &vin_height = fields[dsp_field_index(fields, "vin_height")];
}  // namespace set_vin_config

namespace set_vin_rolloing_shutter_config {
inline constexpr uint32_t code = 0x91009;
// The five flags are bits 0 to 4 of a two-byte unit at 8, written in braces; interrupt_delay
// starts right behind it at 10. The horizontal and vertical groups each have a sample, an offset
// and a scale, and the two signed biases come last.
inline constexpr dsp_field fields[] = {
    addr32("rolling_shutter_config_dram_addr", 4), {"vertical_enable", 8, 2, 0, 0, DSP_F_HEX},
    {"horizontal_enable", 8, 2, 1, 1, DSP_F_HEX}, {"arm_interrupt_enable", 8, 2, 2, 2, DSP_F_HEX},
    {"register_config_mask", 8, 2, 3, 3, DSP_F_HEX}, {"use_software_sample", 8, 2, 4, 4, DSP_F_HEX},
    fld16("interrupt_delay", 10), fld16("horizontal_software_gyro_sample", 12), fld16("horizontal_offset", 14),
    fld16("horizontal_scale", 16), fld16("vertical_software_gyro_sample", 18), fld16("vertical_offset", 20),
    fld16("vertical_scale", 22), fld16("horizontal_bias", 24, DSP_F_SDEC), fld16("vertical_bias", 26, DSP_F_SDEC),
};
}  // namespace set_vin_rolloing_shutter_config

// The other 3A statistics set-ups: the pseudo Y, the histogram, the three debug set-ups and the
// early white-balance gains.
namespace aaa_pseudo_y_setup {
inline constexpr uint32_t code = 0x94002;
// Declared as a variable of its own and not inside the table's expression, because the entries of
// fields keep pointers to these strings. It also has to stand before fields.
inline constexpr auto pixel_weight_names = names<4>("pixel_weight");
inline constexpr auto tone_curve_names = names<32>("tone_curve");
// The weights are single bytes at 12 to 15, and the 32 curve points are bytes from 16 to 47. Point
// 5 is therefore at 21, under the name tone_curve[5]. The result is a std::array, so its length
// comes from size() and the look-ups use the overloads for that type.
inline constexpr auto fields = cat_fields(field_array({fld32("mode", 4), fld32("sum_shift", 8)}),
                                          array_fields(pixel_weight_names, 12, 1), array_fields(tone_curve_names, 16, 1));
}  // namespace aaa_pseudo_y_setup

namespace aaa_historgram_setup {
inline constexpr uint32_t code = 0x94003;
// Eight names, ae_file_mask[0] to ae_file_mask[7], in the spelling the log shows.
inline constexpr auto ae_mask_names = names<8>("ae_file_mask");
// Nine entries: the mode and eight masks of 16 bits at 8 to 22. Together the masks have 8 x 16 =
// 128 bits.
inline constexpr auto fields = cat_fields(field_array({fld32("mode", 4)}), array_fields(ae_mask_names, 8, 2));
}  // namespace aaa_historgram_setup

// SETUP1 and SETUP2 share one layout with filter 1 / fv1 and filter 2 / fv2 names.
#define DSP_WIRE_AF_FILTER(N)                                                                                         \
    cat_fields(field_array({fld8("af_horizontal_filter" N "_mode", 4), fld8("af_horizontal_filter" N "_stage1_enb", 5), \
                            fld8("af_horizontal_filter" N "_stage2_enb", 6),                                           \
                            fld8("af_horizontal_filter" N "_stage3_enb", 7)}),                                         \
               array_fields(gain_names, 8, 2), array_fields(shift_names, 22, 2),                                       \
               field_array({fld16("af_horizontal_filter" N "_bias_off", 30), fld16("af_horizontal_filter" N "_thresh", 32), \
                            fld16("af_vertical_filter" N "_thresh", 34), fld16("af_tile_fv" N "_horizontal_shift", 36), \
                            fld16("af_tile_fv" N "_vertical_shift", 38), fld16("af_tile_fv" N "_horizontal_weight", 40), \
                            fld16("af_tile_fv" N "_vertical_weight", 42)}))
namespace aaa_statistics_setup1 {
inline constexpr uint32_t code = 0x94004;
// The macro used for fields refers to gain_names and shift_names without a namespace, so both must
// be declared here under exactly these names, ahead of it. The same two names in
// aaa_statistics_setup2 carry the text of filter 2.
inline constexpr auto gain_names = names<7>("af_horizontal_filter1_gain");
inline constexpr auto shift_names = names<4>("af_horizontal_filter1_shift");
// The pieces follow each other without a gap: four bytes from 4, seven gains of 16 bits from 8 to
// 20, four shifts from 22 to 28, then seven more fields from 30 to 42, 22 entries in all. One gain
// more would run into the shifts at 22.
inline constexpr auto fields = DSP_WIRE_AF_FILTER("1");
}  // namespace aaa_statistics_setup1

namespace aaa_statistics_setup2 {
inline constexpr uint32_t code = 0x94005;
inline constexpr auto gain_names = names<7>("af_horizontal_filter2_gain");
inline constexpr auto shift_names = names<4>("af_horizontal_filter2_shift");
// Offsets and widths equal those of the first set-up; only the digit in the names changes, through
// the string the macro joins into each label.
inline constexpr auto fields = DSP_WIRE_AF_FILTER("2");
}  // namespace aaa_statistics_setup2
#undef DSP_WIRE_AF_FILTER

namespace aaa_statistics_setup3 {
inline constexpr uint32_t code = 0x94006;
// Eight shifts of 16 bits from 4 to 18 without a gap, for the AWB, AE and AF tiles in that order.
inline constexpr dsp_field fields[] = {
    fld16("awb_tile_rgb_shift", 4), fld16("awb_tile_y_shift", 6), fld16("awb_tile_min_max_shift", 8),
    fld16("ae_tile_y_shift", 10), fld16("ae_tile_linear_y_shift", 12), fld16("ae_tile_min_max_shift", 14),
    fld16("af_tile_cfa_y_shift", 16), fld16("af_tile_y_shift", 18),
};
}  // namespace aaa_statistics_setup3

namespace aaa_early_wb_gain {
inline constexpr uint32_t code = 0x94007;
// Two sets of four multipliers, the first from 4 and the second, with wb in its names, from 24.
// Between them are three switch bytes, one each for AE, AF and the histogram; byte 23 has no
// entry.
inline constexpr dsp_field fields[] = {
    fld32("red_multiplier", 4), fld32("green_multiplier_even", 8), fld32("green_multiplier_odd", 12),
    fld32("blue_multiplier", 16), fld8("enable_ae_wb_gain", 20), fld8("enable_af_wb_gain", 21),
    fld8("enable_histogram_wb_gain", 22), fld32("red_wb_multiplier", 24), fld32("green_wb_multiplier_even", 28),
    fld32("green_wb_multiplier_odd", 32), fld32("blue_wb_multiplier", 36),
};
}  // namespace aaa_early_wb_gain

// The image commands of the IDSP batches: black level, gains and colour (0x92xxx), filters and
// sharpening (0x93xxx), noise, raw compression, HDR and warp (0x95xxx), then the IDSP debug,
// configuration and batch commands.
namespace black_level_global_offset {
// How the offsets are applied is described in zq4/dsp_cc.h, which the IDSP layer and the DSP model
// both follow.
inline constexpr uint32_t code = 0x92001;
// The four words at 4 to 16 belong to the raster positions of the Bayer pattern, while the 16-bit
// fields behind them belong to colours. A reader needs the pattern to pair them: with the first
// code of bayer_colour the position eo is green, and with the second the position ee is blue. The
// look-up names keep the spelling depedent.
inline constexpr dsp_field fields[] = {
    fld32("global_offset_ee", 4), fld32("global_offset_eo", 8), fld32("global_offset_oe", 12),
    fld32("global_offset_oo", 16), fld16("black_level_offset_red", 20), fld16("black_level_offset_green", 22),
    fld16("black_level_offset_blue", 24), fld16("gain_depedent_offset_red", 26),
    fld16("gain_depedent_offset_green", 28), fld16("gain_depedent_offset_blue", 30),
};
}  // namespace black_level_global_offset

namespace black_level_correction_config {
inline constexpr uint32_t code = 0x92002;
// The four global offsets appear here again, at 72 to 84, apart from the command that sets them
// alone. Everything is a full word, the switches too. Some names are spelled pxiel and colume, and
// look-ups must follow them.
inline constexpr dsp_field fields[] = {
    fld32("column_enable", 4), fld32("row_enable", 8), fld32("black_level_mode", 12),
    fld32("bad_pixel_mode_column", 16), fld32("bad_pixel_mode_row", 20), fld32("cold_pixel_thresh", 24),
    fld32("hot_pxiel_thresh", 28), fld32("center_offset", 32), fld32("column_replace", 36),
    fld32("column_invalid_replace", 40), fld32("column_invalid_thresh", 44), fld32("row_invalid_thresh", 48),
    fld32("colume_average_k_frames", 52), fld32("row_average_k_frames", 56), fld32("column_black_gain", 60),
    fld32("row_black_gain", 64), fld32("column_bad_pixel_subtract", 68), fld32("global_offset_ee", 72),
    fld32("global_offset_eo", 76), fld32("global_offset_oe", 80), fld32("global_offset_oo", 84),
};
}  // namespace black_level_correction_config

namespace black_level_state_tables {
inline constexpr uint32_t code = 0x92003;
// The column and the row state each have a count and two marked addresses, the columns from 4 and
// the rows from 16.
inline constexpr dsp_field fields[] = {
    fld32("num_columns", 4), addr32("column_frame_acc_addr", 8), addr32("column_average_acc_addr", 12),
    fld32("num_rows", 16), addr32("row_fixed_offset_addr", 20), addr32("row_average_acc_addr", 24),
};
}  // namespace black_level_state_tables

namespace black_level_detection_window {
inline constexpr uint32_t code = 0x92004;
// Four bytes say which borders exist, and each border then has a start and an end word. The order
// is top, bottom, left, right in both parts, so border i has its flag at 4 + i and its start at 8
// + 8 x i.
inline constexpr dsp_field fields[] = {
    fld8("top_black_present", 4), fld8("bottom_black_present", 5), fld8("left_black_present", 6),
    fld8("right_black_present", 7), fld32("top_black_start", 8), fld32("top_black_end", 12),
    fld32("bottom_black_start", 16), fld32("bottom_black_end", 20), fld32("left_black_start", 24),
    fld32("left_black_end", 28), fld32("right_black_start", 32), fld32("right_black_end", 36),
};
}  // namespace black_level_detection_window

namespace digital_gain_saturation_level {
inline constexpr uint32_t code = 0x92006;
// The same shape as RGB_GAIN_ADJUSTMENT: red, green even, green odd, blue, then the group index at
// 20.
inline constexpr dsp_field fields[] = {
    fld32("level_red", 4), fld32("level_green_even", 8), fld32("level_green_odd", 12), fld32("level_blue", 16),
    fld32("group_index", 20),
};
}  // namespace digital_gain_saturation_level

namespace vignette_compensation {
inline constexpr uint32_t code = 0x92007;
// The address of the first gain table has no colour in its name; green even, green odd and blue
// follow it in the order the other image commands use after red. All four are marked as addresses.
inline constexpr dsp_field fields[] = {
    fld8("enable", 4), fld8("gain_shift", 5), fld16("group_index", 6), addr32("tile_gain_addr", 8),
    addr32("tile_gain_addr_green_even", 12), addr32("tile_gain_addr_green_odd", 16), addr32("tile_gain_addr_blue", 20),
};
}  // namespace vignette_compensation

namespace local_exposure {
inline constexpr uint32_t code = 0x92008;
// The luma is a weighted sum of the three colours, shifted right by luma_weight_sum_shift. With
// the weights 1, 2 and 1 the sum is 4, and a shift of 2 brings it back to the range of the input.
inline constexpr dsp_field fields[] = {
    fld8("group_index", 4), fld8("enable", 5), fld16("radius", 6), fld8("luma_weight_red", 8),
    fld8("luma_weight_green", 9), fld8("luma_weight_blue", 10), fld8("luma_weight_sum_shift", 11),
    addr32("gain_curve_table_addr", 12), fld16("luma_offset", 16),
};
}  // namespace local_exposure

// The table addresses of COLOR_CORRECTION depend on the theme: set by the builder, not masked.
namespace color_correction {
inline constexpr uint32_t code = 0x92009;
// The three tables behind the addresses have the sizes given in zq4/dsp_cc.h: 2304, 16384 and 1024
// bytes. The multi_ gains count 65536 as 1.0, so 1.5 is 98304. A look-up has to use the name
// yuv422_foramt as it is spelled.
inline constexpr dsp_field fields[] = {
    fld32("group_index", 4), fld8("enable", 8), fld8("no_interpolation", 9), fld8("yuv422_foramt", 10),
    fld8("uv_center", 11), fld32("multi_red", 12), fld32("multi_green", 16), fld32("multi_blue", 20),
    fld32("in_lookup_table_addr", 24), fld32("matrix_addr", 28), fld32("output_lookup_bypass", 32),
    fld32("out_lookup_table_addr", 36),
};
}  // namespace color_correction

namespace chroma_scale {
inline constexpr uint32_t code = 0x9200b;
// The six weights are signed 16-bit values, three for U and then three for V. The gain curve's
// address is marked and is named gain_curver_addr.
inline constexpr dsp_field fields[] = {
    fld16("group_index", 4), fld16("enable", 6), fld32("make_legal", 8), sdec16("u_weight_0", 12), sdec16("u_weight_1", 14),
    sdec16("u_weight_2", 16), sdec16("v_weight_0", 18), sdec16("v_weight_1", 20), sdec16("v_weight_2", 22),
    addr32("gain_curver_addr", 24),
};
}  // namespace chroma_scale

namespace bad_pixel_correct_setup {
inline constexpr uint32_t code = 0x93001;
// Hot and dark pixels are treated apart, each with a marked threshold table and two shifts.
inline constexpr dsp_field fields[] = {
    fld8("dynamic_bad_pixel_detection_mode", 4), fld8("dynamic_bad_pixel_correction_method", 5),
    fld16("correction_mode", 6), addr32("hot_pixel_thresh_addr", 8), addr32("dark_pixel_thresh_addr", 12),
    fld16("hot_shift0_4", 16), fld16("hot_shift5", 18), fld16("dark_shift0_4", 20), fld16("dark_shift5", 22),
};
}  // namespace bad_pixel_correct_setup

namespace cfa_noise_filter {
inline constexpr uint32_t code = 0x93002;
// Bytes 4 to 6 are packed: two-bit fields for the switch, the mode and the ring shifts (0 to 3),
// four-bit fields for the centre shifts (0 to 15). From byte 7 on, each setting has a red, a green
// and a blue value in that order, and the thresholds take 16 bits.
inline constexpr dsp_field fields[] = {
    bits8("enable", 4, 0, 1), bits8("mode", 4, 2, 3), bits8("shift_coarse_ring1", 4, 4, 5),
    bits8("shift_coarse_ring2", 4, 6, 7), bits8("shift_fine_ring1", 5, 0, 1), bits8("shift_fine_ring2", 5, 2, 3),
    bits8("shift_center_red", 5, 4, 7), bits8("shift_center_green", 6, 0, 3), bits8("shift_center_blue", 6, 4, 7),
    fld8("target_coarse_red", 7), fld8("target_coarse_green", 8), fld8("target_coarse_blue", 9),
    fld8("target_fine_red", 10), fld8("target_fine_green", 11), fld8("target_fine_blue", 12),
    fld8("cutoff_red", 13), fld8("cutoff_green", 14), fld8("cutoff_blue", 15),
    fld16("thresh_coarse_red", 16), fld16("thresh_coarse_green", 18), fld16("thresh_coarse_blue", 20),
    fld16("thresh_fine_red", 22), fld16("thresh_fine_green", 24), fld16("thresh_fine_blue", 26),
};
}  // namespace cfa_noise_filter

namespace demoasic_filter {
inline constexpr uint32_t code = 0x93003;
// Bytes 8 and 9 have no entry; the thresholds of 16 bits begin at 10. The multiplying threshold is
// a byte at 18, while the adding one before it has 16 bits.
inline constexpr dsp_field fields[] = {
    fld8("group_index", 4), fld8("enable", 5), fld8("clamp_directional_candidates", 6), fld8("activity_thresh", 7),
    fld16("grad_clip_thresh", 10), fld16("grad_noise_thresh", 12), fld16("grad_noise_difference_thresh", 14),
    fld16("zipper_noise_difference_add_thresh", 16), fld8("zipper_noise_difference_mult_thresh", 18),
    fld8("max_const_hue_factor", 19),
};
}  // namespace demoasic_filter

namespace chroma_noise_filter {
inline constexpr uint32_t code = 0x93004;
// U and V have separate thresholds, centre shifts and targets, but share the two ring shifts.
inline constexpr dsp_field fields[] = {
    fld8("enable", 4), fld8("radius", 5), fld16("mode", 6), fld16("thresh_u", 8), fld16("thresh_v", 10),
    fld16("shift_center_u", 12), fld16("shift_center_v", 14), fld16("shift_ring1", 16), fld16("shift_ring2", 18),
    fld16("target_u", 20), fld16("target_v", 22),
};
}  // namespace chroma_noise_filter

// k0123_table_addr goes out as the caller gave it.
namespace chroma_median_filter {
inline constexpr uint32_t code = 0x93006;
// Saturation and activity each have a pair of thresholds for U and for V, eight fields from 12 to
// 26, t0 before t1.
inline constexpr dsp_field fields[] = {
    fld16("group_index", 4), fld16("enable", 6), fld32("k0123_table_addr", 8), fld16("u_sat_t0", 12),
    fld16("u_sat_t1", 14), fld16("v_sat_t0", 16), fld16("v_sat_t1", 18), fld16("u_act_t0", 20), fld16("u_act_t1", 22),
    fld16("v_act_t0", 24), fld16("v_act_t1", 26),
};
}  // namespace chroma_median_filter

namespace luma_sharpening {
inline constexpr uint32_t code = 0x93007;
// Byte 4 is used in full by six fields. In byte 5 the bits 1 to 3 have no name, since
// output_signed starts at 4. Byte 20 holds the two weights in four bits each, so a weight is at
// most 15. The limits for a change downwards and upwards exist twice, for the normal case and for
// the centre.
inline constexpr dsp_field fields[] = {
    bits8("group_index", 4, 0, 0), bits8("enable", 4, 1, 1), bits8("abs", 4, 2, 2), bits8("yuv", 4, 3, 4),
    bits8("coring_control", 4, 5, 6), bits8("add_in_low_pass", 4, 7, 7), bits8("second_input_signed", 5, 0, 0),
    bits8("output_signed", 5, 4, 4), bits8("output_shift", 5, 5, 7), fld8("clip_low", 6), fld8("clip_high", 7),
    fld8("max_change_down", 8), fld8("max_change_up", 9), fld8("max_change_down_center", 10),
    fld8("max_change_up_center", 11), fld8("grad_thresh_0", 12), fld8("grad_thresh_1", 13), fld8("smooth_shift", 14),
    fld8("edge_shift", 15), addr32("alpha_table_addr", 16), bits8("wide_weight", 20, 0, 3),
    bits8("narrow_weight", 20, 4, 7), fld8("edge_threshold_multiplier", 21), fld16("edge_thresh", 22),
};
}  // namespace luma_sharpening

namespace luma_sharpening_fir_config {
inline constexpr uint32_t code = 0x93009;
// The switches and the add-in controls are in halves of bytes 6 and 7. The two filters have
// separate clip limits and separate marked coefficient tables, and a third address leads to the
// coring table.
inline constexpr dsp_field fields[] = {
    fld8("group_index", 4), fld8("enable_FIR1", 5), bits8("enable_FIR2", 6, 0, 3), bits8("add_in_non_alpha1", 6, 4, 7),
    bits8("add_in_alpha1", 7, 0, 3), bits8("add_in_alpha2", 7, 4, 7), fld16("fir1_clip_low", 8),
    fld16("fir1_clip_high", 10), fld16("fir2_clip_low", 12), fld16("fir2_clip_high", 14),
    addr32("coeff_FIR1_addr", 16), addr32("coeff_FIR2_addr", 20), addr32("coring_table_addr", 24),
};
}  // namespace luma_sharpening_fir_config

namespace luma_sharpening_lnl {
inline constexpr uint32_t code = 0x9300a;
// The inputs are described by weight, shift, clip and offset, each as a red, green, blue triple.
// The two outputs, normal and low-noise, each have three weights a, b and c. Clip and offset take
// 16 bits, the rest are bytes.
inline constexpr dsp_field fields[] = {
    fld8("group_index", 4), bits8("enable", 5, 0, 0), bits8("output_normal_luma_size_select", 5, 1, 1),
    bits8("output_low_noise_luma_size_select", 5, 2, 2), fld8("input_weight_red", 6), fld8("input_weight_green", 7),
    fld8("input_weight_blue", 8), fld8("input_shift_red", 9), fld8("input_shift_green", 10),
    fld8("input_shift_blue", 11), fld16("input_clip_red", 12), fld16("input_clip_green", 14),
    fld16("input_clip_blue", 16), fld16("input_offset_red", 18), fld16("input_offset_green", 20),
    fld16("input_offset_blue", 22), fld8("output_normal_luma_weight_a", 24), fld8("output_normal_luma_weight_b", 25),
    fld8("output_normal_luma_weight_c", 26), fld8("output_low_noise_luma_weight_a", 27),
    fld8("output_low_noise_luma_weight_b", 28), fld8("output_low_noise_luma_weight_c", 29),
    fld8("output_combination_min", 30), fld8("output_combination_max", 31), addr32("tone_curve_addr", 32),
};
}  // namespace luma_sharpening_lnl

namespace luma_sharpening_tone {
inline constexpr uint32_t code = 0x9300b;
// Shifts and bit counts are packed two to a byte, while the offsets are full bytes. Bytes 10 and
// 11 have no entry, so the marked table address begins at 12.
inline constexpr dsp_field fields[] = {
    bits8("group_index", 4, 0, 3), bits8("shift_y", 4, 4, 7), bits8("shift_u", 5, 0, 3), bits8("shift_v", 5, 4, 7),
    fld8("offset_y", 6), fld8("offset_u", 7), fld8("offset_v", 8), bits8("bits_u", 9, 0, 3), bits8("bits_v", 9, 4, 7),
    addr32("tone_based_3d_level_table_addr", 12),
};
}  // namespace luma_sharpening_tone

namespace luma_sharpening_blend_control {
inline constexpr uint32_t code = 0x9300c;
// Three kinds of thresholds, edge, dir and iso, as pairs 0 and 1 from 12 to 22. Only edge and iso
// have a multiplier.
inline constexpr dsp_field fields[] = {
    fld32("group_index", 4), fld16("enable", 8), fld8("edge_threshold_multiplier", 10),
    fld8("iso_threshold_multiplier", 11), fld16("edge_threshold0", 12), fld16("edge_threshold1", 14),
    fld16("dir_threshold0", 16), fld16("dir_threshold1", 18), fld16("iso_threshold0", 20), fld16("iso_threshold1", 22),
};
}  // namespace luma_sharpening_blend_control

namespace luma_sharpening_level_control {
inline constexpr uint32_t code = 0x9300d;
// The low and the high side have four bytes each, from 12 and from 16, in the same order. The
// third is called low_delt on one side and high_delta on the other, so a name cannot be derived
// from its twin.
inline constexpr dsp_field fields[] = {
    fld32("group_index", 4), fld32("select", 8), fld8("low", 12), fld8("low_0", 13), fld8("low_delt", 14),
    fld8("low_val", 15), fld8("high", 16), fld8("high_0", 17), fld8("high_delta", 18), fld8("high_val", 19),
    fld8("base_val", 20), fld8("area", 21), fld16("level_control_clip_low", 22), fld16("level_control_clip_low2", 24),
    fld16("level_control_clip_high", 26), fld16("level_control_clip_high2", 28),
};
}  // namespace luma_sharpening_level_control

namespace noise_filter_setup {
inline constexpr uint32_t code = 0x95001;
inline constexpr dsp_field fields[] = {fld32("strength", 4)};
}  // namespace noise_filter_setup

namespace raw_compression {
inline constexpr uint32_t code = 0x95002;
// Three words that RAW_DECOMPRESSION repeats at the same offsets; both sides have to be given the
// same modes for the data to be read back as it was written.
inline constexpr dsp_field fields[] = {fld32("enable", 4), fld32("lossy_mode", 8), fld32("vic_mode", 12)};
}  // namespace raw_compression

namespace raw_decompression {
inline constexpr uint32_t code = 0x95003;
// Adds the picture's size to the three words of RAW_COMPRESSION, as the compressed data alone is
// not described elsewhere in the command.
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld32("lossy_mode", 8), fld32("vic_mode", 12), fld32("image_width", 16), fld32("image_height", 20),
};
}  // namespace raw_decompression

namespace rolling_shutter_compensation {
inline constexpr uint32_t code = 0x95004;
// The horizontal skew has a start phase and a step, the vertical one only a step.
inline constexpr dsp_field fields[] = {
    fld32("enable", 4), fld32("skew_init_phase_horizontal", 8), fld32("skew_phase_incre_horizontal", 12),
    fld32("skew_phase_incre_vertical", 16),
};
}  // namespace rolling_shutter_compensation

// The calibration buffer goes out as the caller gave it.
namespace fpn_calibration {
inline constexpr uint32_t code = 0x95005;
// A plain buffer word followed by the size and the number of frames, each as a full word.
inline constexpr dsp_field fields[] = {fld32("dram_addr", 4), fld32("width", 8), fld32("height", 12), fld32("num_of_frames", 16)};
}  // namespace fpn_calibration

namespace hdr_mixer {
inline constexpr uint32_t code = 0x95006;
// The weights for the luma are in the order red, green, blue at 9 to 11. Here the field radius has
// eight bits, against 16 in LOCAL_EXPOSURE.
inline constexpr dsp_field fields[] = {
    fld32("mixer_mode", 4), fld8("radius", 8), fld8("luma_weight_red", 9), fld8("luma_weight_green", 10),
    fld8("luma_weight_blue", 11), fld16("threshold", 12), fld8("thresh_delta", 14), fld8("long_exposure_shift", 15),
    fld16("luma_offset", 16),
};
}  // namespace hdr_mixer

namespace early_wb_gain {
inline constexpr uint32_t code = 0x95007;
// Two sets of the same four multipliers, for the CFA path at 4 to 16 and for the 3A path at 20 to
// 32. Being separate, the statistics can be taken with other gains than the picture.
inline constexpr dsp_field fields[] = {
    fld32("cfa_early_red_multiplier", 4), fld32("cfa_early_green_multiplier_even", 8),
    fld32("cfa_early_green_multiplier_odd", 12), fld32("cfa_early_blue_multiplier", 16),
    fld32("aaa_early_red_multiplier", 20), fld32("aaa_early_green_multiplier_even", 24),
    fld32("aaa_early_green_multiplier_odd", 28), fld32("aaa_early_blue_multiplier", 32),
};
}  // namespace early_wb_gain

namespace chromatic_aberration_warp_control {
inline constexpr uint32_t code = 0x95009;
// The horizontal and the vertical pass have equal grid descriptions of four bytes each, at 8 and
// at 12: width, height and two spacings given as exponents of two. Red and blue have a scale each;
// green has none. Both table addresses are marked, unlike those of SET_WARP_CONTROL.
inline constexpr dsp_field fields[] = {
    fld16("horz_warp_enable", 4), fld16("vert_warp_enable", 6), fld8("horz_pass_grid_array_width", 8),
    fld8("horz_pass_grid_array_height", 9), fld8("horz_pass_horz_grid_spacing_exponent", 10),
    fld8("horz_pass_vert_grid_spacing_exponent", 11), fld8("vert_pass_grid_array_width", 12),
    fld8("vert_pass_grid_array_height", 13), fld8("vert_pass_horz_grid_spacing_exponent", 14),
    fld8("vert_pass_vert_grid_spacing_exponent", 15), fld16("red_scale_factor", 16), fld16("blue_scale_factor", 18),
    addr32("warp_horizontal_table_address", 20), addr32("warp_vertical_table_address", 24),
};
}  // namespace chromatic_aberration_warp_control

namespace resampler_coeff_adjust {
inline constexpr uint32_t code = 0x9500a;
inline constexpr dsp_field fields[] = {fld32("control_flag", 4), fld16("resampler_select", 8), fld16("mode", 10)};
}  // namespace resampler_coeff_adjust

// A PROCESS_IDSP_BATCH_CMD with a batch address makes the DSP run the commands of that batch in
// order up to its closing PROCESS_IDSP_BATCH_CMD (address 0).
namespace process_idsp_batch_cmd {
inline constexpr uint32_t code = 0x96004;
// The address decides what the command is: with one it starts a batch, and with 0 it closes the
// batch it stands in. The size of the batch is at 12, but the closing command is what ends the
// run, so a batch without it has no end for the DSP.
inline constexpr dsp_field fields[] = {
    fld32("group_index", 4), addr32("idsp_cmd_buf_addr", 8), fld32("cmd_buf_size", 12), bits32("turbo_cmd_flag", 16, 0, 0),
};
// Zero has a meaning here, so the masking of addresses must leave a zero as it is.
inline constexpr const dsp_field &idsp_cmd_buf_addr = fields[dsp_field_index(fields, "idsp_cmd_buf_addr")];
// Names the size of the batch buffer and is used together with the address above; it has no use in
// the closing command.
inline constexpr const dsp_field &cmd_buf_size = fields[dsp_field_index(fields, "cmd_buf_size")];
}  // namespace process_idsp_batch_cmd

namespace dump_idsp_config {
inline constexpr uint32_t code = 0x96001;
// The address is marked, and the size at 8 limits how much room the dump has.
inline constexpr dsp_field fields[] = {addr32("dram_addr", 4), fld32("dram_size", 8), fld32("mode", 12)};
}  // namespace dump_idsp_config

// Traced by the flag of ZELQ_DSP_DEBUG_3.
namespace send_idsp_debug_cmd {
inline constexpr uint32_t code = 0x96002;
// After the mode, param n is the word at 4 + 4 x n, so param8 is at 36.
inline constexpr dsp_field fields[] = {
    fld32("mode", 4), fld32("param1", 8), fld32("param2", 12), fld32("param3", 16), fld32("param4", 20),
    fld32("param5", 24), fld32("param6", 28), fld32("param7", 32), fld32("param8", 36),
};
}  // namespace send_idsp_debug_cmd

namespace dump_multi_idsp_config {
inline constexpr uint32_t code = 0x2205;
// Begins like DUMP_IDSP_CONFIG and adds a group index at 16.
inline constexpr dsp_field fields[] = {
    addr32("dram_addr", 4), fld32("dram_size", 8), fld32("mode", 12), fld32("group_index", 16),
};
}  // namespace dump_multi_idsp_config

namespace dump_video_hdr_info {
inline constexpr uint32_t code = 0x2206;
// Passes A and B each have a CFA, an HDR and a configuration address. The first four go in pairs
// by pass, and the configurations follow at 32 and 36. One size at 20 holds for the HDR buffers,
// and idsp_cfg_size is 16 bits beside the uncompress flag.
inline constexpr dsp_field fields[] = {
    addr32("passA_cfa_addr", 4), addr32("passA_hdr_addr", 8), addr32("passB_cfa_addr", 12), addr32("passB_hdr_addr", 16),
    fld32("hdr_buf_size", 20), addr32("hdr_dump_status_addr", 24), h16("hdr_dump_is_uncompress", 28, 0, 0),
    fld16("idsp_cfg_size", 30), addr32("passA_idsp_cfg_addr", 32), addr32("passB_idsp_cfg_addr", 36),
};
}  // namespace dump_video_hdr_info

// The section address goes out as the caller gave it.
namespace zelq_update_idsp_config {
inline constexpr uint32_t code = 0xff09;
// Selects a section and a table by small numbers and gives the data as a plain address and a size
// in a word each.
inline constexpr dsp_field fields[] = {
    fld16("section_id", 4), fld8("mode", 6), fld8("table_sel", 7), fld32("dram_addr", 8), fld32("data_size", 12),
};
}  // namespace zelq_update_idsp_config

// The IDSP API jobs (RAW2YUV, YUV2YUV, blend, MCTF, special) go into the API buffers rather than
// the command queue: a head of four words, then buffer descriptors.
namespace idsp_api_raw2yuv {
// The five job codes run from 0x9002 to 0x9006. They have no tables of their own, since their
// heads are described once, in idsp_api_job, and the descriptors behind the head are looked up
// relative to their own start.
inline constexpr uint32_t code = 0x9002;
}  // namespace idsp_api_raw2yuv
namespace idsp_api_yuv2yuv {
inline constexpr uint32_t code = 0x9003;
}  // namespace idsp_api_yuv2yuv
namespace idsp_api_blend {
inline constexpr uint32_t code = 0x9004;
}  // namespace idsp_api_blend
namespace idsp_api_mctf {
inline constexpr uint32_t code = 0x9005;
}  // namespace idsp_api_mctf
namespace idsp_api_special {
inline constexpr uint32_t code = 0x9006;
}  // namespace idsp_api_special
namespace idsp_api_job {
// Offsets are counted as in a command, so the first field is at 4 behind the word with the code. A
// descriptor is different: its fields start at 0, and the record pointer given to dsp_field_get
// has to point at the descriptor itself.
inline constexpr dsp_field head_fields[] = {
    fld32("debug_control_addr", 4), fld32("size_pipeline_control", 8), fld32("batch_idsp_cmd_len", 12),
    fld32("batch_idsp_cmd_addr", 16),
};
// A buffer descriptor of the RAW2YUV and YUV2YUV jobs (fields relative to its start).
inline constexpr dsp_field desc_fields[] = {
    bits32("is_420", 0, 0, 0), fld32("buf_id_or_addr", 4), fld16("buf_pitch", 8), fld16("buf_height", 10),
    fld16("active_pix_x_off", 12), fld16("active_pix_y_off", 14), fld16("active_pix_x_size", 16),
    fld16("active_pix_y_size", 18), fld32("zoom_x", 20), fld32("zoom_y", 24),
};
// The blend job's buffer descriptors.
inline constexpr dsp_field blend_desc_fields[] = {
    bits8("buf_type", 0, 0, 3), bits8("vflip", 0, 4, 4), bits8("hflip", 0, 5, 5), bits8("rotate", 0, 6, 6),
    bits8("is_420", 0, 7, 7), fld32("buf_id_or_addr_1", 4), fld32("buf_id_or_addr_2", 8), fld16("buf_pitch_1", 12),
    fld16("buf_pitch_2", 14), fld16("buf_x_off_1", 16), fld16("buf_y_off_1", 18), fld16("buf_x_off_2", 20),
    fld16("buf_y_off_2", 22), fld16("buf_height", 24), fld16("buf_width", 26),
};
// The references lead into head_fields and work for all the job types, as the head is the same for
// each.
inline constexpr const dsp_field &debug_control_addr = head_fields[dsp_field_index(head_fields, "debug_control_addr")];
inline constexpr const dsp_field &size_pipeline_control = head_fields[dsp_field_index(head_fields, "size_pipeline_control")];
// Length before address in this head; batch_idsp_cmd_addr, the word after it, has no address flag.
inline constexpr const dsp_field &batch_idsp_cmd_len = head_fields[dsp_field_index(head_fields, "batch_idsp_cmd_len")];
inline constexpr const dsp_field &batch_idsp_cmd_addr = head_fields[dsp_field_index(head_fields, "batch_idsp_cmd_addr")];
}  // namespace idsp_api_job

namespace de_setup {
// The code directly before the IDSP API jobs, but this one is described as an ordinary table of
// fields.
inline constexpr uint32_t code = 0x9001;
// Six rows because there are six slots; the two masks in the first word also have six bits each.
// These numbers must change together.
inline constexpr auto slot_addr_names = names<6>("slot_DE_cmd_addr");
inline constexpr auto slot_nbr_names = names<6>("slot_DE_cmd_nbr");
// The word at 4 holds slot_nbr in three bits and then two masks of six bits, in bits 3 to 8 and 9
// to 14, one bit a slot. The addresses are words from 8 to 28 and end where the six count bytes
// begin, at 32. The addresses are made with the default flags, so they are not marked for masking.
inline constexpr auto fields = cat_fields(field_array({bits32("slot_nbr", 4, 0, 2), bits32("main_enc_mask", 4, 3, 8),
                                                    bits32("sec_enc_mask", 4, 9, 14)}),
                                      array_fields(slot_addr_names, 8, 4), array_fields(slot_nbr_names, 32, 1));
}  // namespace de_setup

// The commands of the command table that no driver builder sends (the table names them for the
// command log and the microcode takes them), by code.
namespace system_idsp_freq_setup {
// This and the namespaces below give a code without a field table, so a look-up by field name is
// not possible for them. A table added later needs only the name fields to fit the helpers above.
inline constexpr uint32_t code = 0x100f;
}  // namespace system_idsp_freq_setup

namespace vin_reset {
inline constexpr uint32_t code = 0x211a;
}  // namespace vin_reset

namespace multi_stream_video_preview {
inline constexpr uint32_t code = 0x2124;
}  // namespace multi_stream_video_preview

namespace free_raw_yuv_pic_buffer {
inline constexpr uint32_t code = 0x4004;
}  // namespace free_raw_yuv_pic_buffer

namespace send_cavlc_result {
inline constexpr uint32_t code = 0x4011;
}  // namespace send_cavlc_result

namespace still_yuv2jpg {
inline constexpr uint32_t code = 0x4018;
}  // namespace still_yuv2jpg

namespace ipcam_video_preprocessing {
inline constexpr uint32_t code = 0x6001;
}  // namespace ipcam_video_preprocessing

namespace ipcam_video_capture_preview_size_setup {
inline constexpr uint32_t code = 0x6002;
}  // namespace ipcam_video_capture_preview_size_setup

namespace ipcam_video_encode_size_setup {
inline constexpr uint32_t code = 0x6003;
}  // namespace ipcam_video_encode_size_setup

namespace ipcam_real_time_encode_param_setup {
inline constexpr uint32_t code = 0x6004;
}  // namespace ipcam_real_time_encode_param_setup

namespace ipcam_video_forced_idr {
inline constexpr uint32_t code = 0x6005;
}  // namespace ipcam_video_forced_idr

namespace ipcam_video_system_setup {
inline constexpr uint32_t code = 0x6006;
}  // namespace ipcam_video_system_setup

namespace ipcam_osd_insert {
inline constexpr uint32_t code = 0x6007;
}  // namespace ipcam_osd_insert

namespace vout_default_img_setup {
inline constexpr uint32_t code = 0x7003;
}  // namespace vout_default_img_setup

namespace zelq_cfa_noise_filter {
// A code in the 0xf0xx range with a name close to cfa_noise_filter, which is 0x93002. The two are
// separate commands, and the prefix of the namespace is what keeps them apart.
inline constexpr uint32_t code = 0xf001;
}  // namespace zelq_cfa_noise_filter

namespace zelq_digital_gain_saturation {
inline constexpr uint32_t code = 0xf002;
}  // namespace zelq_digital_gain_saturation

namespace zelq_chroma_median_filter {
inline constexpr uint32_t code = 0xf003;
}  // namespace zelq_chroma_median_filter

namespace zelq_luma_directional_filter {
inline constexpr uint32_t code = 0xf004;
}  // namespace zelq_luma_directional_filter

namespace zelq_luma_sharpen {
inline constexpr uint32_t code = 0xf005;
}  // namespace zelq_luma_sharpen

namespace zelq_main_resampler_bandwidth {
inline constexpr uint32_t code = 0xf006;
}  // namespace zelq_main_resampler_bandwidth

namespace zelq_cfa_resampler_bandwidth {
inline constexpr uint32_t code = 0xf007;
}  // namespace zelq_cfa_resampler_bandwidth

namespace zelq_dsp_debug_0 {
// The 0xffxx codes are not in one row: debug_0 and debug_1 are 0xff00 and 0xff01, debug_2 and
// debug_3 are 0xff07 and 0xff08. A code must not be worked out from the number in the name.
inline constexpr uint32_t code = 0xff00;
}  // namespace zelq_dsp_debug_0

namespace zelq_dsp_debug_1 {
inline constexpr uint32_t code = 0xff01;
}  // namespace zelq_dsp_debug_1

namespace zelq_aaa_statistics_debug {
inline constexpr uint32_t code = 0xff02;
}  // namespace zelq_aaa_statistics_debug

namespace zelq_dsp_special {
inline constexpr uint32_t code = 0xff03;
}  // namespace zelq_dsp_special

namespace zelq_aaa_statistics_debug1 {
inline constexpr uint32_t code = 0xff04;
}  // namespace zelq_aaa_statistics_debug1

namespace zelq_aaa_statistics_debug2 {
inline constexpr uint32_t code = 0xff05;
}  // namespace zelq_aaa_statistics_debug2

namespace zelq_bad_pixel_crop {
inline constexpr uint32_t code = 0xff06;
}  // namespace zelq_bad_pixel_crop

namespace zelq_dsp_debug_2 {
inline constexpr uint32_t code = 0xff07;
}  // namespace zelq_dsp_debug_2

namespace zelq_dsp_debug_3 {
inline constexpr uint32_t code = 0xff08;
}  // namespace zelq_dsp_debug_3

namespace zelq_stop_fatal_ucode {
inline constexpr uint32_t code = 0xffa0;
}  // namespace zelq_stop_fatal_ucode

namespace rgb_directional_filter {
// Fills the place between chroma_noise_filter (0x93004) and chroma_median_filter (0x93006), which
// do have tables.
inline constexpr uint32_t code = 0x93005;
}  // namespace rgb_directional_filter

namespace luma_sharpening_linearization {
inline constexpr uint32_t code = 0x93008;
}  // namespace luma_sharpening_linearization

namespace aaa_floating_tile_config {
inline constexpr uint32_t code = 0x94008;
}  // namespace aaa_floating_tile_config

namespace update_idsp_config {
// Stands between send_idsp_debug_cmd (0x96002) and process_idsp_batch_cmd (0x96004). Its name is
// close to zelq_update_idsp_config, which has the code 0xff09 and a table; the fields of that
// table say nothing about this command.
inline constexpr uint32_t code = 0x96003;
}  // namespace update_idsp_config

}  // namespace dsp_wire
