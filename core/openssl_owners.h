#pragma once

// Owners for OpenSSL objects: each type freed by its own function on every path. Header only, so
// core/ itself stays free of OpenSSL; whoever includes it links OpenSSL::Crypto.

#include <memory>
#include <openssl/crypto.h>
#include <openssl/types.h>
#include <optional>
#include <vector>

namespace orvane {

// Calls Free on a non-null pointer; the return value of Free, where it has one, says nothing
// useful at that point.
template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* p) const noexcept {
        if (p != nullptr) {
            Free(p);
        }
    }
};

// An OpenSSL object owned by a unique_ptr whose deleter is Free.
template <typename T, auto Free> using OsslOwner = std::unique_ptr<T, FreeWith<Free>>;

enum class DerWipe { no, yes };

// The DER that an i2d function writes for object; nothing when it fails. OpenSSL's buffer is
// freed on every path, and cleared first when it held a secret (wipe yes).
template <typename Out = std::vector<unsigned char>, typename T, typename I2d>
std::optional<Out> derOf(I2d i2d, const T* object, DerWipe wipe = DerWipe::no) {
    unsigned char* buffer = nullptr;
    const int length = i2d(object, &buffer);
    struct Release {
        unsigned char*& buffer;
        int length;
        DerWipe wipe;
        ~Release() {
            if (wipe == DerWipe::yes && length > 0) {
                OPENSSL_clear_free(buffer, static_cast<std::size_t>(length));
            } else {
                OPENSSL_free(buffer);
            }
        }
    } release{buffer, length, wipe};
    if (length <= 0 || buffer == nullptr) {
        return std::nullopt;
    }
    return Out(buffer, buffer + length);
}

} // namespace orvane
