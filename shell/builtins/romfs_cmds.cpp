// ramdisk and romfs: the RAM disk's set-up, filling, saving, status and removal; listing the
// ROMFS image, loading one of its files into memory, copying its files to a card, and the small
// start-up log kept on the card.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>

#include "builtins.h"
#include "storage/ff.h"
#include "storage/ramdisk.h"
#include "storage/romfs.h"


namespace {

constexpr UW COPY_CHUNK = 64 * 1024;
constexpr UW DRAM_START = 0xc0000000u, DRAM_END = 0xd0000000u;

void ramdisk_usage(zelqsh_env *env, const char *name)
{
    zelqsh_printf(env,
                  "Usage: %s setup <size in KB>\n       %s create <file>\n       %s save <file>\n"
                  "       %s status\n       %s destroy\n",
                  name, name, name, name, name);
}

const char romfs_usage_text[] =
    "Usage: ls - list ROMFS files\n"
    "       inodes - list ROMFS inode tree\n"
    "       load [name] [addr] - load data to memory\n"
    "       save [slot] [name|all] [fpos]- save file to storage\n"
    "       log_init [slot] - log the statistics of ROMFS initialized flag\n";

void print_tree(zelqsh_env *env, const romfs_node *n, int depth)
{
    for (; n; n = n->sibling) {
        for (int i = 0; i < depth; ++i) zelqsh_printf(env, "    ");
        if (n->type == ROMFS_NODE_FILE) {
            zelqsh_printf(env, "%s\n", n->name);
        } else {
            zelqsh_printf(env, "%s/\n", n->name[0] ? n->name : "");
            print_tree(env, n->child, depth + 1);
        }
    }
}

// "d:\romfs\name", with the folders of a name like "gui/icons/a.bmp" made on the way.
int make_dirs(char letter, const char *name, char *path, UW size)
{
    UW len = static_cast<UW>(snprintf(path, size, "%c:\\romfs", letter));
    ff_mkdir(path);   // an existing folder is fine
    if (len + 1 >= size) return -1;
    path[len++] = '\\';
    for (const char *p = name; *p; ++p) {
        if (len + 1 >= size) return -1;
        if (*p == '/') {
            path[len] = 0;
            ff_mkdir(path);
            path[len++] = '\\';
        } else {
            path[len++] = *p;
        }
    }
    path[len] = 0;
    return 0;
}

int save_one(char letter, const char *name, UW pos)
{
    const int size = romfs_get_file_size(name);
    if (size < 0) {
        log_printf("file is not existent");
        return -1;
    }
    void *aligned = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&aligned, &raw, COPY_CHUNK, 32, 1) < 0 || !aligned) {
        log_printf("get_align_buf failure");
        return -1;
    }
    int r = 0;
    char path[300];
    ff_file *f = nullptr;
    if (pos > static_cast<UW>(size)) {
        log_printf("file position exceed to file end");
        r = -1;
    } else if (make_dirs(letter, name, path, sizeof path) < 0 || !(f = ff_fopen(path, "w"))) {
        log_printf("%s save failure", name);
        r = -1;
    } else {
        for (UW at = pos; at < static_cast<UW>(size);) {
            const int got = romfs_read_file(name, aligned, COPY_CHUNK, at);
            if (got <= 0) {
                log_printf("romfs %s load failed!", name);
                r = -1;
                break;
            }
            if (ff_fwrite(aligned, 1, static_cast<UW>(got), f) != static_cast<UW>(got)) {
                log_printf("%s save failure", name);
                r = -1;
                break;
            }
            at += static_cast<UW>(got);
        }
        if (ff_fclose(f) < 0 && r == 0) {
            log_printf("%s save failure", name);
            r = -1;
        }
    }
    if (rel_mpl_align_buf_heap(raw, 1) < 0) log_printf("rel_align_buf failure");
    return r;
}

int romfs_save(zelqsh_env *env, char letter, const char *what, UW pos)
{
    if (strcmp(what, "all") != 0) return save_one(letter, what, pos);
    const int count = romfs_get_file_count();
    if (count < 0) return -1;
    int saved = 0;
    for (int i = 0; i < count; ++i) {
        char name[ROMFS_NAME_SIZE];
        if (romfs_get_file_name(i, name, sizeof name) == 0 && save_one(letter, name, pos) == 0) ++saved;
    }
    log_printf("save %d files in %d files of ROMFS", saved, count);
    return saved == count ? 0 : -1;
}

// The log's modes: a mode entry, its keys, an empty entry; "end" closes the table.
struct log_entry {
    const char *name;
    int value;
};
constexpr log_entry log_modes[] = {
    {"log_init", 0}, {"total_count", 0}, {"success_count", 0}, {"fail_count", 0}, {"", 0}, {"end", 0},
};

int key_add(const char *key, int success)
{
    if (strcmp(key, "total_count") == 0) return 1;
    if (strcmp(key, "success_count") == 0) return success ? 1 : 0;
    if (strcmp(key, "fail_count") == 0) return success ? 0 : 1;
    return 0;
}

// The number after "key=" at the start of a line of text, 0 when the key is not there.
int key_value(const char *text, const char *key)
{
    const UW klen = static_cast<UW>(strlen(key));
    for (const char *p = text; *p; ++p) {
        if ((p == text || p[-1] == '\n' || p[-1] == '\r') && strncmp(p, key, klen) == 0 && p[klen] == '=') {
            int v = 0;
            for (const char *d = p + klen + 1; *d >= '0' && *d <= '9'; ++d) v = v * 10 + (*d - '0');
            return v;
        }
    }
    return 0;
}

UW log_saved;   // the start-up result is recorded once per run

}  // namespace

extern "C" {

int romfs_log_update(int drive, const char *log, int success, const char *mode)
{
    if (drive < 0 || drive > 25 || !log || !mode) return -1;
    const char letter = static_cast<char>('a' + drive);
    char path[300];
    snprintf(path, sizeof path, "%c:\\romfs", letter);
    ff_mkdir(path);
    snprintf(path, sizeof path, "%c:\\romfs\\%s", letter, log);
    const log_entry *m = log_modes;
    while (strcmp(m->name, "end") != 0 && strcmp(m->name, mode) != 0) {
        while (m->name[0]) ++m;   // past this mode's keys
        ++m;
    }
    if (strcmp(m->name, "end") == 0) {
        log_printf("no romfs_log mode match");
        return -1;
    }
    ff_stat st;
    char text[512];
    UW len = 0;
    int values[8] = {};
    int nkeys = 0;
    const bool exists = ff_fstat(path, &st) == 0;
    ff_file *f = ff_fopen(path, exists ? "r+" : "w");
    if (!f) {
        log_printf("ff_fopen failed");
        return -1;
    }
    if (exists) {
        const UW want = st.size < sizeof text - 1 ? static_cast<UW>(st.size) : sizeof text - 1;
        const UW got = ff_fread(text, 1, want, f);
        if (got != want) {
            log_printf("ff_fread failed");
            ff_fclose(f);
            return -1;
        }
        text[got] = 0;
    }
    for (const log_entry *k = m + 1; k->name[0] && nkeys < 8; ++k, ++nkeys)
        values[nkeys] = (exists ? key_value(text, k->name) : 0) + key_add(k->name, success);
    nkeys = 0;
    for (const log_entry *k = m + 1; k->name[0] && nkeys < 8; ++k, ++nkeys)
        len += static_cast<UW>(snprintf(text + len, sizeof text - len, "%s=%d\n\r", k->name, values[nkeys]));
    if (exists && ff_fseek(f, 0, 0) < 0) {
        log_printf("ff_fseek failed");
        ff_fclose(f);
        return -1;
    }
    if (ff_fwrite(text, 1, len, f) != len) {
        log_printf("ff_fwrite failed");
        ff_fclose(f);
        return -1;
    }
    if (ff_fclose(f) < 0) {
        log_printf(exists ? "ff_fclose failed" : "ff_close failed");
        return -1;
    }
    return 0;
}

int romfs_log_init(int drive)
{
    if (log_saved) return 0;
    log_saved = 1;
    return romfs_log_update(drive, "log_init.txt", romfs_is_initialized(), "log_init");
}

int cmd_ramdisk(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        ramdisk_usage(env, argv[0]);
        return -1;
    }
    const char *sub = argv[1];
    int r;
    if (argc == 3 && strcmp(sub, "setup") == 0) {
        UW kb = 0;
        r = str_to_u32(argv[2], &kb);
        if (r < 0) {
            ramdisk_usage(env, argv[0]);
            return r;
        }
        r = kb > 0xffffffffu / 1024 ? -3 : ramdisk_create(kb * 1024);   // more than memory holds
        if (r < 0) zelqsh_printf(env, "rd_setup(%d) failed (%d)\n", static_cast<int>(kb * 1024), r);
    } else if (argc == 3 && strcmp(sub, "create") == 0) {
        r = ramdisk_create_from_file(argv[2]);
        if (r < 0) zelqsh_printf(env, "rd_create_from_file() failed (%d)\n", r);
    } else if (argc == 3 && strcmp(sub, "save") == 0) {
        r = ramdisk_save(argv[2]);
        if (r < 0) zelqsh_printf(env, "rd_save_to_file() failed (%d)\n", r);
    } else if (argc == 2 && strcmp(sub, "status") == 0) {
        ramdisk_info info;
        r = ramdisk_get_info(&info);
        if (r == 0 && !info.buf) r = -1;   // no disk to report
        if (r < 0) {
            zelqsh_printf(env, "rd_status() failed (%d)\n", r);
        } else {
            zelqsh_printf(env, "rdptr:\t0x%.8x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(info.buf)));
            zelqsh_printf(env, "size:\t\t%d KB\n", static_cast<int>(info.size / 1024));
            zelqsh_printf(env, "bs:\t\t%d Bytes\n", static_cast<int>(info.sector_size));
            zelqsh_printf(env, "ns:\t\t%d sectors\n", static_cast<int>(info.sectors));
            zelqsh_printf(env, "nswrite:\t%d times\n", static_cast<int>(info.nwrite));
            zelqsh_printf(env, "nsread:\t%d times\n", static_cast<int>(info.nread));
        }
    } else if (argc == 2 && strcmp(sub, "destroy") == 0) {
        r = ramdisk_destroy();
        if (r < 0) zelqsh_printf(env, "rd_destroy() failed (%d)\n", r);
    } else {
        ramdisk_usage(env, argv[0]);
        return -2;
    }
    return r;
}

int cmd_romfs(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        zelqsh_printf(env, "%s", romfs_usage_text);
        return -1;
    }
    const char *sub = argv[1];
    if (argc == 2 && strcmp(sub, "ls") == 0) {
        const int count = romfs_get_file_count();
        for (int i = 0; i < count; ++i) {
            char name[ROMFS_NAME_SIZE];
            if (romfs_get_file_name(i, name, sizeof name) == 0)
                zelqsh_printf(env, "%s\t%d\n", name, romfs_get_size_by_index(i));
        }
        zelqsh_printf(env, "file count\t%d\n", count < 0 ? 0 : count);
        return count < 0 ? -1 : 0;
    }
    if (argc == 2 && strcmp(sub, "inodes") == 0) {
        const romfs_node *root = romfs_get_root();
        if (!root) return -1;
        print_tree(env, root->child, 0);
        return 0;
    }
    if (argc == 4 && strcmp(sub, "load") == 0) {
        UW addr = 0;
        const int size = romfs_get_file_size(argv[2]);
        int r = str_to_u32(argv[3], &addr);
        // the file must land in DRAM, whole
        if (r >= 0 && (size < 0 || addr < DRAM_START || addr >= DRAM_END ||
                       static_cast<UW>(size) > DRAM_END - addr))
            r = -1;
        if (r >= 0) r = romfs_read_file(argv[2], reinterpret_cast<void *>(static_cast<uintptr_t>(addr)),
                                        static_cast<UW>(size), 0);
        if (r < 0 || (size > 0 && r != size)) {
            zelqsh_printf(env, "romfs %s load failed!\n", argv[2]);
            return r < 0 ? r : -1;
        }
        return 0;
    }
    if ((argc == 4 || argc == 5) && strcmp(sub, "save") == 0) {
        char letter = argv[2][0];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter < 'a' || letter > 'z') {
            zelqsh_printf(env, "%s", romfs_usage_text);
            return -10;
        }
        UW pos = 0;
        if (argc == 5 && str_to_u32(argv[4], &pos) < 0) {
            zelqsh_printf(env, "%s", romfs_usage_text);
            return -10;
        }
        return romfs_save(env, letter, argv[3], pos);
    }
    if (argc == 3 && strcmp(sub, "log_init") == 0) {
        char letter = argv[2][0];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter < 'a' || letter > 'z') {
            zelqsh_printf(env, "%s", romfs_usage_text);
            return -10;
        }
        romfs_log_init(letter - 'a');
        return 0;
    }
    zelqsh_printf(env, "%s", romfs_usage_text);
    return -10;
}

}  // extern "C"
