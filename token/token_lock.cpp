#include "token/token_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// A folder of ours: owned by this user and written by no one else.
bool privateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<std::string> TokenLock::runtimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && privateFolder(runtime)) {
        return std::string(runtime);
    }
    const std::string fallback = "/tmp/orvane-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!privateFolder(fallback)) {
        return std::nullopt;
    }
    return fallback;
}

std::string TokenLock::filePath(const std::string& folder, std::string_view serialNumber) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string path = folder + "/orvane-token-";
    for (const char c : serialNumber) {
        const auto byte = static_cast<unsigned char>(c);
        path += digits[byte >> 4];
        path += digits[byte & 0xF];
    }
    return path + ".lock";
}

std::optional<TokenLock> TokenLock::acquire(std::string_view serialNumber) {
    const std::optional<std::string> folder = runtimeFolder();
    if (!folder) {
        return std::nullopt;
    }
    const std::string path = filePath(*folder, serialNumber);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return std::nullopt;
        }
    }
    return TokenLock(fd);
}

TokenLock& TokenLock::operator=(TokenLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TokenLock::~TokenLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace orvane
