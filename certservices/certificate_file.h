#pragma once

#include "certservices/certificate.h"
#include "core/expected.h"

#include <cstddef>
#include <string>

namespace orvane {

// A certificate file is never read past this.
inline constexpr std::size_t maxCertificateFileSize = 4 * 1024 * 1024;

// The bytes of a certificate file the person chose, or the message that says why not:
// "Ошибка открытия файла сертификата." when it is no regular file that opens,
// "Ошибка чтения файла сертификата." when it cannot be read whole.
Expected<Bytes, std::string> readCertificateFile(const std::string& path);

} // namespace orvane
