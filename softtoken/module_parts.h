#pragma once

// What the files of the Module share: the small conversions between PKCS#11 arguments and the
// token's own types.

#include "softtoken/attributes.h"
#include "softtoken/crypto.h"
#include "softtoken/lasting.h"
#include "softtoken/pkcs11_error.h"
#include "softtoken/session.h"
#include "softtoken/state.h"

#include <algorithm>
#include <cstring>
#include <p11-kit/pkcs11.h>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::softtoken {

// C_Digest gives GOST R 34.11-94.
inline constexpr std::size_t hashSize = 32;
inline constexpr const char* keyContext = "orvane softtoken private key";

// Blank-padded text in a fixed PKCS#11 field.
template <std::size_t N> void pad(CK_UTF8CHAR (&field)[N], std::string_view text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

inline std::string_view pinText(CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return std::string_view(reinterpret_cast<const char*>(pin), length);
}

inline Bytes bytesOf(CK_BYTE_PTR data, CK_ULONG length) {
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return data == nullptr ? Bytes{} : Bytes(data, data + length);
}

// The size query and buffer rules that every PKCS#11 list and output share.
template <typename T> void handOut(const std::vector<T>& items, T* list, CK_ULONG_PTR count) {
    require(count != nullptr, CKR_ARGUMENTS_BAD);
    if (list == nullptr) {
        *count = items.size();
        return;
    }
    if (*count < items.size()) {
        *count = items.size();
        fail(CKR_BUFFER_TOO_SMALL);
    }
    std::copy(items.begin(), items.end(), list);
    *count = items.size();
}

inline CK_ULONG classOf(const StoredObject& object) {
    return ulongAttribute(object.attributes, CKA_CLASS).value_or(CKO_DATA);
}

inline bool isGostKey(const StoredObject& object, CK_OBJECT_CLASS wanted) {
    const auto type = ulongAttribute(object.attributes, CKA_KEY_TYPE);
    return classOf(object) == wanted &&
           (type == CK_ULONG{CKK_GOSTR3410} || type == CK_ULONG{CKK_GOSTR3410_512});
}

// Which GOST key a stored key is: its type, and for 256 bits its hash parameters.
inline GostKind gostKindOf(const StoredObject& key) {
    if (ulongAttribute(key.attributes, CKA_KEY_TYPE) == CK_ULONG{CKK_GOSTR3410_512}) {
        return GostKind::r2012_512;
    }
    const auto hash = key.attributes.find(CKA_GOSTR3411_PARAMS);
    return hash != key.attributes.end() && oidText(hash->second) == streebog256Params
               ? GostKind::r2012_256
               : GostKind::r2001;
}

// The session's token in a state just read: another process may have taken it out or
// initialised it anew since the session was opened.
inline TokenState& tokenOf(State& state, const Session& session) {
    TokenState& token = presentTokenIn(state, session.slot);
    require(token.instance == session.tokenInstance, CKR_DEVICE_REMOVED);
    return token;
}

} // namespace orvane::softtoken
