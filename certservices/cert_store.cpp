#include "certservices/cert_store.h"

#include "core/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace orvane {

namespace {

struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The file's bytes, or the reason it is not read.
Expected<Bytes, std::string> readStoreFile(int folder, const std::string& name) {
    auto bytes = readBoundedFileAt(folder, name, maxStoreFileSize);
    if (bytes) {
        return std::move(bytes).value();
    }
    const FileReadError& error = bytes.error();
    switch (error.kind) {
    case FileReadError::Kind::cannotOpen:
        return unexpected(std::string("cannot be opened: ") + std::strerror(error.errorNumber));
    case FileReadError::Kind::isFolder:
    case FileReadError::Kind::notRegular:
        return unexpected(std::string("not a regular file"));
    case FileReadError::Kind::tooLarge:
        return unexpected("larger than " + std::to_string(maxStoreFileSize) + " bytes");
    case FileReadError::Kind::cannotRead:
        break;
    }
    return unexpected(std::string("cannot be read: ") + std::strerror(error.errorNumber));
}

} // namespace

std::filesystem::path personalStorePath() {
    if (auto own = nonEmptyEnv("ORVANE_CERT_STORE"); !own.empty()) {
        return own;
    }
    std::filesystem::path data = nonEmptyEnv("XDG_DATA_HOME");
    if (data.empty() || data.is_relative()) {
        const std::string home = nonEmptyEnv("HOME");
        if (home.empty()) {
            return {};
        }
        data = std::filesystem::path(home) / ".local" / "share";
    }
    return data / "orvane" / "certificates";
}

Expected<std::vector<SkippedStoreFile>, StoreOpenError>
visitCertificateStore(const std::filesystem::path& folder, const StoreVisitor& visit) {
    if (folder.empty()) {
        return unexpected(StoreOpenError{folder, "no store folder: HOME is not set"});
    }
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir) {
        if (errno == ENOENT) {
            return std::vector<SkippedStoreFile>{};
        }
        return unexpected(StoreOpenError{folder, std::strerror(errno)});
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (errno != 0) {
        return unexpected(StoreOpenError{folder, std::strerror(errno)});
    }
    // std::string compares as unsigned bytes: the byte order of the names.
    std::sort(names.begin(), names.end());

    std::vector<SkippedStoreFile> skipped;
    for (const std::string& name : names) {
        auto bytes = readStoreFile(dirfd(dir.get()), name);
        if (!bytes) {
            // A subfolder is no file of the store; say nothing about it.
            struct stat status {};
            if (fstatat(dirfd(dir.get()), name.c_str(), &status, 0) == 0 &&
                S_ISDIR(status.st_mode)) {
                continue;
            }
            skipped.push_back({name, bytes.error()});
            continue;
        }
        auto certificates = certificatesFromFileBytes(*bytes);
        if (certificates.empty()) {
            skipped.push_back({name, "holds no certificate"});
        }
        for (Certificate& certificate : certificates) {
            if (!visit(certificate)) {
                return skipped;
            }
        }
    }
    return skipped;
}

Expected<std::vector<SkippedStoreFile>, StoreOpenError>
visitPersonalStore(const StoreVisitor& visit) {
    return visitCertificateStore(personalStorePath(), visit);
}

Expected<StoreContents, StoreOpenError> readCertificateStore(const std::filesystem::path& folder) {
    StoreContents contents;
    auto skipped = visitCertificateStore(folder, [&](Certificate& certificate) {
        contents.certificates.push_back(std::move(certificate));
        return true;
    });
    if (!skipped) {
        return unexpected(std::move(skipped).error());
    }
    contents.skipped = std::move(skipped).value();
    return contents;
}

Expected<StoreContents, StoreOpenError> readPersonalStore() {
    return readCertificateStore(personalStorePath());
}

} // namespace orvane
