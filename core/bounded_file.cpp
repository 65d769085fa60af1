#include "core/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

Expected<std::vector<unsigned char>, FileReadError> readOpened(int fd, std::size_t limit) {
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
    if (!S_ISREG(info.st_mode)) {
        return unexpected(FileReadError{FileReadError::Kind::notRegular});
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        return unexpected(FileReadError{FileReadError::Kind::tooLarge});
    }
    // One byte past the limit tells a file that grew too large, whatever its size said.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size) + 1);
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
    return readOpened(::open(path.c_str(), openFlags), limit);
}

Expected<std::vector<unsigned char>, FileReadError>
readBoundedFileAt(int folder, const std::string& name, std::size_t limit) {
    return readOpened(::openat(folder, name.c_str(), openFlags), limit);
}

} // namespace orvane
