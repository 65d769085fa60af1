#include "tests/app/token_objects.h"

#include "tests/support/softtoken_fixture.h"
#include "token/token_session.h"

#include <gtest/gtest.h>

namespace orvane::test {

std::vector<std::pair<std::string, std::string>> certificatesOnToken() {
    std::vector<std::pair<std::string, std::string>> found;
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (session.start(SoftTokenDir::modulePath(), TokenBinding::Tables::standard) ||
        session.openSlot(0, CKF_SERIAL_SESSION)) {
        ADD_FAILURE() << "the token cannot be opened";
        return found;
    }
    const CK_FUNCTION_LIST& f = session.functions();
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass = {CKA_CLASS, &certificateClass, sizeof certificateClass};
    CK_OBJECT_HANDLE handles[16];
    CK_ULONG count = 0;
    f.C_FindObjectsInit(session.handle(), &byClass, 1);
    f.C_FindObjects(session.handle(), handles, 16, &count);
    f.C_FindObjectsFinal(session.handle());
    for (CK_ULONG i = 0; i < count; ++i) {
        std::string id(256, '\0');
        std::string value(16384, '\0');
        CK_ATTRIBUTE attributes[] = {{CKA_ID, id.data(), id.size()},
                                     {CKA_VALUE, value.data(), value.size()}};
        if (f.C_GetAttributeValue(session.handle(), handles[i], attributes, 2) == CKR_OK) {
            id.resize(attributes[0].ulValueLen);
            value.resize(attributes[1].ulValueLen);
            found.emplace_back(id, value);
        }
    }
    return found;
}

} // namespace orvane::test
