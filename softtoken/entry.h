#pragma once

#include "token/vendor_extension.h"

#include <p11-kit/pkcs11.h>

namespace orvane::softtoken {

// What C_EX_GetFunctionListExtended gives. Exported from its own file, so that a build of the
// module without the vendor extension can leave the symbol out.
CK_RV getExtendedList(CK_FUNCTION_LIST_EXTENDED_PTR* list);

} // namespace orvane::softtoken
