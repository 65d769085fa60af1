#pragma once

// A certificate as the ordered text elements of its printout, in Russian. Every element is one
// piece of text ending in "\n", some holding several lines; a detail line starts with
// printIndent, a heading has none (print_style.h tells them apart by that run of blanks).

#include "certservices/certificate.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::string_view printIndent = "          ";

// Appends the certificate's elements: title, holder, issuer, validity, version, serial number,
// signature algorithm, issuer and subject names, validity, public key, then every extension.
void renderCertificateText(const Certificate& certificate, std::vector<std::string>& elements);

// One detail element per attribute of a distinguished name, the attribute encoded last first;
// "OID." keys become the OID's display name, or the bare OID.
void renderNameLines(std::span<const unsigned char> nameDer, std::vector<std::string>& elements);

// The public-key block: heading, algorithm, parameters (last byte first), the key dump.
void renderPublicKey(const PublicKeyInfo& key, std::vector<std::string>& elements);

// The key dump element of a key text: spaces dropped, then pairs of characters, 16 pairs a line.
std::string keyDump(std::string_view keyText);

// An extension's header element, then its lines.
void renderExtension(const CertificateExtension& extension, std::vector<std::string>& elements);

// The names of the set key usage bits (mask of decodeKeyUsage) joined by "; "; empty for none.
std::string keyUsageNames(unsigned bits);

} // namespace orvane
