#include "certservices/certificate_file.h"

#include "core/bounded_file.h"

namespace orvane {

Expected<Bytes, std::string> readCertificateFile(const std::string& path) {
    auto bytes = readBoundedFile(path, maxCertificateFileSize);
    if (bytes) {
        return std::move(bytes).value();
    }
    switch (bytes.error().kind) {
    case FileReadError::Kind::tooLarge:
    case FileReadError::Kind::cannotRead:
        return unexpected(std::string("Ошибка чтения файла сертификата."));
    case FileReadError::Kind::cannotOpen:
    case FileReadError::Kind::isFolder:
    case FileReadError::Kind::notRegular:
        break;
    }
    return unexpected(std::string("Ошибка открытия файла сертификата."));
}

} // namespace orvane
