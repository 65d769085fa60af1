#include "tests/support/token_certificate_objects.h"

#include "tests/support/softtoken_fixture.h"
#include "token/token_session.h"

#include <gtest/gtest.h>

namespace orvane::test {

void putCertificateObjects(const std::string& tokenSerial, const std::string& pin,
                           const std::vector<std::vector<unsigned char>>& values) {
    TokenSession session(SessionCleanup::whateverWasTried);
    if (session.open({SoftTokenDir::modulePath(), tokenSerial}, TokenBinding::Tables::standard)) {
        ADD_FAILURE() << "the token " << tokenSerial << " cannot be opened";
        return;
    }
    SecretText secret(pin);
    if (const CK_RV rv = session.login(secret); rv != CKR_OK) {
        ADD_FAILURE() << "login failed: " << rv;
        return;
    }
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    for (const auto& value : values) {
        std::vector<unsigned char> bytes = value;
        CK_ATTRIBUTE attributes[] = {
            {CKA_CLASS, &objectClass, sizeof objectClass},
            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
            {CKA_TOKEN, &yes, sizeof yes},
            {CKA_PRIVATE, &no, sizeof no},
            {CKA_VALUE, bytes.data(), bytes.size()},
        };
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        const CK_RV rv = session.functions().C_CreateObject(session.handle(), attributes,
                                                            std::size(attributes), &object);
        EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK)) << "the token refused a certificate object";
    }
}

} // namespace orvane::test
