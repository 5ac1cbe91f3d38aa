/*
 * Gathers a folder's files and lays them out as one image in memory. collect_folder lists and
 * sorts the names and loads each file through read_file; the resulting vector is the input of
 * build_image. That works in two passes: the first checks names and fixes offsets, the second
 * writes entries and data into a buffer already sized for them.
 */
#include "romfs_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mkromfs {
namespace {

constexpr uint32_t magic = 0x66FC328Au;
constexpr uint32_t entry_magic = 0x2387AB76u;
constexpr uint32_t table_offset = 0x800;
constexpr uint32_t entry_size = 128;
constexpr uint32_t name_field = 116;
constexpr uint32_t block = 2048;

void put_u32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

uint32_t next_offset(uint32_t offset, uint32_t size) {
    // Dividing first and then adding a block moves past the end even on an exact boundary: 4096
    // with 2047 bytes gives 6144, with 2048 bytes 8192.
    return (static_cast<uint64_t>(offset) + size) / block * block + block;
}

bool build_image(const std::vector<file> &files, std::vector<uint8_t> &image, std::string &err) {
    const uint64_t table_end = table_offset + static_cast<uint64_t>(files.size()) * entry_size;
    // Rounds up but keeps an exact boundary: 16 files end the table at 4096 and data starts there;
    // 17 end it at 4224, so data starts at 6144.
    uint64_t at = (table_end + block - 1) / block * block;
    std::vector<uint64_t> offsets;
    for (const file &f : files) {
        // The 115-byte limit leaves at least one zero after the name in its field.
        if (f.name.empty() || f.name.size() >= name_field || f.name[0] == '/' ||
            f.name.find('\0') != std::string::npos) {
            err = "bad file name \"" + f.name + "\" (1 to 115 characters, relative)";
            return false;
        }
        offsets.push_back(at);
        at = static_cast<uint64_t>(f.data.size()) + at;
        at = at / block * block + block;
        // Tested on the next boundary, so the offsets and sizes stored below fit 32 bits.
        if (at > 0xffffffffull) {
            err = "the image would pass 4 GB";
            return false;
        }
    }
    const uint64_t total = files.empty() ? (table_end + block - 1) / block * block : at;
    image.assign(total, 0xff);
    put_u32(image, 0, static_cast<uint32_t>(files.size()));
    put_u32(image, 4, magic);
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t e = table_offset + i * entry_size;
        // The buffer holds 0xFF by now, so the name field is zeroed before the copy.
        std::fill(image.begin() + e, image.begin() + e + name_field, 0);
        std::copy(files[i].name.begin(), files[i].name.end(), image.begin() + e);
        put_u32(image, e + name_field, static_cast<uint32_t>(offsets[i]));
        put_u32(image, e + name_field + 4, static_cast<uint32_t>(files[i].data.size()));
        put_u32(image, e + name_field + 8, entry_magic);
        std::copy(files[i].data.begin(), files[i].data.end(), image.begin() + offsets[i]);
    }
    return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
    // Opened at the end so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (in.read(reinterpret_cast<char *>(out.data()), size)) return true;
    out.clear();
    return false;
}

bool collect_folder(const std::string &dir, std::vector<file> &files, std::string &err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        err = dir + " is not a folder";
        return false;
    }
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.push_back(fs::relative(it->path(), dir).generic_string());
    if (ec) {
        err = dir + ": " + ec.message();
        return false;
    }
    // Directory iteration has no fixed order, and data order follows this one.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        file f{n, {}};
        if (!read_file((fs::path(dir) / n).string(), f.data)) {
            err = "cannot read " + n;
            return false;
        }
        files.push_back(std::move(f));
    }
    return true;
}

}  // namespace mkromfs
