/* The token's vendor extension: a second function table beside the standard PKCS#11 one.
 * Shared by the program, which calls it, and the software token, which provides it.
 * Plain C so that a module written in C can include it too. */
#ifndef ORVANE_TOKEN_VENDOR_EXTENSION_H
#define ORVANE_TOKEN_VENDOR_EXTENSION_H

#include <p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builds and signs a DER PKCS#10 request on the token, in a logged-in session.
 *   session, publicKey   the session and the public key the request carries;
 *   subject, subjectCount   OID, value, OID, value ...: one attribute per RDN, in this order.
 *       A value may start with "NUMERICSTRING:" or "UTF8STRING:" to choose its string type;
 *       without a prefix the module chooses (PrintableString for countryName, IA5String for
 *       emailAddress, UTF8String otherwise). A value that does not fit its type is refused;
 *   request, requestLength   receive a buffer the module allocates and its length in bytes;
 *       free it with C_EX_FreeBuffer;
 *   privateKey   the key that signs the request (GOST R 34.11-94 with GOST R 34.10-2001); it
 *       must be the private half of publicKey;
 *   attributes, attributeCount   further request attributes as OID, value pairs, each value a
 *       UTF8String (may be none: a null pointer and 0);
 *   extensions, extensionCount   name, value, name, value ... in the library's text notation,
 *       written into one extensionRequest attribute in this order, each name at most once:
 *       "keyUsage" with a comma-separated list of the standard usage names, "extendedKeyUsage"
 *       with a comma-separated list of OIDs (blanks after the commas allowed), or an OID with
 *       "ASN1:FORMAT:UTF8,UTF8String:TEXT". May be none.
 * Texts are zero-terminated UTF-8; every count is the number of texts, so it is even.
 * Returns CKR_OK; CKR_ARGUMENTS_BAD for texts it cannot encode (nothing is then allocated);
 * CKR_USER_NOT_LOGGED_IN without a user login; CKR_KEY_HANDLE_INVALID for a key that is not
 * there or does not belong to the pair; or another failure of the token. */
typedef CK_RV (*CK_C_EX_CreateCSR)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                                   CK_CHAR_PTR* subject, CK_ULONG subjectCount,
                                   CK_BYTE_PTR* request, CK_ULONG_PTR requestLength,
                                   CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributes,
                                   CK_ULONG attributeCount, CK_CHAR_PTR* extensions,
                                   CK_ULONG extensionCount);

/* Frees a buffer that C_EX_CreateCSR allocated; a null pointer is accepted. A pointer that
 * C_EX_CreateCSR did not hand out, or one already freed, is refused with CKR_ARGUMENTS_BAD.
 * Works before C_Initialize and after C_Finalize too. */
typedef CK_RV (*CK_C_EX_FreeBuffer)(CK_BYTE_PTR buffer);

/* Reserved entries are null in this version; callers must not use them. */
typedef CK_RV (*CK_C_EX_Reserved)(void);

/* The extended table: a version, then function pointers in this order. */
typedef struct CK_FUNCTION_LIST_EXTENDED {
    CK_VERSION version;
    CK_C_EX_FreeBuffer C_EX_FreeBuffer; /* entry 0 */
    CK_C_EX_Reserved reserved1;         /* entries 1 to 8: reserved, null */
    CK_C_EX_Reserved reserved2;
    CK_C_EX_Reserved reserved3;
    CK_C_EX_Reserved reserved4;
    CK_C_EX_Reserved reserved5;
    CK_C_EX_Reserved reserved6;
    CK_C_EX_Reserved reserved7;
    CK_C_EX_Reserved reserved8;
    CK_C_EX_CreateCSR C_EX_CreateCSR; /* entry 9 */
} CK_FUNCTION_LIST_EXTENDED;

typedef CK_FUNCTION_LIST_EXTENDED* CK_FUNCTION_LIST_EXTENDED_PTR;

/* Exported by the module beside C_GetFunctionList: hands back the module's own table, which
 * stays valid while the module is loaded. Returns CKR_OK, or CKR_ARGUMENTS_BAD for a null list. */
typedef CK_RV (*CK_C_EX_GetFunctionListExtended)(CK_FUNCTION_LIST_EXTENDED_PTR* list);

#ifdef __cplusplus
}
#endif

#endif
