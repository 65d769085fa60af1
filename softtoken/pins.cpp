#include "softtoken/pins.h"

#include "softtoken/pkcs11_error.h"

#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

namespace orvane::softtoken {

namespace {

constexpr std::size_t saltSize = 16;
constexpr const char* kekContext = "orvane softtoken kek";

} // namespace

void checkNewPin(std::string_view pin) {
    require(pin.size() >= minPinLength && pin.size() <= maxPinLength, CKR_PIN_LEN_RANGE);
}

unsigned pinIterationsSetting() {
    const char* text = std::getenv("SOFTTOKEN_PBKDF2_ITERATIONS");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 9 ||
        std::strspn(text, "0123456789") != std::strlen(text)) {
        return pbkdf2Iterations;
    }
    const unsigned long value = std::strtoul(text, nullptr, 10);
    return value >= 1 && value <= pbkdf2Iterations ? static_cast<unsigned>(value)
                                                   : pbkdf2Iterations;
}

PinRecord sealKek(const Crypto& crypto, std::string_view pin, const SecretBytes& kek,
                  unsigned iterations) {
    PinRecord record;
    record.salt = crypto.random(saltSize);
    record.iterations = iterations;
    const SecretBytes master = crypto.pinMaster(pin, record.salt, record.iterations);
    record.verifier = crypto.derive("verify", master).bytes();
    record.wrappedKek = crypto.seal(crypto.derive("wrap", master), kek.bytes(), kekContext);
    return record;
}

std::optional<SecretBytes> unsealKek(const Crypto& crypto, const PinRecord& record,
                                     std::string_view pin) {
    const SecretBytes master = crypto.pinMaster(pin, record.salt, record.iterations);
    const SecretBytes verifier = crypto.derive("verify", master);
    if (verifier.bytes().size() != record.verifier.size() ||
        CRYPTO_memcmp(verifier.bytes().data(), record.verifier.data(), record.verifier.size()) !=
            0) {
        return std::nullopt;
    }
    auto kek = crypto.open(crypto.derive("wrap", master), record.wrappedKek, kekContext);
    require(kek.has_value(), CKR_DEVICE_ERROR);
    return kek;
}

} // namespace orvane::softtoken
