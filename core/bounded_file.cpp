#include "core/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Which files besides regular ones are read.
enum class Accept { regularOnly, streams };

Expected<std::vector<unsigned char>, FileReadError> readOpened(int fd, std::size_t limit,
                                                               Accept accept) {
    const Descriptor file(fd);
    if (fd < 0) {
        return unexpected(FileReadError{FileReadError::Kind::cannotOpen, errno});
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return unexpected(FileReadError{FileReadError::Kind::cannotOpen, errno});
    }
    if (S_ISDIR(info.st_mode)) {
        return unexpected(FileReadError{FileReadError::Kind::isFolder});
    }
    const bool regular = S_ISREG(info.st_mode);
    if (!regular && accept == Accept::regularOnly) {
        return unexpected(FileReadError{FileReadError::Kind::notRegular});
    }
    if (regular && static_cast<std::uintmax_t>(info.st_size) > limit) {
        return unexpected(FileReadError{FileReadError::Kind::tooLarge});
    }
    // One byte past the limit tells a file that grew too large, whatever its size said, and a
    // device that never ends.
    const std::size_t expected = regular ? static_cast<std::size_t>(info.st_size) : 4095;
    std::vector<unsigned char> bytes(std::min(limit, expected) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit) {
                return unexpected(FileReadError{FileReadError::Kind::tooLarge});
            }
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stream inherited in non-blocking mode: wait for its writer.
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (got < 0) {
            return unexpected(FileReadError{FileReadError::Kind::cannotRead, errno});
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) {
        return unexpected(FileReadError{FileReadError::Kind::tooLarge});
    }
    bytes.resize(filled);
    return bytes;
}

constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

Expected<std::vector<unsigned char>, FileReadError> readBoundedFile(const std::string& path,
                                                                    std::size_t limit) {
    return readOpened(::open(path.c_str(), openFlags), limit, Accept::regularOnly);
}

Expected<std::vector<unsigned char>, FileReadError>
readBoundedFileAt(int folder, const std::string& name, std::size_t limit) {
    return readOpened(::openat(folder, name.c_str(), openFlags), limit, Accept::regularOnly);
}

Expected<std::vector<unsigned char>, FileReadError> readBoundedInput(const std::string& path,
                                                                     std::size_t limit) {
    // The open never waits: a named fifo without a writer reads as empty, and a pipe whose
    // writer has not written yet is waited for by the reading.
    return readOpened(::open(path.c_str(), openFlags), limit, Accept::streams);
}

Expected<std::vector<unsigned char>, FileReadError> readBoundedStandardInput(std::size_t limit) {
    return readOpened(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), limit, Accept::streams);
}

} // namespace orvane
