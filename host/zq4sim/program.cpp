// `zq4sim --program FILE` (program.h).
#include "program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zq4sim {

// Runs the programmer as a child process and passes its exit code back; a failed fork, a failed
// exec or a child killed by a signal gives 2.
int program_nand(const std::string &file, const std::string &nand_image) {
    // Text still buffered here would otherwise come out after the child's own output.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("zq4sim: --program");
        return 2;
    }
    if (pid == 0) {
        execl(ZQ4_PROGRAM_PATH, ZQ4_PROGRAM_PATH, "--nand", nand_image.c_str(), file.c_str(), (char *)nullptr);
        std::perror("zq4sim: cannot start " ZQ4_PROGRAM_PATH);
        _exit(2);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 2;
    const int code = WEXITSTATUS(status);
    if (code != 0)
        std::fprintf(stderr, "zq4sim: the flash programmer %s (the board is not powered on)\n",
                     code == 1 ? "failed to program some partitions" : "could not run");
    return code;
}

}  // namespace zq4sim
