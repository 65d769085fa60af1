/*
 * Reads a chosen certificate file up to maxCertificateFileSize bytes and folds the bounded
 * reader's error kinds into two: a file too large or unreadable becomes read, and any other kind
 * becomes open.
 */
#include "certservices/certificate_file.h"

#include "core/bounded_file.h"

namespace orvane {

Expected<Bytes, CertificateFileFailure> readCertificateFile(const std::string& path) {
    auto bytes = readBoundedFile(path, maxCertificateFileSize);
    if (bytes) {
        return std::move(bytes).value();
    }
    switch (bytes.error().kind) {
    case FileReadError::Kind::tooLarge:
    case FileReadError::Kind::cannotRead:
        return unexpected(CertificateFileFailure::read);
    case FileReadError::Kind::cannotOpen:
    case FileReadError::Kind::isFolder:
    case FileReadError::Kind::notRegular:
        break;
    }
    return unexpected(CertificateFileFailure::open);
}

} // namespace orvane
