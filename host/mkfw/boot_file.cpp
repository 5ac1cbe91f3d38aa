// Boot chain image builders. Every word is written little-endian through the record helpers.
#include "boot_file.h"

#include "boot/hal.h"
#include "zq4/image_id.h"
#include "storage/fwrec.h"

namespace mkfw {
namespace {

// The buffer must already reach off + 4, since nothing here checks or grows it, so callers size
// their vector first.
void put(bytes &b, uint32_t off, uint32_t v) { fwrec_put_u32(b.data() + off, v); }

// The parameter block as the camera ships it: {offset, value}.
struct param {
    // One word of the block, as a byte offset from the start of the bootstrap and its value.
    uint32_t off, value;
};
// Offsets left out of this list stay zero, because make_bootstrap starts from a zeroed buffer.
constexpr param shipped[] = {
    {0x00c, 0x000332d4}, {0x010, 12500},      {0x014, 0x00080175}, {0x018, 0x48b7b6a3},
    {0x01c, 0x01ff3472}, {0x020, 0x000000a3}, {0x024, 5000},       {0x028, 0x013f0001},
    {0x02c, 0x01001521}, {0x030, 0x01010000}, {0x034, 0x01020000}, {0x038, 0x01030000},
    {0x03c, 0x01030002}, {0x040, 0x00000041}, {0x044, 0x0002002d}, {0x048, 0x00000026},
    {0x04c, 5},          {0x050, 0x1b100000}, {0x054, 0x3f770000}, {0x058, 0x00068300},
    {0x064, 0x00002020}, {0x068, 0x00002020}, {0x06c, 0x00074531}, {0x070, 0x00074531},
    {0x074, 0x00073b11}, {0x078, 0x00073b11}, {0x07c, 0x12e50000}, {0x080, 256},
    {0x084, 2},          {0x088, 0x000000e4}, {0x08c, 0xc0000000}, {0x094, 0x7000e000},
    {0x098, 0x10000000}, {0x0a4, 0xc0000000}, {0x0ac, 5},          {0x0b0, 0x11},
    {0x0b4, 0x20},       {0x0b8, 3},          {0x0bc, 4},          {0x0c0, 0x05280100},
    {0x0c4, 1},          {0x0e0, 0xc0010000}, {0x0e4, 0x12345678}, {0x0f0, 0x50},
    // The copy constants: loader start, its DRAM address, loader end, the parameter copy's
    // DRAM address and end.
    {0x314, 0x438},      {0x318, 0xc0f00438}, {0x31c, 0x744},      {0x320, 0xc0f00000},
    {0x324, 0x100},
};
// Six words from 0x0c8 end at 0x0e0, exactly where the shipped list resumes after 0x0c4.
constexpr uint32_t timing_words = 0x0c8;   // six NAND timing words
// The last entry must agree with the loader start stored at 0x314, and the second with ENTRY, or
// the identities no longer lie where the code regions begin.
constexpr uint32_t code_regions[] = {0x100, 0x328, 0x438};   // DRAM set-up, entry, NAND loader
constexpr uint32_t ENTRY = 0x328;

// An ARM branch from `at` to `to` (B, always).
uint32_t arm_branch(uint32_t at, uint32_t to) { return 0xea000000u | (((to - at - 8) >> 2) & 0x00ffffffu); }

// Rounds up to a multiple of 4, so 397 gives 400 and 400 stays 400. The sum is done in 64 bits so
// that adding 3 cannot wrap.
uint32_t align4(uint64_t v) { return static_cast<uint32_t>((v + 3) & ~uint64_t(3)); }

}  // namespace

// Refuses no input, so the result is "" each time. The first word becomes a branch to ENTRY:
// (0x328 - 0 - 8) >> 2 is 0xc8, which gives 0xea0000c8.
std::string make_bootstrap(uint32_t build_id, bytes &out)
{
    bytes b(BOOTSTRAP_SIZE, 0);
    put(b, 0, arm_branch(0, ENTRY));
    b[4] = 'Z';
    b[5] = 'Q';
    b[6] = '4';
    for (const param &p : shipped) put(b, p.off, p.value);
    for (uint32_t i = 0; i < 6; i++) put(b, timing_words + 4 * i, 0x20202020u);
    for (uint32_t at : code_regions) image_id_pack(IMAGE_KIND_BST, build_id, b.data() + at);
    out = std::move(b);
    return "";
}

// Builds in a local buffer and moves it to out at the end, so a refusal leaves out as it was.
std::string make_payload(uint32_t kind, uint32_t build_id, uint32_t size, bytes &out)
{
    if (kind != IMAGE_KIND_BLD && kind != IMAGE_KIND_HAL && kind != IMAGE_KIND_PRI)
        return "not a payload kind";
    // This kind takes neither the caller's build number nor a free length: size may only be 0 or
    // the fixed length.
    if (kind == IMAGE_KIND_HAL) {
        // The abstraction image is the firmware's own build: its layout, table and names.
        if (size != 0 && size != HAL_IMAGE_LENGTH)
            return "the abstraction image is " + std::to_string(HAL_IMAGE_LENGTH) + " bytes long";
        bytes b(HAL_IMAGE_LENGTH, 0);
        hal_image_build(b.data(), HAL_IMAGE_LENGTH);
        (void)build_id;
        out = std::move(b);
        return "";
    }
    // The main firmware needs one word more, so that its end marker cannot overwrite the identity.
    const uint32_t min = kind == IMAGE_KIND_PRI ? IMAGE_ID_SIZE + 4 : IMAGE_ID_SIZE;
    if (size == 0) size = min;
    if (size < min) return "a payload of " + std::to_string(size) + " bytes cannot hold its identity";
    if (size % 4) return "payload length not a multiple of 4";
    bytes b(size, 0);
    image_id_pack(kind, build_id, b.data());
    if (kind == IMAGE_KIND_PRI) put(b, size - 4, 0xdeadbeefu);
    out = std::move(b);
    return "";
}

// Places images in id order whatever order they were given in, and fills fh as it goes. The header
// can therefore only be packed after the last image.
std::string build_programmer(const std::vector<part_input> &parts, const fw_spec &spec, uint32_t build_id,
                             bytes &out)
{
    // The table's length is a plain number in fw_file.h, while the loops here run to PART_FW_MAX;
    // this stops the build if the two drift apart.
    static_assert(std::tuple_size<part_table>::value == PART_FW_MAX);
    part_table by_id;
    fw_header fh;
    const std::string err = prepare(parts, spec, by_id, fh);
    if (!err.empty()) return err;
    bytes b(PROGRAMMER_STUB_SIZE, 0);
    // Vectors: every exception spins; the host programmer is found by its identity.
    for (uint32_t v = 0; v < 8; v++) put(b, 4 * v, 0xeafffffeu);
    // The eight vectors fill 0x00 to 0x1f, so the identity starts right behind them.
    image_id_pack(IMAGE_KIND_PROGRAMMER, build_id, b.data() + 0x20);
    put(b, 0x40, PROGRAMMER_RESULT_ADDR);
    put(b, 0x50, PROGRAMMER_CMD_ADDR);
    for (int id = 0; id < PART_FW_MAX; id++) {
        if (!by_id[id]) continue;
        const uint32_t at = align4(b.size());
        // The sum is widened to 64 bits to keep it from wrapping, and leaves room for the header
        // that follows the images.
        if (uint64_t(at) + by_id[id]->size() + FW_HEADER_SIZE > FW_MAX_OFFSET) return "firmware file past 256 MB";
        b.resize(at, 0);
        fh.begin[id] = at;
        b.insert(b.end(), by_id[id]->begin(), by_id[id]->end());
        // The end is taken before padding: an image of 301 bytes at 96 ends at 397, and the next
        // one begins at 400.
        fh.end[id] = UW(b.size());
    }
    b.resize(align4(b.size()), 0);
    // The header takes the last FW_HEADER_SIZE bytes of the file, so it can be located from the
    // file's end.
    const size_t header_at = b.size();
    b.resize(header_at + FW_HEADER_SIZE, 0);
    fw_header_pack(&fh, b.data() + header_at);
    out = std::move(b);
    return "";
}

}  // namespace mkfw
