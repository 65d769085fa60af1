#pragma once

// The personal certificate store: a folder of certificate files, read only.

#include "certservices/certificate.h"
#include "core/expected.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// Files larger than this are skipped: no certificate file comes near it.
inline constexpr std::uintmax_t maxStoreFileSize = 4 * 1024 * 1024;

struct SkippedStoreFile {
    std::string name;
    std::string reason;
};

struct StoreContents {
    std::vector<Certificate>
        certificates; // files in the byte order of their names, then file order
    std::vector<SkippedStoreFile> skipped; // files that were not read, and why
};

struct StoreOpenError {
    std::filesystem::path folder;
    std::string reason;
};

// ORVANE_CERT_STORE when set, else ${XDG_DATA_HOME:-$HOME/.local/share}/orvane/certificates.
// Empty when neither it nor HOME is set.
std::filesystem::path personalStorePath();

// Sees one certificate of the store while it is read, and may take it; returns false to stop
// the reading.
using StoreVisitor = std::function<bool(Certificate&)>;

// Hands every certificate of every regular file of the folder to visit, in store order, with one
// file in memory at a time. A missing folder is an empty store; a folder that cannot be read
// cannot be opened. Returns the files that were skipped, as readCertificateStore tells them.
Expected<std::vector<SkippedStoreFile>, StoreOpenError>
visitCertificateStore(const std::filesystem::path& folder, const StoreVisitor& visit);

// visitCertificateStore of personalStorePath().
Expected<std::vector<SkippedStoreFile>, StoreOpenError>
visitPersonalStore(const StoreVisitor& visit);

// Every certificate of every regular file of the folder. A missing folder is an empty store;
// a folder that cannot be read cannot be opened. Files that hold no certificate are skipped, and
// devices, fifos, sockets and oversized files are skipped without being read.
Expected<StoreContents, StoreOpenError> readCertificateStore(const std::filesystem::path& folder);

// readCertificateStore of personalStorePath().
Expected<StoreContents, StoreOpenError> readPersonalStore();

} // namespace orvane
