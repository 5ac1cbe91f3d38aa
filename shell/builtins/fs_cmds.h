// What the file, volume and file-test commands share: the job's current directory made the file
// API's, the paths of entries a search found, and the texts of file-system errors.
#pragma once

#include <storage/ff.h>

#include "builtins.h"

extern "C" {
// Text of the calling task's last file-system error: the multi-file operations and ROMFS leave
// a kind and code with the file API; anything else is the kit's own error number.
const char *zelqsh_fs_last_error_text(void);

ZQ_CMD(cmd_cat);
ZQ_CMD(cmd_cd);
ZQ_CMD(cmd_chmod);
ZQ_CMD(cmd_cleandir);
ZQ_CMD(cmd_cp);
ZQ_CMD(cmd_deletedir);
ZQ_CMD(cmd_ls);
ZQ_CMD(cmd_md5);
ZQ_CMD(cmd_mkdir);
ZQ_CMD(cmd_mv);
ZQ_CMD(cmd_pwd);
ZQ_CMD(cmd_rm);
ZQ_CMD(cmd_rmdir);
ZQ_CMD(cmd_touch);
ZQ_CMD(cmd_vol);
ZQ_CMD(cmd_volcfg);
ZQ_CMD(cmd_format);
ZQ_CMD(cmd_drives);
ZQ_CMD(cmd_ioerr);
ZQ_CMD(cmd_savebin);
ZQ_CMD(cmd_morph);
}

namespace zqfs {

constexpr int CWD_OFFLINE = -9999;
constexpr int PATH_MAX_LEN = FF_PATH_LEN;   // characters of a path built from a pattern

// Makes the job's current directory the file API's; prints "cwd '...' is offline!" and gives
// CWD_OFFLINE when its drive cannot be reached.
int enter_cwd(zelqsh_env *env);
// out = the folder that path names from the current folder cwd ("d:\\a\\"), ending with a
// backslash, with "." and ".." folded away ("..\\b" from "d:\\a\\c\\" is "d:\\a\\b\\"); false
// when it does not fit in cap bytes.
bool fold_path(char *out, size_t cap, const char *cwd, const char *path);
// The name of a found entry: its long name, or its short name when it has none.
const char *found_name(const ff_find &f);
bool is_dot(const char *name);
bool has_wildcard(const char *s);
// out = the directory part of `pattern` followed by `name`; false when it does not fit.
bool entry_path(char *out, int cap, const char *pattern, const char *name);
// out = a followed by b; false when it does not fit (out is then left empty).
bool join(char *out, int cap, const char *a, const char *b);
// Slot of a drive letter (either case), -1 for a character that is not a letter.
int slot_of(char letter);
bool medium_present(int slot);
// Writes what the kit still holds of the drive of path (or of the current directory when the
// path names no drive): a command that reports success has its change on the card, which may
// leave the socket right after.
void commit(const zelqsh_env *env, const char *path);

}  // namespace zqfs
