#pragma once

#include "softtoken/state.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <vector>

namespace orvane::softtoken {

Bytes boolValue(bool value);
Bytes ulongValue(CK_ULONG value);

// Reads a CK_BBOOL or CK_ULONG attribute; a value of the wrong size or form is
// CKR_ATTRIBUTE_VALUE_INVALID, an absent one gives the fallback.
bool boolAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type, bool fallback);
std::optional<CK_ULONG> ulongAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);

// A caller's template as a map: a repeated type is CKR_TEMPLATE_INCONSISTENT, a type outside
// `allowed` CKR_ATTRIBUTE_TYPE_INVALID; CK_BBOOL and CK_ULONG values are checked for size.
AttributeMap readTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count,
                          const std::vector<CK_ATTRIBUTE_TYPE>& allowed);
// As above with any type accepted: for search templates.
AttributeMap readSearchTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count);

// Sets the attribute unless the caller gave it.
void setDefault(AttributeMap& attributes, CK_ATTRIBUTE_TYPE type, Bytes value);

// Every given attribute is present with exactly these bytes.
bool matches(const AttributeMap& attributes, const AttributeMap& wanted);

// Attributes as one blob for storage, and back; a blob that does not read whole is
// CKR_DEVICE_ERROR.
Bytes packAttributes(const AttributeMap& attributes);
AttributeMap unpackAttributes(const Bytes& packed);

} // namespace orvane::softtoken
