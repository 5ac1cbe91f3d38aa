// Card images for loop-recording tests, built on the host: a sparse FAT32 image as mkfs.fat
// makes it, folders and small files (clips) through mtools with the dates asked for, and large
// files (fillers, locked clips) whose clusters are only allocated: a contiguous cluster chain is
// written into both FATs and the directory entry, the data area is never touched, so gigabytes
// cost nothing on the host's disk. fsck.fat -n and mtools read the result.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "host_tools.h"

namespace cardimg {

using hosttools::sh;

struct file {
    std::string path;        // "/NORMAL/2015-3-7-9-5-2.MP4" (its folder is made)
    std::string date;        // as touch -d takes it: "2015-03-07 09:05:02"
    uint64_t size = 0;       // allocated only, when `src` is empty
    std::string src;         // a host file copied whole (a small clip)
    bool readonly = false;
};

// The FAT32 layout of an image.
struct layout {
    uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, fat_sectors = 0, root = 0, fsinfo = 0, clusters = 0;
    uint64_t data = 0;   // byte offset of cluster 2
    uint64_t cluster_bytes() const { return uint64_t(bps) * spc; }
    uint64_t offset_of(uint32_t c) const { return data + uint64_t(c - 2) * cluster_bytes(); }
};

class image {
public:
    explicit image(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_LARGEFILE)) { read_layout(); }
    ~image()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0 && l_.bps != 0; }
    const layout &geometry() const { return l_; }

    // Gives the existing empty file `path` a chain of clusters for `size` bytes. "" or an error.
    std::string allocate(const std::string &path, uint64_t size)
    {
        if (!ok()) return "not a FAT32 image";
        if (size >= (1ull << 32)) return "a FAT32 file is below 4 GB";
        uint64_t entry = 0;
        if (!find_entry(path, &entry)) return "no entry for " + path;
        const uint32_t n = uint32_t((size + l_.cluster_bytes() - 1) / l_.cluster_bytes());
        std::vector<uint8_t> fat(size_t(l_.fat_sectors) * l_.bps);
        if (!rd(fat.data(), fat.size(), uint64_t(l_.reserved) * l_.bps)) return "FAT unreadable";
        uint32_t first = 0;
        if (n) {
            uint32_t run = 0;
            for (uint32_t c = 2; c < l_.clusters + 2 && run < n; c++) {
                run = (rd_le32(&fat[c * 4]) & 0x0fffffffu) == 0 ? run + 1 : 0;
                if (run == n) first = c - n + 1;
            }
            if (!first) return "no room for " + std::to_string(size) + " bytes";
            for (uint32_t i = 0; i < n; i++)
                wr_le32(&fat[(first + i) * 4], i + 1 == n ? 0x0fffffffu : first + i + 1);
            for (uint32_t k = 0; k < l_.fats; k++)
                if (!wr(fat.data(), fat.size(), (uint64_t(l_.reserved) + uint64_t(k) * l_.fat_sectors) * l_.bps))
                    return "FAT unwritable";
        }
        uint8_t e[32];
        if (!rd(e, 32, entry)) return "entry unreadable";
        wr_le16(e + 0x14, first >> 16);
        wr_le16(e + 0x1a, first & 0xffff);
        wr_le32(e + 0x1c, uint32_t(size));
        if (!wr(e, 32, entry)) return "entry unwritable";
        uint8_t info[512];
        const uint64_t at = uint64_t(l_.fsinfo) * l_.bps;
        if (l_.fsinfo && rd(info, 512, at) && rd_le32(info) == 0x41615252u) {
            const uint32_t free_count = rd_le32(info + 488);
            if (free_count != 0xffffffffu) wr_le32(info + 488, free_count - n);
            wr_le32(info + 492, first + n);
            if (!wr(info, 512, at)) return "FSInfo unwritable";
        }
        return "";
    }

private:
    int fd_;
    layout l_;

    bool rd(void *b, size_t n, uint64_t at) { return pread64(fd_, b, n, off64_t(at)) == ssize_t(n); }
    bool wr(const void *b, size_t n, uint64_t at) { return pwrite64(fd_, b, n, off64_t(at)) == ssize_t(n); }

    void read_layout()
    {
        uint8_t b[512];
        if (fd_ < 0 || !rd(b, 512, 0) || rd_le16(b + 0x16) != 0) return;   // FAT32: no 16-bit FAT size
        l_.bps = rd_le16(b + 0x0b);
        l_.spc = b[0x0d];
        l_.reserved = rd_le16(b + 0x0e);
        l_.fats = b[0x10];
        l_.fat_sectors = rd_le32(b + 0x24);
        l_.root = rd_le32(b + 0x2c);
        l_.fsinfo = rd_le16(b + 0x30);
        const uint32_t total = rd_le32(b + 0x20);
        const uint32_t data_sector = l_.reserved + l_.fats * l_.fat_sectors;
        if (!l_.bps || !l_.spc) return;
        l_.data = uint64_t(data_sector) * l_.bps;
        l_.clusters = (total - data_sector) / l_.spc;
    }

    uint32_t next_cluster(uint32_t c)
    {
        uint8_t v[4];
        if (!rd(v, 4, uint64_t(l_.reserved) * l_.bps + uint64_t(c) * 4)) return 0x0fffffffu;
        return rd_le32(v) & 0x0fffffffu;
    }

    static std::string upper(std::string s)
    {
        for (char &ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }

    // The byte offset of the short entry named `name` (long or 8.3 name) in the directory that
    // starts at cluster `dir`; its first cluster in `*cl`.
    bool find_in(uint32_t dir, const std::string &name, uint64_t *entry, uint32_t *cl)
    {
        std::string lfn;
        std::vector<uint8_t> buf(l_.cluster_bytes());
        for (uint32_t c = dir; c >= 2 && c < 0x0ffffff8u; c = next_cluster(c)) {
            if (!rd(buf.data(), buf.size(), l_.offset_of(c))) return false;
            for (size_t i = 0; i < buf.size(); i += 32) {
                const uint8_t *e = &buf[i];
                if (e[0] == 0) return false;
                if (e[0] == 0xe5) { lfn.clear(); continue; }
                if (e[11] == 0x0f) {
                    static const int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
                    std::string part;
                    for (int k : at) {
                        const uint32_t ch = rd_le16(e + k);
                        if (ch == 0 || ch == 0xffff) break;
                        part += char(ch < 0x80 ? ch : '?');
                    }
                    lfn = (e[0] & 0x40) ? part : part + lfn;
                    continue;
                }
                std::string sfn;
                for (int k = 0; k < 8 && e[k] != ' '; k++) sfn += char(e[k]);
                if (e[8] != ' ') {
                    sfn += '.';
                    for (int k = 8; k < 11 && e[k] != ' '; k++) sfn += char(e[k]);
                }
                if (upper(lfn) == upper(name) || sfn == upper(name)) {
                    *entry = l_.offset_of(c) + i;
                    *cl = rd_le16(e + 0x14) << 16 | rd_le16(e + 0x1a);
                    return true;
                }
                lfn.clear();
            }
        }
        return false;
    }

    bool find_entry(const std::string &path, uint64_t *entry)
    {
        uint32_t dir = l_.root;
        size_t at = 1;
        while (at <= path.size()) {
            const size_t slash = path.find('/', at);
            const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            uint32_t cl = 0;
            if (!find_in(dir, part, entry, &cl)) return false;
            if (slash == std::string::npos) return true;
            dir = cl;
            at = slash + 1;
        }
        return false;
    }
};

// Adds `files` to the FAT32 image `img` (their folders made on the way), `work` a folder for the
// copies on the way. "" or the error.
inline std::string add(const std::string &img, const std::string &work, const std::vector<file> &files)
{
    int st = 0;
    std::string o;
    const std::string m = " -i '" + img + "' ";
    for (size_t i = 0; i < files.size(); i++) {
        const file &f = files[i];
        // the folders on the way
        for (size_t s = f.path.find('/', 1); s != std::string::npos; s = f.path.find('/', s + 1))
            sh("mmd" + m + "'::" + f.path.substr(0, s) + "' 2>/dev/null");
        const std::string tmp = work + "/cardimg_" + std::to_string(i);
        std::string cmd = f.src.empty() ? ": > '" + tmp + "'" : "cp '" + f.src + "' '" + tmp + "'";
        cmd += " && touch -d '" + f.date + "' '" + tmp + "' && mcopy -m" + m + "'" + tmp + "' '::" + f.path + "'";
        cmd += " && rm -f '" + tmp + "'";
        o = sh(cmd + " 2>&1", &st);
        if (st) return o;
        if (f.src.empty() && f.size) {
            image im(img);
            const std::string e = im.allocate(f.path, f.size);
            if (!e.empty()) return e;
        }
        if (f.readonly) {
            o = sh("mattrib" + m + "+r '::" + f.path + "' 2>&1", &st);
            if (st) return o;
        }
    }
    o = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    return st ? o : "";
}

// Builds `img` of `mb` megabytes (FAT32, 32 KiB clusters) holding `files`. "" or the error.
inline std::string build(const std::string &img, const std::string &work, uint64_t mb, const std::vector<file> &files)
{
    int st = 0;
    const std::string o = sh("rm -f '" + img + "' && mkfs.fat -F 32 -s 64 -C '" + img + "' " + std::to_string(mb * 1024) + " 2>&1", &st);
    if (st) return o;
    return add(img, work, files);
}

}  // namespace cardimg
