#include "token/token_certificates.h"

#include "token/key_search.h"

#include <algorithm>
#include <array>

namespace orvane {

namespace {

constexpr CK_ULONG findBatch = 64;

} // namespace

Expected<TokenCertificateValues, TokenCallFailure>
certificateValues(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session) {
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    std::array<CK_ATTRIBUTE, 2> wanted = {{
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
    }};
    if (const CK_RV rv = functions.C_FindObjectsInit(session, wanted.data(), wanted.size());
        rv != CKR_OK) {
        return unexpected(TokenCallFailure{"C_FindObjectsInit", rv});
    }
    TokenCertificateValues found;
    std::vector<CK_OBJECT_HANDLE> handles;
    std::optional<TokenCallFailure> failure;
    while (handles.size() <= maxTokenCertificates) {
        std::array<CK_OBJECT_HANDLE, findBatch> batch{};
        CK_ULONG count = 0;
        if (const CK_RV rv = functions.C_FindObjects(session, batch.data(), findBatch, &count);
            rv != CKR_OK) {
            failure = TokenCallFailure{"C_FindObjects", rv};
            break;
        }
        if (count == 0) {
            break;
        }
        // A token that claims more than it was given room for is held to the room.
        handles.insert(handles.end(), batch.begin(),
                       batch.begin() + static_cast<std::ptrdiff_t>(std::min(count, findBatch)));
    }
    // A search once begun is always ended, or the session stays busy with it.
    const CK_RV finalRv = functions.C_FindObjectsFinal(session);
    if (failure) {
        return unexpected(*failure);
    }
    if (finalRv != CKR_OK) {
        return unexpected(TokenCallFailure{"C_FindObjectsFinal", finalRv});
    }
    if (handles.size() > maxTokenCertificates) {
        handles.resize(maxTokenCertificates);
        found.cutAtLimit = true;
    }
    for (const CK_OBJECT_HANDLE handle : handles) {
        auto value = readAttribute<std::vector<unsigned char>>(functions, session, handle,
                                                               CKA_VALUE, maxTokenCertificateSize);
        if (!value || value->empty()) {
            ++found.passedOver;
            continue;
        }
        found.values.push_back(std::move(*value));
    }
    return found;
}

Expected<TokenCertificateValues, TokenCertificatesFailure>
readTokenCertificates(const TokenChoice& token) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (auto failure = session.start(token, TokenBinding::Tables::standard)) {
        return unexpected(TokenCertificatesFailure(*failure));
    }
    // Certificates are public objects: a read-only session sees them without a PIN.
    if (auto failure = session.openChosenSlot(CKF_SERIAL_SESSION)) {
        return unexpected(TokenCertificatesFailure(*failure));
    }
    auto values = certificateValues(session.functions(), session.handle());
    if (!values) {
        return unexpected(TokenCertificatesFailure(values.error()));
    }
    return std::move(values).value();
}

} // namespace orvane
