#pragma once

#include "certservices/certificate.h"
#include "core/expected.h"

#include <cstddef>
#include <string>

namespace orvane {

// A certificate file is never read past this.
inline constexpr std::size_t maxCertificateFileSize = 4 * 1024 * 1024;

// Why a certificate file gave no bytes: it is no regular file that opens, or it cannot be read
// whole.
enum class CertificateFileFailure { open, read };

// The bytes of a certificate file the person chose.
Expected<Bytes, CertificateFileFailure> readCertificateFile(const std::string& path);

} // namespace orvane
