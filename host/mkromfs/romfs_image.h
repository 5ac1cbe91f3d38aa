// Building a ROMFS image (the read-only drive Z: of the camera) from files or from a folder:
// u32 count and magic 0x66FC328A, 0xFF fill to 0x800, one 128-byte entry per file {name[116],
// data offset, size, magic 0x2387AB76}, then each file's data on a 2048-byte boundary: the first
// at the first boundary at or after the entry table, each next one at the first boundary after
// the previous file's end plus one byte (so a file of whole blocks is followed by a block of
// fill). Entries are in data order; gaps are 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkromfs {

struct file {
    std::string name;   // relative path, '/' between components, at most 115 characters
    std::vector<uint8_t> data;
};

// The image of `files`, in the given order. false (with the reason in err) for a name that is
// empty, too long, starts with '/' or holds a NUL, or a file too large for 32-bit offsets.
bool build_image(const std::vector<file> &files, std::vector<uint8_t> &image, std::string &err);

// The whole of the file at path in out, read in one piece; false when it cannot be read.
bool read_file(const std::string &path, std::vector<uint8_t> &out);

// Every regular file under dir (recursively), named by its path relative to dir, in byte order
// of the names so that an image is the same on every machine.
bool collect_folder(const std::string &dir, std::vector<file> &files, std::string &err);

// Where the file after one at `offset` of `size` bytes starts.
uint32_t next_offset(uint32_t offset, uint32_t size);

}  // namespace mkromfs
