// What the shell's own files share: the allocation counters and the file helpers.
#pragma once

#include "shell/zelqsh.h"

namespace zelqsh {

zelqsh_counters &counters();
// Reads a whole file into a new block of pool 1 (NUL-terminated); 0, or -1.
int read_whole_file(const char *path, char **text, int *len);
// Whether the file can be opened for reading.
bool file_exists(const char *path);
// Runs one simple command or group node as a job of env (the executor's type-0 step).
int run_simple(zelqsh_env *env, zelqsh_node *node, zelqsh_node *tree, int from_pipe);
// The interactive console loop (never returns).
void console_loop(zelqsh_env *shell);

}  // namespace zelqsh
