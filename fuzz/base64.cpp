// The program's own Base64 decoder: any bytes decode without harm, and what OpenSSL encodes
// decodes back to the same bytes.

#include "certservices/certificate.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <openssl/evp.h>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::span<const unsigned char> bytes(data, size);
    fuzz::require(decodeBase64Leniently(bytes).size() <= size, "decoding grew the text");

    std::vector<unsigned char> encoded(4 * ((size + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), data, static_cast<int>(size));
    encoded.resize(static_cast<std::size_t>(length));
    fuzz::require(decodeBase64Leniently(encoded) == std::vector<unsigned char>(data, data + size),
                  "OpenSSL's Base64 does not decode back");
    return 0;
}
