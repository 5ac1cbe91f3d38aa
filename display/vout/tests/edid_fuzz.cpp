// libFuzzer target over the E-EDID read and parse (`make fuzz`): any bytes as the sink's E-EDID
// memory (segment pointer 0 then 1, 256 bytes each), read block by block, parsed and turned
// into the capability mask under AddressSanitizer and UBSan. The DDC read is served from the
// bytes (a read past them fails, as a sink that does not answer); the print layer's lines are
// dropped. Built with EDID_CORPUS it writes the seed E-EDIDs from the E-EDID writer instead.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
#include "vout/hdmi_edid.h"
#include "vout/hdmi_tx.h"

#ifdef EDID_CORPUS
#include "soc/edid_writer.h"

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    edidw::sink plain = edidw::hdmi_1080p_sink();
    edidw::sink three_d = plain;
    auto &v = three_d.exts[0].v;
    v.latency = v.i_latency = v.hdmi_video = v.present_3d = true;
    v.hdmi_vics = {1, 2, 3, 4};
    v.multi = 2, v.structure_all = 0x0141, v.mask = 0x00ff;
    v.entries = {{0x18, 1}, {0x26, -1}, {0x30, -1}, {0x48, 6}};
    edidw::sink blocks = plain;
    blocks.exts.push_back(plain.exts[0]);   // a block map and two extensions: four blocks
    const std::pair<const char *, edidw::sink> seeds[] = {{"1080p", plain}, {"3d", three_d}, {"four", blocks}};
    for (const auto &[name, s] : seeds) {
        const std::vector<uint8_t> e = edidw::build(s);
        FILE *f = std::fopen((std::string(argv[1]) + "/" + name + ".bin").c_str(), "wb");
        if (!f) return 1;
        std::fwrite(e.data(), 1, e.size(), f);
        std::fclose(f);
    }
    return 0;
}
#else
namespace {
const uint8_t *memory;
std::size_t memory_size;
}  // namespace

extern "C" int log_printf(const char *, ...) { return 0; }

extern "C" int hdmitx_read_edid(int segment, int offset, UB *dst, int n)
{
    const std::size_t at = std::size_t(segment) * 256 + std::size_t(offset);
    if (!dst || n <= 0 || at + std::size_t(n) > memory_size) return -1;
    std::memcpy(dst, memory + at, std::size_t(n));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    memory = data, memory_size = size;
    static edid_sink s;
    edid_sink_clear(&s);
    s.result = EDID_OK;
    if (edid_read(&s) == 0) edid_parse(&s);
    const int r = s.result;
    if (r != 0 && r != 8 && r != 9 && r != 12 && r != 13 && r != 14 && r != 17) __builtin_trap();
    UW mask = edid_add_sd_fallback(&s, edid_build_capabilities(&s, nullptr));
    (void)mask;
    (void)edid_phys_addr(&s);
    return 0;
}
#endif
