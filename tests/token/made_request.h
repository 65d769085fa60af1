#pragma once

// Requests made by the software token, for tests that need real ones to hand elsewhere.

#include "core/openssl_owners.h"
#include "roads/generation_road.h"
#include "tests/support/request_check.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace orvane::test {

using Bytes = std::vector<unsigned char>;

// The point of a request's public key: what the key's CKA_VALUE holds.
inline Bytes requestPublicValue(const Bytes& der) {
    const unsigned char* cursor = der.data();
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    const unsigned char* bits = nullptr;
    int length = 0;
    if (!request || X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr,
                                           X509_REQ_get_X509_PUBKEY(request.get())) != 1) {
        return {};
    }
    const Asn1StringOwner value(d2i_ASN1_OCTET_STRING(nullptr, &bits, length));
    if (!value) {
        return {};
    }
    const unsigned char* data = ASN1_STRING_get0_data(value.get());
    return Bytes(data, data + ASN1_STRING_length(value.get()));
}

// Runs the generator on library (a software token in SOFTTOKEN_DIR) and returns the request
// from the file it wrote; empty, with a failure, when none was written.
inline Bytes generatedRequest(SubjectForm form, const std::string& library,
                              const std::string& pin) {
    TempDir out;
    form.outputDir = out.path().string();
    ScriptedInteraction ui;
    ui.answerPin(pin);
    const auto path = generateRequest(form, ui, library, localTime(2026, 12, 12, 21, 30));
    EXPECT_TRUE(path) << (ui.notices().empty() ? "" : ui.notices().back());
    return path ? decodeRequestFile(readFile(*path)) : Bytes{};
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace orvane::test
