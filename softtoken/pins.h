#pragma once

#include "softtoken/crypto.h"
#include "softtoken/state.h"

#include <optional>
#include <string_view>

namespace orvane::softtoken {

inline constexpr unsigned maxPinFailures = 10;
inline constexpr std::size_t minPinLength = 4;
inline constexpr std::size_t maxPinLength = 32;
inline constexpr std::size_t kekSize = 32;

// CKR_PIN_LEN_RANGE for a PIN that is to be set and does not fit the token's limits.
void checkNewPin(std::string_view pin);

// The token's key-encryption key sealed under a PIN: a salted PBKDF2 of the PIN gives both a
// verifier, which is stored, and the key that seals the KEK, which is not.
PinRecord sealKek(const Crypto& crypto, std::string_view pin, const SecretBytes& kek,
                  unsigned iterations);
// PBKDF2 iterations for new PIN records: SOFTTOKEN_PBKDF2_ITERATIONS when it holds a number from
// 1 to the default, which lets benchmarks measure the rest of a road without the deliberate
// cost; the default otherwise.
unsigned pinIterationsSetting();
// The KEK back, or nothing when the PIN is wrong; a record that does not open with the right
// PIN is CKR_DEVICE_ERROR.
std::optional<SecretBytes> unsealKek(const Crypto& crypto, const PinRecord& record,
                                     std::string_view pin);

} // namespace orvane::softtoken
