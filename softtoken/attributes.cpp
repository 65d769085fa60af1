#include "softtoken/attributes.h"

#include "softtoken/pkcs11_error.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvane::softtoken {

namespace {

constexpr std::array boolTypes{CKA_TOKEN,
                               CKA_PRIVATE,
                               CKA_MODIFIABLE,
                               CKA_COPYABLE,
                               CKA_DESTROYABLE,
                               CKA_TRUSTED,
                               CKA_SENSITIVE,
                               CKA_EXTRACTABLE,
                               CKA_ENCRYPT,
                               CKA_DECRYPT,
                               CKA_WRAP,
                               CKA_UNWRAP,
                               CKA_SIGN,
                               CKA_SIGN_RECOVER,
                               CKA_VERIFY,
                               CKA_VERIFY_RECOVER,
                               CKA_DERIVE,
                               CKA_LOCAL,
                               CKA_ALWAYS_SENSITIVE,
                               CKA_NEVER_EXTRACTABLE,
                               CKA_WRAP_WITH_TRUSTED,
                               CKA_ALWAYS_AUTHENTICATE};

constexpr std::array ulongTypes{CKA_CLASS,
                                CKA_KEY_TYPE,
                                CKA_CERTIFICATE_TYPE,
                                CKA_CERTIFICATE_CATEGORY,
                                CKA_KEY_GEN_MECHANISM,
                                CKA_JAVA_MIDP_SECURITY_DOMAIN,
                                CKA_NAME_HASH_ALGORITHM};

bool isBoolType(CK_ATTRIBUTE_TYPE type) {
    return std::find(boolTypes.begin(), boolTypes.end(), type) != boolTypes.end();
}

bool isUlongType(CK_ATTRIBUTE_TYPE type) {
    return std::find(ulongTypes.begin(), ulongTypes.end(), type) != ulongTypes.end();
}

void checkForm(CK_ATTRIBUTE_TYPE type, const Bytes& value) {
    if (isBoolType(type)) {
        require(value.size() == sizeof(CK_BBOOL) && (value[0] == CK_TRUE || value[0] == CK_FALSE),
                CKR_ATTRIBUTE_VALUE_INVALID);
    } else if (isUlongType(type)) {
        require(value.size() == sizeof(CK_ULONG), CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

AttributeMap read(const CK_ATTRIBUTE* attributes, CK_ULONG count,
                  const std::vector<CK_ATTRIBUTE_TYPE>* allowed) {
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    AttributeMap map;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& attribute = attributes[i];
        if (allowed != nullptr) {
            require(std::find(allowed->begin(), allowed->end(), attribute.type) != allowed->end(),
                    CKR_ATTRIBUTE_TYPE_INVALID);
        }
        require(attribute.pValue != nullptr || attribute.ulValueLen == 0,
                CKR_ATTRIBUTE_VALUE_INVALID);
        const auto* data = static_cast<const unsigned char*>(attribute.pValue);
        Bytes value = data == nullptr ? Bytes{} : Bytes(data, data + attribute.ulValueLen);
        checkForm(attribute.type, value);
        require(map.emplace(attribute.type, std::move(value)).second, CKR_TEMPLATE_INCONSISTENT);
    }
    return map;
}

} // namespace

Bytes boolValue(bool value) {
    return Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)};
}

Bytes ulongValue(CK_ULONG value) {
    Bytes bytes(sizeof(CK_ULONG));
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

bool boolAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type, bool fallback) {
    const auto found = attributes.find(type);
    if (found == attributes.end()) {
        return fallback;
    }
    checkForm(type, found->second);
    return found->second[0] == CK_TRUE;
}

std::optional<CK_ULONG> ulongAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type) {
    const auto found = attributes.find(type);
    if (found == attributes.end()) {
        return std::nullopt;
    }
    require(found->second.size() == sizeof(CK_ULONG), CKR_ATTRIBUTE_VALUE_INVALID);
    CK_ULONG value = 0;
    std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

AttributeMap readTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count,
                          const std::vector<CK_ATTRIBUTE_TYPE>& allowed) {
    return read(attributes, count, &allowed);
}

AttributeMap readSearchTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    return read(attributes, count, nullptr);
}

void setDefault(AttributeMap& attributes, CK_ATTRIBUTE_TYPE type, Bytes value) {
    attributes.emplace(type, std::move(value));
}

bool matches(const AttributeMap& attributes, const AttributeMap& wanted) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& entry) {
        const auto found = attributes.find(entry.first);
        return found != attributes.end() && found->second == entry.second;
    });
}

// Attributes as one blob: per attribute its type (8 bytes), its length (4 bytes), both little
// endian, then the value.
Bytes packAttributes(const AttributeMap& attributes) {
    Bytes out;
    for (const auto& [type, value] : attributes) {
        for (int i = 0; i < 8; ++i) {
            out.push_back(static_cast<unsigned char>(
                (static_cast<unsigned long long>(type) >> (8 * i)) & 0xFF));
        }
        const auto size = static_cast<std::uint32_t>(value.size());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<unsigned char>((size >> (8 * i)) & 0xFF));
        }
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

AttributeMap unpackAttributes(const Bytes& packed) {
    AttributeMap attributes;
    std::size_t at = 0;
    while (at < packed.size()) {
        require(packed.size() - at >= 12, CKR_DEVICE_ERROR);
        unsigned long long type = 0;
        for (int i = 7; i >= 0; --i) {
            type = (type << 8) | packed[at + static_cast<std::size_t>(i)];
        }
        std::size_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = (size << 8) | packed[at + 8 + static_cast<std::size_t>(i)];
        }
        at += 12;
        require(packed.size() - at >= size, CKR_DEVICE_ERROR);
        const auto begin = packed.begin() + static_cast<std::ptrdiff_t>(at);
        require(attributes
                    .emplace(static_cast<CK_ATTRIBUTE_TYPE>(type),
                             Bytes(begin, begin + static_cast<std::ptrdiff_t>(size)))
                    .second,
                CKR_DEVICE_ERROR);
        at += size;
    }
    return attributes;
}

} // namespace orvane::softtoken
