#pragma once

// The X.509 certificates a token keeps as public objects, read without a login.

#include "core/expected.h"
#include "token/token_error.h"
#include "token/token_session.h"

#include <cstddef>
#include <p11-kit/pkcs11.h>
#include <variant>
#include <vector>

namespace orvane {

// A token is not believed past these: certificates are a few kilobytes, and a token holds a few.
inline constexpr CK_ULONG maxTokenCertificateSize = 64 * 1024;
inline constexpr std::size_t maxTokenCertificates = 256;

struct TokenCertificateValues {
    // The CKA_VALUE of each X.509 certificate object, in the token's order; nothing here has been
    // checked to be a certificate.
    std::vector<std::vector<unsigned char>> values;
    // Objects whose value was not handed out or was over the size limit.
    std::size_t passedOver = 0;
    // The token listed more objects than the count limit; those past it were not looked at.
    bool cutAtLimit = false;
};

// Why the certificates could not be read: the token could not be opened, or the search failed.
using TokenCertificatesFailure = std::variant<SessionFailure, TokenCallFailure>;

// The values of the certificate objects visible in the session.
Expected<TokenCertificateValues, TokenCallFailure>
certificateValues(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session);

// certificateValues of the chosen token, in a read-only session without a login.
Expected<TokenCertificateValues, TokenCertificatesFailure>
readTokenCertificates(const TokenChoice& token);

} // namespace orvane
