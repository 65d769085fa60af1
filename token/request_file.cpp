#include "token/request_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane {

namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t lineLength = 76;
constexpr unsigned maxAttempts = 9999;

// Requests carry the holder's INN and SNILS: for the owner's eyes only.
constexpr mode_t fileMode = 0600;

constexpr auto createFailed = RequestFileFailure::create;
constexpr auto writeFailed = RequestFileFailure::write;

// Closes a descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and tells whether the close succeeded (it can report a failed write).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// A temporary file that is removed unless it has been moved into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates a fresh, unguessable name in folder; the descriptor is open for writing.
    int create(const std::string& folder) {
        std::random_device random;
        for (int tries = 0; tries < 100; ++tries) {
            char name[32];
            std::snprintf(name, sizeof name, ".orvane-%08x.tmp", random());
            std::string candidate = folder + name;
            const int fd =
                ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
            if (fd >= 0) {
                path_ = std::move(candidate);
                return fd;
            }
            if (errno != EEXIST) {
                return -1;
            }
        }
        return -1;
    }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

enum class Placed { done, taken, failed, unsupported };

// Gives the temporary file its final name unless that name is taken. Where the file system
// cannot rename without replacing, a hard link does the same; failing that, a check before the
// rename is the best there is.
Placed placeWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Placed::done;
    }
    if (errno == EEXIST) {
        return Placed::taken;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return Placed::failed;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Placed::done;
    }
    if (errno == EEXIST) {
        return Placed::taken;
    }
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) {
        return Placed::taken;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::done : Placed::failed;
}

// Gives an unnamed file (O_TMPFILE) a name, never replacing a file. Linking through /proc needs
// /proc; linking the descriptor itself needs a privilege. Without either the caller writes
// through a named temporary file instead.
Placed linkUnnamed(int fd, const std::string& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return Placed::done;
    }
    if (errno == EEXIST) {
        return Placed::taken;
    }
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) {
        return Placed::done;
    }
    if (errno == EEXIST) {
        return Placed::taken;
    }
    return Placed::unsupported;
}

void syncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

} // namespace

std::string encodeRequestBase64(std::span<const unsigned char> der) {
    const std::size_t characters = (der.size() + 2) / 3 * 4;
    std::string text;
    text.reserve(characters + characters / lineLength * 2);
    std::size_t onLine = 0;
    auto put = [&](char c) {
        if (onLine == lineLength) {
            text += "\r\n";
            onLine = 0;
        }
        text += c;
        ++onLine;
    };
    for (std::size_t i = 0; i < der.size(); i += 3) {
        const std::size_t rest = der.size() - i;
        const unsigned group = (unsigned{der[i]} << 16) |
                               (rest > 1 ? unsigned{der[i + 1]} << 8 : 0U) |
                               (rest > 2 ? unsigned{der[i + 2]} : 0U);
        put(base64Alphabet[(group >> 18) & 0x3F]);
        put(base64Alphabet[(group >> 12) & 0x3F]);
        put(rest > 1 ? base64Alphabet[(group >> 6) & 0x3F] : '=');
        put(rest > 2 ? base64Alphabet[group & 0x3F] : '=');
    }
    // Only when every line is full, with no padding, does the last one keep its line break.
    if (!der.empty() && der.size() % 57 == 0) {
        text += "\r\n";
    }
    return text;
}

std::string requestFolder(std::string_view outputDir) {
    std::string folder(outputDir);
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string requestFileName(std::string_view folder, std::string_view serialPrefix,
                            std::string_view stamp, unsigned attempt) {
    std::string name = std::string(folder) + std::string(serialPrefix) + "-" + std::string(stamp);
    if (attempt > 1) {
        name += "_" + std::to_string(attempt);
    }
    return name + ".req";
}

namespace {

// Where the file system has no unnamed files: the text goes to a hidden temporary file that is
// renamed when complete. A run killed meanwhile leaves that file behind.
RequestFileResult writeThroughNamedFile(const std::string& folder, std::string_view serialPrefix,
                                        std::string_view stamp, std::string_view content) {
    TemporaryFile temporary;
    FileDescriptor fd(temporary.create(folder));
    if (fd.get() < 0) {
        return unexpected(createFailed);
    }
    if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 || !fd.close()) {
        return unexpected(writeFailed);
    }
    for (unsigned attempt = 1; attempt <= maxAttempts; ++attempt) {
        std::string path = requestFileName(folder, serialPrefix, stamp, attempt);
        switch (placeWithoutReplacing(temporary.path(), path)) {
        case Placed::done:
            temporary.release();
            syncFolder(folder);
            return path;
        case Placed::taken:
            continue;
        case Placed::failed:
        case Placed::unsupported:
            return unexpected(createFailed);
        }
    }
    return unexpected(createFailed);
}

} // namespace

RequestFileResult writeRequestFile(std::string_view outputDir, std::string_view serialPrefix,
                                   std::string_view stamp, std::string_view content) {
    const std::string folder = requestFolder(outputDir);
    // An unnamed file has no name until it is complete, so a run killed halfway leaves nothing.
    FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode));
    if (fd.get() < 0) {
        // EISDIR: a kernel that does not know O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return writeThroughNamedFile(folder, serialPrefix, stamp, content);
        }
        return unexpected(createFailed);
    }
    if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
        return unexpected(writeFailed);
    }
    for (unsigned attempt = 1; attempt <= maxAttempts; ++attempt) {
        std::string path = requestFileName(folder, serialPrefix, stamp, attempt);
        switch (linkUnnamed(fd.get(), path)) {
        case Placed::done:
            syncFolder(folder);
            return path;
        case Placed::taken:
            continue;
        case Placed::failed:
            return unexpected(createFailed);
        case Placed::unsupported:
            return writeThroughNamedFile(folder, serialPrefix, stamp, content);
        }
    }
    return unexpected(createFailed);
}

} // namespace orvane
