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

std::optional<Asn1Front> asn1Front(std::span<const unsigned char> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) {
        return std::nullopt;
    }
    const unsigned char* cursor = bytes.data();
    long length = 0;
    Asn1Front front;
    const int flags = ASN1_get_object(&cursor, &length, &front.tag, &front.tagClass,
                                      static_cast<long>(bytes.size()));
    if ((flags & 0x80) != 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    front.indefinite = flags == (V_ASN1_CONSTRUCTED | 1);
    const auto header = static_cast<std::size_t>(cursor - bytes.data());
    const auto size = header + static_cast<std::size_t>(length);
    front.whole = bytes.first(size);
    front.content = bytes.subspan(header, static_cast<std::size_t>(length));
    front.rest = bytes.subspan(size);
    return front;
}

std::optional<std::span<const unsigned char>> asn1Content(std::span<const unsigned char> tlv) {
    const auto front = asn1Front(tlv);
    if (!front || !front->rest.empty()) {
        return std::nullopt;
    }
    return front->content;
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
