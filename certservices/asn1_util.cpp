#include "certservices/asn1_util.h"

#include <climits>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <vector>

namespace orvane {
inline namespace certservices_local {

std::string oidText(const ASN1_OBJECT* oid) {
    if (oid == nullptr) {
        return {};
    }
    std::vector<char> buffer(128);
    int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), oid, 1);
    if (length >= static_cast<int>(buffer.size())) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), oid, 1);
    }
    if (length <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::span<const unsigned char>> asn1Content(std::span<const unsigned char> tlv) {
    if (tlv.empty() || tlv.size() > static_cast<std::size_t>(LONG_MAX)) {
        return std::nullopt;
    }
    const unsigned char* cursor = tlv.data();
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const int flags =
        ASN1_get_object(&cursor, &length, &tag, &tagClass, static_cast<long>(tlv.size()));
    if ((flags & 0x80) != 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    const auto header = static_cast<std::size_t>(cursor - tlv.data());
    if (header + static_cast<std::size_t>(length) != tlv.size()) {
        return std::nullopt;
    }
    return tlv.subspan(header);
}

std::string lowerHexPairs(std::span<const unsigned char> bytes, std::string_view separator) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

std::optional<std::string> stringToUtf8(const ASN1_STRING* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return out;
}

} // namespace certservices_local
} // namespace orvane
