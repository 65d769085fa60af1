// The vendor extension's getter: in libsofttoken.so, not in libsofttoken-noext.so.
#include "softtoken/entry.h"

extern "C" __attribute__((visibility("default"))) CK_RV
C_EX_GetFunctionListExtended(CK_FUNCTION_LIST_EXTENDED_PTR* list) {
    return orvane::softtoken::getExtendedList(list);
}
