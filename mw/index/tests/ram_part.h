// A raw partition in host memory for the index store: 512-byte sectors, units of spb x bpu
// sectors; it keeps its bytes across a power cycle of the board, as flash would.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "mw/index.h"

namespace idxtest {

// The raw partition: 512-byte sectors, units of one sector unless a test asks for more.
struct part {
    std::vector<UB> bytes;
    UW spb = 1, bpu = 1;
    int formats = 0, erases = 0;
    bool fail_writes = false;
    int fd = -1;   // when set, every write also goes to this file (it outlives a killed process)
    // A power cut for tests: once this many sectors went, writes fail (the sectors of a request
    // before the limit still land), and on_cut is called once at that instant.
    uint64_t written = 0, fail_after = ~uint64_t(0);
    void (*on_cut)() = nullptr;
};
inline part &dev_part() {
    static part p;
    return p;
}
inline int mirror(size_t from, size_t n) {
    part &p = dev_part();
    return p.fd < 0 || pwrite(p.fd, &p.bytes[from], n, off_t(from)) == ssize_t(n) ? 0 : -1;
}
inline int p_isinit(int) { return 1; }
inline int p_init(int, UW) { return 0; }
inline UW p_total(int) { return UW(dev_part().bytes.size() / 512); }
inline bool in(UW first, UW n) { return uint64_t(first + n) * 512 <= dev_part().bytes.size(); }
inline int p_read(int, void *b, UW first, UW n) {
    if (!in(first, n)) return -1;
    memcpy(b, &dev_part().bytes[first * 512], n * 512);
    return 0;
}
inline int p_write(int, const void *b, UW first, UW n) {
    part &p = dev_part();
    if (!in(first, n) || p.fail_writes) return -1;
    if (p.written + n > p.fail_after) {
        const UW room = p.fail_after > p.written ? UW(p.fail_after - p.written) : 0;
        memcpy(&p.bytes[first * 512], b, room * 512);
        p.written += room;
        p.fail_writes = true;
        if (void (*cut)() = p.on_cut) p.on_cut = nullptr, cut();
        return -1;
    }
    memcpy(&p.bytes[first * 512], b, n * 512);
    p.written += n;
    return mirror(size_t(first) * 512, size_t(n) * 512);
}
inline int p_format(int, UW) {
    dev_part().formats++;
    std::fill(dev_part().bytes.begin(), dev_part().bytes.end(), 0xff);
    return mirror(0, dev_part().bytes.size());
}
inline int p_geo(int, UW *ss, UW *spb, UW *bpu) {
    *ss = 512;
    *spb = dev_part().spb;
    *bpu = dev_part().bpu;
    return 0;
}
inline int p_erase(int, UW first, UW n) {
    dev_part().erases++;
    const UW unit = dev_part().spb * dev_part().bpu * 512;
    std::fill(dev_part().bytes.begin() + first * unit, dev_part().bytes.begin() + (first + n) * unit, 0xff);
    return mirror(size_t(first) * unit, size_t(n) * unit);
}
inline const idx_raw_dev ram_part = {0, 0, p_isinit, p_init, p_total, p_read, p_write, p_format, p_geo, p_erase};

}  // namespace idxtest
