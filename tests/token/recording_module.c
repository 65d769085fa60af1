/* A token library that writes down every argument the generator hands it, one line per call,
 * into the file named by FAKE_TOKEN_RECORD, and answers with one token in slot 7. Its request
 * is the content of the file FAKE_TOKEN_REQUEST (100 fixed bytes without it), and its public key
 * value the content of FAKE_TOKEN_PUBLIC_VALUE: a test hands it a real request, or a spoiled one.
 * Lets a test see the exact bytes of the key templates and of the request call, which a real
 * token keeps to itself. */
#include "token/vendor_extension.h"

#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

enum { requestLength = 100, slotId = 7, sessionId = 11, publicKeyId = 21, privateKeyId = 22 };

static FILE* record(void) {
    const char* path = getenv("FAKE_TOKEN_RECORD");
    return path ? fopen(path, "a") : NULL;
}

static void hex(FILE* out, const void* data, CK_ULONG length) {
    const unsigned char* bytes = data;
    for (CK_ULONG i = 0; i < length; ++i) {
        fprintf(out, "%02x", bytes[i]);
    }
}

static void attributes(FILE* out, const char* what, CK_ATTRIBUTE_PTR list, CK_ULONG count) {
    fprintf(out, "%s %lu", what, count);
    for (CK_ULONG i = 0; i < count; ++i) {
        fprintf(out, " 0x%lx:", list[i].type);
        hex(out, list[i].pValue, list[i].ulValueLen);
    }
    fprintf(out, "\n");
}

static void texts(FILE* out, const char* what, CK_CHAR_PTR* list, CK_ULONG count) {
    fprintf(out, "%s %lu%s\n", what, count, list ? "" : " null");
    for (CK_ULONG i = 0; list && i < count; ++i) {
        fprintf(out, "  %s\n", (const char*)list[i]);
    }
}

#define LINE(...)                                                                                  \
    do {                                                                                           \
        FILE* out = record();                                                                      \
        if (out) {                                                                                 \
            fprintf(out, __VA_ARGS__);                                                             \
            fclose(out);                                                                           \
        }                                                                                          \
    } while (0)

static CK_RV initialize(CK_VOID_PTR args) {
    LINE("C_Initialize %s\n", args ? "args" : "null");
    return CKR_OK;
}

static CK_RV finalize(CK_VOID_PTR reserved) {
    LINE("C_Finalize %s\n", reserved ? "reserved" : "null");
    return CKR_OK;
}

static CK_RV getSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    LINE("C_GetSlotList %u %s\n", present, list ? "list" : "null");
    if (list) {
        if (*count < 1) {
            return CKR_BUFFER_TOO_SMALL;
        }
        list[0] = slotId;
    }
    *count = 1;
    return CKR_OK;
}

static CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    LINE("C_GetTokenInfo %lu\n", slot);
    memset(info, ' ', sizeof *info);
    memcpy(info->serialNumber, "ABCDEFGH12345678", 16);
    return CKR_OK;
}

static CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                         CK_SESSION_HANDLE_PTR session) {
    LINE("C_OpenSession %lu 0x%lx %s %s\n", slot, flags, app ? "app" : "null",
         notify ? "notify" : "null");
    *session = sessionId;
    return CKR_OK;
}

static CK_RV closeSession(CK_SESSION_HANDLE session) {
    LINE("C_CloseSession %lu\n", session);
    return CKR_OK;
}

static CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                   CK_ULONG length) {
    LINE("C_Login %lu %lu %.*s\n", session, user, (int)length, (const char*)pin);
    return CKR_OK;
}

static CK_RV logout(CK_SESSION_HANDLE session) {
    LINE("C_Logout %lu\n", session);
    return CKR_OK;
}

static CK_RV findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR list, CK_ULONG count) {
    FILE* out = record();
    if (out) {
        fprintf(out, "C_FindObjectsInit %lu ", session);
        attributes(out, "template", list, count);
        fclose(out);
    }
    return CKR_OK;
}

static CK_RV findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR list, CK_ULONG max,
                         CK_ULONG_PTR count) {
    (void)list;
    LINE("C_FindObjects %lu %lu\n", session, max);
    *count = 0;
    return CKR_OK;
}

static CK_RV findObjectsFinal(CK_SESSION_HANDLE session) {
    LINE("C_FindObjectsFinal %lu\n", session);
    return CKR_OK;
}

static CK_RV generateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                             CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                             CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                             CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    FILE* out = record();
    if (out) {
        fprintf(out, "C_GenerateKeyPair %lu 0x%lx %s %lu\n", session, mechanism->mechanism,
                mechanism->pParameter ? "param" : "null", mechanism->ulParameterLen);
        attributes(out, "  public", publicTemplate, publicCount);
        attributes(out, "  private", privateTemplate, privateCount);
        fprintf(out, "  separate labels %s\n",
                publicTemplate[1].pValue != privateTemplate[1].pValue ? "yes" : "no");
        fclose(out);
    }
    *publicKey = publicKeyId;
    *privateKey = privateKeyId;
    return CKR_OK;
}

/* The content of the file the variable names, or NULL; *length receives its size. */
static unsigned char* fileContent(const char* variable, long* length) {
    const char* path = getenv(variable);
    FILE* in = path ? fopen(path, "rb") : NULL;
    if (in == NULL) {
        return NULL;
    }
    unsigned char* data = malloc(65536);
    *length = data ? (long)fread(data, 1, 65536, in) : 0;
    fclose(in);
    return data;
}

/* CKA_VALUE from FAKE_TOKEN_PUBLIC_VALUE and the CryptoPro A parameter set; nothing else. */
static CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_PTR list, CK_ULONG count) {
    static const unsigned char paramSet[] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        LINE("C_GetAttributeValue %lu %lu 0x%lx %s\n", session, object, list[i].type,
             list[i].pValue ? "value" : "size");
        long length = 0;
        unsigned char* data = NULL;
        if (list[i].type == CKA_VALUE && object == publicKeyId) {
            data = fileContent("FAKE_TOKEN_PUBLIC_VALUE", &length);
        } else if (list[i].type == CKA_GOSTR3410_PARAMS) {
            data = malloc(sizeof paramSet);
            length = data ? (long)sizeof paramSet : 0;
            if (data) {
                memcpy(data, paramSet, sizeof paramSet);
            }
        }
        if (data == NULL) {
            list[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        if (list[i].pValue != NULL && list[i].ulValueLen >= (CK_ULONG)length) {
            memcpy(list[i].pValue, data, (size_t)length);
        }
        list[i].ulValueLen = (CK_ULONG)length;
        free(data);
    }
    return rv;
}

static CK_RV destroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
    LINE("C_DestroyObject %lu %lu\n", session, object);
    return CKR_OK;
}

static CK_RV freeBuffer(CK_BYTE_PTR buffer) {
    LINE("C_EX_FreeBuffer %s\n", buffer ? "buffer" : "null");
    free(buffer);
    return CKR_OK;
}

static CK_RV createCsr(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, CK_CHAR_PTR* subject,
                       CK_ULONG subjectCount, CK_BYTE_PTR* request, CK_ULONG_PTR length,
                       CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributeTexts,
                       CK_ULONG attributeCount, CK_CHAR_PTR* extensions, CK_ULONG extensionCount) {
    FILE* out = record();
    if (out) {
        fprintf(out, "C_EX_CreateCSR %lu %lu %lu\n", session, publicKey, privateKey);
        texts(out, "  subject", subject, subjectCount);
        texts(out, "  attributes", attributeTexts, attributeCount);
        texts(out, "  extensions", extensions, extensionCount);
        fclose(out);
    }
    long given = 0;
    *request = fileContent("FAKE_TOKEN_REQUEST", &given);
    if (*request != NULL) {
        *length = (CK_ULONG)given;
        return CKR_OK;
    }
    *request = malloc(requestLength);
    if (*request == NULL) {
        return CKR_HOST_MEMORY;
    }
    for (int i = 0; i < requestLength; ++i) {
        (*request)[i] = (CK_BYTE)i;
    }
    *length = requestLength;
    return CKR_OK;
}

static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = initialize,
    .C_Finalize = finalize,
    .C_GetSlotList = getSlotList,
    .C_GetTokenInfo = getTokenInfo,
    .C_OpenSession = openSession,
    .C_CloseSession = closeSession,
    .C_Login = login,
    .C_Logout = logout,
    .C_FindObjectsInit = findObjectsInit,
    .C_FindObjects = findObjects,
    .C_FindObjectsFinal = findObjectsFinal,
    .C_GenerateKeyPair = generateKeyPair,
    .C_GetAttributeValue = getAttributeValue,
    .C_DestroyObject = destroyObject,
};

static CK_FUNCTION_LIST_EXTENDED extended = {
    .version = {1, 0},
    .C_EX_FreeBuffer = freeBuffer,
    .C_EX_CreateCSR = createCsr,
};

EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    *list = &functions;
    return CKR_OK;
}

EXPORT CK_RV C_EX_GetFunctionListExtended(CK_FUNCTION_LIST_EXTENDED_PTR* list) {
    *list = &extended;
    return CKR_OK;
}
