// A small program file that an end-to-end test serves as a "new build": started by the
// updater, it becomes the program named by ZEPHLIN_E2E_NEXT_PROGRAM with the arguments it
// was given (the real program is too large for a release file under the sanitizers).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int, char** argv) {
    const char* next = std::getenv("ZEPHLIN_E2E_NEXT_PROGRAM");
    if (!next) {
        std::fprintf(stderr, "update_relauncher: ZEPHLIN_E2E_NEXT_PROGRAM is not set\n");
        return 2;
    }
    argv[0] = const_cast<char*>(next);
    execv(next, argv);
    std::perror("update_relauncher");
    return 2;
}
