/* A stand-in token library for the binding's failure paths: each build leaves out or breaks
 * one step of loading. Only what those paths reach is implemented: one token, which offers no
 * GOST mechanism, so the request cannot be made without the vendor's function either. */
#include "token/vendor_extension.h"

#include <p11-kit/pkcs11.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static CK_RV initialize(CK_VOID_PTR args) {
    (void)args;
    return CKR_OK;
}

static CK_RV finalize(CK_VOID_PTR reserved) {
    (void)reserved;
    return CKR_OK;
}

static CK_RV getInfo(CK_INFO_PTR info) {
    static const char description[] = "Another PKCS#11 module";
    memset(info, 0, sizeof *info);
    info->cryptokiVersion.major = 2;
    info->cryptokiVersion.minor = 40;
    memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    memset(info->libraryDescription, ' ', sizeof info->libraryDescription);
    memcpy(info->libraryDescription, description, sizeof description - 1);
    return CKR_OK;
}

static CK_RV getSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    (void)present;
    if (list != NULL) {
        if (*count < 1) {
            return CKR_BUFFER_TOO_SMALL;
        }
        list[0] = 1;
    }
    *count = 1;
    return CKR_OK;
}

static void pad(CK_UTF8CHAR* field, size_t width, const char* text) {
    memset(field, ' ', width);
    memcpy(field, text, strlen(text));
}

static CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    (void)slot;
    memset(info, 0, sizeof *info);
    pad(info->slotDescription, sizeof info->slotDescription, "Stand-in slot");
    pad(info->manufacturerID, sizeof info->manufacturerID, "Another maker");
    info->flags = CKF_TOKEN_PRESENT;
    return CKR_OK;
}

static CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    (void)slot;
    memset(info, 0, sizeof *info);
    pad(info->label, sizeof info->label, "Stand-in");
    pad(info->manufacturerID, sizeof info->manufacturerID, "Another maker");
    pad(info->model, sizeof info->model, "Stand-in");
    pad(info->serialNumber, sizeof info->serialNumber, "0000000000000001");
    info->flags = CKF_TOKEN_INITIALIZED;
    return CKR_OK;
}

static CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    (void)slot;
    if (list != NULL) {
        if (*count < 2) {
            return CKR_BUFFER_TOO_SMALL;
        }
        list[0] = CKM_RSA_PKCS_KEY_PAIR_GEN;
        list[1] = CKM_RSA_PKCS;
    }
    *count = 2;
    return CKR_OK;
}

static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = initialize,
    .C_Finalize = finalize,
    .C_GetInfo = getInfo,
    .C_GetSlotList = getSlotList,
    .C_GetSlotInfo = getSlotInfo,
    .C_GetTokenInfo = getTokenInfo,
    .C_GetMechanismList = getMechanismList,
};

#ifndef FAKE_NO_FUNCTION_LIST
static CK_RV notSupported(void) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}

/* Every entry left out answers CKR_FUNCTION_NOT_SUPPORTED, as a library's must: p11-kit's proxy,
 * which may load this stand-in where a test registers it, calls entries the tests never do. */
static void fillUnsupported(void) {
    typedef CK_RV (*Entry)(void);
    Entry* entry = (Entry*)(void*)&functions.C_Initialize;
    Entry* const end = (Entry*)(void*)(&functions.C_WaitForSlotEvent + 1);
    for (; entry < end; ++entry) {
        if (*entry == NULL) {
            *entry = notSupported;
        }
    }
}

EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
#ifdef FAKE_FUNCTION_LIST_FAILS
    (void)list;
    return CKR_GENERAL_ERROR;
#else
    fillUnsupported();
    *list = &functions;
    return CKR_OK;
#endif
}
#else
EXPORT int fake_module_without_function_list;
#endif

#if defined(FAKE_EXTENSION_FAILS) || defined(FAKE_EXTENSION_WITHOUT_CSR)
static CK_FUNCTION_LIST_EXTENDED extended = {.version = {1, 0}};

EXPORT CK_RV C_EX_GetFunctionListExtended(CK_FUNCTION_LIST_EXTENDED_PTR* list) {
#ifdef FAKE_EXTENSION_FAILS
    (void)list;
    return CKR_GENERAL_ERROR;
#else
    *list = &extended;
    return CKR_OK;
#endif
}
#endif
