// aucodec: the camera's sound codecs on the PC, over the codec library's interface.
//   aucodec adpcm-enc IN.wav OUT.wav [--block BYTES]   16-bit PCM to IMA ADPCM WAV (default 2048)
//   aucodec adpcm-dec IN.wav OUT.wav                   IMA ADPCM WAV to 16-bit PCM
//   aucodec aac-enc IN.wav OUT [--bitrate BPS] [--format adts|adif|latm|raw] [--two-sce] [--crc] [--no-tns] [--no-stereo-prep] [--quality 0-2] [--mode 0|1|3]
//       16-bit PCM to AAC-LC (default ADTS at 128000 bit/s); raw data blocks go to OUT with
//       their AudioSpecificConfig in OUT.asc and the frame lengths (32-bit little-endian) in OUT.len;
//       --crc protects ADTS frames with their CRC, --no-tns codes without temporal noise shaping,
//       --no-stereo-prep never narrows a channel pair at low bit rates,
//       --quality 1 or 2 refines the scalefactors (the encoder refuses other values), --mode 1
//       adds SBR (HE-AAC: the core at half the rate, the band above the crossover described),
//       --mode 3 SBR and parametric stereo (HE-AAC v2: a stereo input on a mono core)
//   aucodec aac-dec IN OUT.wav                         AAC-LC (ADIF, ADTS, LOAS/LATM, or raw data
//       blocks with IN.asc and IN.len beside them) to 16-bit PCM; a frame the decoder refuses is
//       reported ("frame N: error CODE"), plays as silence and makes the exit status 1
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fstream>

#include "aac_file.h"
#include "core/byteorder.h"
#include "wav_file.h"

using namespace aucodec_tool;

static int usage()
{
    std::fprintf(stderr,
                 "usage: aucodec adpcm-enc IN.wav OUT.wav [--block BYTES]\n"
                 "       aucodec adpcm-dec IN.wav OUT.wav\n"
                 "       aucodec aac-enc IN.wav OUT [--bitrate BPS] [--format adts|adif|latm|raw] [--two-sce] [--crc] [--no-tns] [--no-stereo-prep] [--quality 0-2] [--mode 0|1|3]\n"
                 "       aucodec aac-dec IN OUT.wav\n");
    return 2;
}

static bool write_file(const std::string &path, const uint8_t *p, size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(p), (std::streamsize)n);
    return f.good();
}

static std::string write_aac(const std::string &path, const aac_options &opt, const aac_stream &st)
{
    if (!write_file(path, st.bytes.data(), st.bytes.size())) return "cannot write " + path;
    if (opt.format != 'r') return "";
    std::vector<uint8_t> len(4 * st.frame_bytes.size());
    for (size_t i = 0; i < st.frame_bytes.size(); i++) wr_le32(&len[4 * i], st.frame_bytes[i]);
    if (!write_file(path + ".asc", st.asc.data(), st.asc.size()) || !write_file(path + ".len", len.data(), len.size()))
        return "cannot write " + path + ".asc or .len";
    return "";
}

static bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// IN and, for raw data blocks, IN.asc and IN.len; then the decode.
static int aac_dec(const std::string &in, const std::string &out)
{
    aac_stream st;
    if (!read_file(in, st.bytes)) {
        std::fprintf(stderr, "aucodec: cannot read %s\n", in.c_str());
        return 1;
    }
    std::vector<uint8_t> len;
    if (read_file(in + ".asc", st.asc) && read_file(in + ".len", len))
        for (size_t i = 0; i + 4 <= len.size(); i += 4) st.frame_bytes.push_back(rd_le32(&len[i]));
    wav_file w;
    std::vector<std::string> bad;
    std::string err = aac_decode(st, w, &bad);
    if (err.empty()) err = wav_write(out, w);
    if (!err.empty()) {
        std::fprintf(stderr, "aucodec: %s\n", err.c_str());
        return 1;
    }
    for (const std::string &b : bad) std::fprintf(stderr, "aucodec: %s\n", b.c_str());
    return bad.empty() ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc < 4) return usage();
    const std::string cmd = argv[1];
    int block = 2048;
    aac_options aac;
    for (int i = 4; i < argc; i++) {
        char *end;
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            block = (int)std::strtol(argv[++i], &end, 0);
            if (*end) return usage();
        } else if (!std::strcmp(argv[i], "--bitrate") && i + 1 < argc) {
            aac.bit_rate = (int)std::strtol(argv[++i], &end, 0);
            if (*end) return usage();
        } else if (!std::strcmp(argv[i], "--format") && i + 1 < argc) {
            const std::string f = argv[++i];
            if (f == "adts") aac.format = 't';
            else if (f == "adif") aac.format = 'a';
            else if (f == "latm") aac.format = 'l';
            else if (f == "raw") aac.format = 'r';
            else return usage();
        } else if (!std::strcmp(argv[i], "--two-sce")) {
            aac.two_sce = true;
        } else if (!std::strcmp(argv[i], "--no-stereo-prep")) {
            aac.stereo_prep = false;
        } else if (!std::strcmp(argv[i], "--crc")) {
            aac.crc = true;
        } else if (!std::strcmp(argv[i], "--no-tns")) {
            aac.tns = false;
        } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
            aac.mode = (int)std::strtol(argv[++i], &end, 0);
            if (*end) return usage();
        } else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) {
            aac.quality = (int)std::strtol(argv[++i], &end, 0);
            if (*end) return usage();
        } else {
            return usage();
        }
    }
    if (cmd == "aac-dec") return argc == 4 ? aac_dec(argv[2], argv[3]) : usage();
    wav_file in, out;
    std::string err = wav_read(argv[2], in);
    if (err.empty() && cmd == "aac-enc") {
        aac_stream st;
        err = aac_encode(in, aac, st);
        if (err.empty()) err = write_aac(argv[3], aac, st);
        if (!err.empty()) {
            std::fprintf(stderr, "aucodec: %s\n", err.c_str());
            return 1;
        }
        return 0;
    }
    if (err.empty()) {
        if (cmd == "adpcm-enc") err = ima_encode(in, block, out);
        else if (cmd == "adpcm-dec") err = ima_decode(in, out);
        else return usage();
    }
    if (err.empty()) err = wav_write(argv[3], out);
    if (!err.empty()) {
        std::fprintf(stderr, "aucodec: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
