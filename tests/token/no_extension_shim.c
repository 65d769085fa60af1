/* The software token seen through its standard table only: a library that exports
 * C_GetFunctionList and nothing of the vendor's, as any other GOST token's library would. */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

static void* module;

EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (module == NULL) {
        module = dlopen(SOFTTOKEN_MODULE, RTLD_NOW | RTLD_LOCAL);
    }
    CK_C_GetFunctionList get =
        module ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
    return get ? get(list) : CKR_GENERAL_ERROR;
}

__attribute__((destructor)) static void unload(void) {
    if (module != NULL) {
        dlclose(module);
    }
}
