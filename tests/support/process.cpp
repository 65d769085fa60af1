/*
 * Runs a program without a shell and reports its exit code and output. runProcess merges standard
 * output and standard error into one pipe and reads it until end of file before waiting for the
 * child. runCaptured gives the child temporary files as standard input, output and error, waits,
 * then reads the two output files back. Both leave exitCode at -1 when nothing could be started or
 * the child did not exit normally.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

namespace {

// argv as execvp takes it: pointers into the strings, closed by a null pointer.
std::vector<char*> execArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // execvp takes char* const[], but it does not write through these pointers, so casting
        // away const is harmless.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
    ProcessResult result;
    if (argv.empty()) {
        return result;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return result;
    }
    // The argument array is built before fork, so the child only duplicates descriptors and execs.
    std::vector<char*> args = execArguments(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(args[0], args.data());
        // Reached only when exec fails, so the parent then sees exit code 127.
        _exit(127);
    }
    // The parent closes its write end so that read reports end of file once the child closes its
    // own. Reading before waitpid keeps a child with large output from blocking on a full pipe.
    close(pipeFds[1]);
    char buffer[4096];
    while (true) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string readBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

} // namespace

CapturedRun runCaptured(const std::vector<std::string>& argv, const std::string& input) {
    CapturedRun result;
    File in(std::tmpfile(), std::fclose), out(std::tmpfile(), std::fclose),
        err(std::tmpfile(), std::fclose);
    if (argv.empty() || !in || !out || !err ||
        std::fwrite(input.data(), 1, input.size(), in.get()) != input.size() ||
        std::fflush(in.get()) != 0) {
        return result;
    }
    // Rewound after the flush because the child shares this file's offset through dup2 and must
    // read input from its start.
    std::rewind(in.get());
    std::vector<char*> args = execArguments(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        return result;
    }
    if (pid == 0) {
        dup2(fileno(in.get()), STDIN_FILENO);
        dup2(fileno(out.get()), STDOUT_FILENO);
        dup2(fileno(err.get()), STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // Waiting before reading is possible here because the temporary files, unlike a pipe, never
    // fill up and block the child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    // readBack rewinds first, since the child's writes moved the shared offset to the end of each
    // file.
    result.out = readBack(out.get());
    result.err = readBack(err.get());
    return result;
}

} // namespace orvane::test
