// peak-rss PROGRAM [ARGS...]: runs the program and, once it has ended, writes its peak resident
// memory as the last line of standard error: "peak-rss: KILOBYTES". A child forked from a large
// process (Python's subprocess) starts its count with that process's memory, which survives exec;
// forked from this small one, the count is the program's own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak-rss PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("peak-rss: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "peak-rss: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("peak-rss: wait4");
            return 2;
        }
    }
    std::fprintf(stderr, "peak-rss: %ld\n", usage.ru_maxrss);
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
