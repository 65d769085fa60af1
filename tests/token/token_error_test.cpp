/*
 * Checks how PKCS#11 return codes are named and how a failed call is reported. ckrName is checked
 * against a table in which NAMED pairs each standard code with its own macro's spelling. Every
 * other code from 0 to 0x300, and a set of codes that lie beyond the table, must read "Unknown
 * function". reportTokenError is checked through the notices a ScriptedInteraction records: the
 * function, the code in hex and its name, one notice per call, in call order.
 */
#include "roads/token_messages.h"
#include "tests/support/scripted_interaction.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// One expected answer: the name ckrName must return for code.
struct Named {
    CK_RV code;
    const char* name;
};

// Values taken from the system's pkcs11.h, so a name typed against the wrong value shows up.
#define NAMED(code)                                                                                \
    { code, #code }

// The table runs from CKR_CANCEL through CKR_MUTEX_NOT_LOCKED and is also used below, to tell
// which codes in the scanned range must stay unnamed.
TEST(CkrName, NamesEveryStandardCodeFromCancelToMutexNotLocked) {
    const std::vector<Named> standard = {
        NAMED(CKR_CANCEL),
        NAMED(CKR_HOST_MEMORY),
        NAMED(CKR_SLOT_ID_INVALID),
        NAMED(CKR_GENERAL_ERROR),
        NAMED(CKR_FUNCTION_FAILED),
        NAMED(CKR_ARGUMENTS_BAD),
        NAMED(CKR_NO_EVENT),
        NAMED(CKR_NEED_TO_CREATE_THREADS),
        NAMED(CKR_CANT_LOCK),
        NAMED(CKR_ATTRIBUTE_READ_ONLY),
        NAMED(CKR_ATTRIBUTE_SENSITIVE),
        NAMED(CKR_ATTRIBUTE_TYPE_INVALID),
        NAMED(CKR_ATTRIBUTE_VALUE_INVALID),
        NAMED(CKR_DATA_INVALID),
        NAMED(CKR_DATA_LEN_RANGE),
        NAMED(CKR_DEVICE_ERROR),
        NAMED(CKR_DEVICE_MEMORY),
        NAMED(CKR_DEVICE_REMOVED),
        NAMED(CKR_ENCRYPTED_DATA_INVALID),
        NAMED(CKR_ENCRYPTED_DATA_LEN_RANGE),
        NAMED(CKR_FUNCTION_CANCELED),
        NAMED(CKR_FUNCTION_NOT_PARALLEL),
        NAMED(CKR_FUNCTION_NOT_SUPPORTED),
        NAMED(CKR_KEY_HANDLE_INVALID),
        NAMED(CKR_KEY_SIZE_RANGE),
        NAMED(CKR_KEY_TYPE_INCONSISTENT),
        NAMED(CKR_KEY_NOT_NEEDED),
        NAMED(CKR_KEY_CHANGED),
        NAMED(CKR_KEY_NEEDED),
        NAMED(CKR_KEY_INDIGESTIBLE),
        NAMED(CKR_KEY_FUNCTION_NOT_PERMITTED),
        NAMED(CKR_KEY_NOT_WRAPPABLE),
        NAMED(CKR_KEY_UNEXTRACTABLE),
        NAMED(CKR_MECHANISM_INVALID),
        NAMED(CKR_MECHANISM_PARAM_INVALID),
        NAMED(CKR_OBJECT_HANDLE_INVALID),
        NAMED(CKR_OPERATION_ACTIVE),
        NAMED(CKR_OPERATION_NOT_INITIALIZED),
        NAMED(CKR_PIN_INCORRECT),
        NAMED(CKR_PIN_INVALID),
        NAMED(CKR_PIN_LEN_RANGE),
        NAMED(CKR_PIN_EXPIRED),
        NAMED(CKR_PIN_LOCKED),
        NAMED(CKR_SESSION_CLOSED),
        NAMED(CKR_SESSION_COUNT),
        NAMED(CKR_SESSION_HANDLE_INVALID),
        NAMED(CKR_SESSION_PARALLEL_NOT_SUPPORTED),
        NAMED(CKR_SESSION_READ_ONLY),
        NAMED(CKR_SESSION_EXISTS),
        NAMED(CKR_SESSION_READ_ONLY_EXISTS),
        NAMED(CKR_SESSION_READ_WRITE_SO_EXISTS),
        NAMED(CKR_SIGNATURE_INVALID),
        NAMED(CKR_SIGNATURE_LEN_RANGE),
        NAMED(CKR_TEMPLATE_INCOMPLETE),
        NAMED(CKR_TEMPLATE_INCONSISTENT),
        NAMED(CKR_TOKEN_NOT_PRESENT),
        NAMED(CKR_TOKEN_NOT_RECOGNIZED),
        NAMED(CKR_TOKEN_WRITE_PROTECTED),
        {0xF0, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"}, // missing from p11-kit's header
        NAMED(CKR_UNWRAPPING_KEY_SIZE_RANGE),
        NAMED(CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT),
        NAMED(CKR_USER_ALREADY_LOGGED_IN),
        NAMED(CKR_USER_NOT_LOGGED_IN),
        NAMED(CKR_USER_PIN_NOT_INITIALIZED),
        NAMED(CKR_USER_TYPE_INVALID),
        NAMED(CKR_USER_ANOTHER_ALREADY_LOGGED_IN),
        NAMED(CKR_USER_TOO_MANY_TYPES),
        NAMED(CKR_WRAPPED_KEY_INVALID),
        NAMED(CKR_WRAPPED_KEY_LEN_RANGE),
        NAMED(CKR_WRAPPING_KEY_HANDLE_INVALID),
        NAMED(CKR_WRAPPING_KEY_SIZE_RANGE),
        NAMED(CKR_WRAPPING_KEY_TYPE_INCONSISTENT),
        NAMED(CKR_RANDOM_SEED_NOT_SUPPORTED),
        NAMED(CKR_RANDOM_NO_RNG),
        NAMED(CKR_BUFFER_TOO_SMALL),
        NAMED(CKR_SAVED_STATE_INVALID),
        NAMED(CKR_INFORMATION_SENSITIVE),
        NAMED(CKR_STATE_UNSAVEABLE),
        NAMED(CKR_CRYPTOKI_NOT_INITIALIZED),
        NAMED(CKR_CRYPTOKI_ALREADY_INITIALIZED),
        NAMED(CKR_MUTEX_BAD),
        NAMED(CKR_MUTEX_NOT_LOCKED),
    };
    // On a mismatch the code is printed in hex, so the entry can be found by its value.
    for (const Named& entry : standard) {
        EXPECT_EQ(ckrName(entry.code), entry.name) << std::hex << entry.code;
    }

    // Everything else in the range, and beyond it, is unknown.
    for (CK_RV code = 0; code <= 0x300; ++code) {
        // A linear search of the table for each of the 0x301 codes, so any name returned for a
        // value that is not listed, CKR_OK included, fails below.
        const bool listed = std::any_of(standard.begin(), standard.end(),
                                        [code](const Named& entry) { return entry.code == code; });
        if (!listed) {
            EXPECT_EQ(ckrName(code), "Unknown function") << std::hex << code;
        }
    }
}

TEST(CkrName, LeavesOutTheCodesOutsideTheTable) {
    for (const CK_RV code :
         {CKR_OK, CKR_DOMAIN_PARAMS_INVALID, CKR_ACTION_PROHIBITED, CKR_CURVE_NOT_SUPPORTED,
          CKR_NEW_PIN_MODE, CKR_NEXT_OTP, CKR_FUNCTION_REJECTED, CK_RV{0x4}, CK_RV{0x61},
          CK_RV{0x111}, CKR_VENDOR_DEFINED, CKR_VENDOR_DEFINED | 0xA0, ~CK_RV{0}}) {
        // These codes must each fall through to the unknown name. CKR_VENDOR_DEFINED | 0xA0 has
        // the low bits of CKR_PIN_INCORRECT (0xa0, as the message test below shows) and must still
        // not be named by them. ~CK_RV{0} is the largest value a CK_RV can hold.
        EXPECT_EQ(ckrName(code), "Unknown function") << std::hex << code;
    }
}

TEST(ReportTokenError, ShowsFunctionLowercaseHexCodeAndName) {
    test::ScriptedInteraction ui;
    reportTokenError(ui, "C_Login", CKR_PIN_INCORRECT);
    reportTokenError(ui, "C_OpenSession", CKR_OK);
    reportTokenError(ui, "C_FindObjects", CK_RV{0x8000ABCD});
    reportTokenError(ui, "C_GetSlotList", CKR_USER_ALREADY_LOGGED_IN);
    // One notice per call, in call order. The code is written in lowercase hex without leading
    // zeros, so CKR_OK reads 0x0 and 0x8000ABCD reads 0x8000abcd. A code that has no name still
    // gets the whole message, with "Unknown function" in place of the name.
    EXPECT_EQ(ui.notices(),
              (std::vector<std::string>{
                  "Ошибка в функции C_Login, код= 0xa0 (CKR_PIN_INCORRECT)",
                  "Ошибка в функции C_OpenSession, код= 0x0 (Unknown function)",
                  "Ошибка в функции C_FindObjects, код= 0x8000abcd (Unknown function)",
                  "Ошибка в функции C_GetSlotList, код= 0x100 (CKR_USER_ALREADY_LOGGED_IN)"}));
}

} // namespace
} // namespace orvane
