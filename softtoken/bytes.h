#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::softtoken {

using Bytes = std::vector<unsigned char>;

std::string toHex(const Bytes& bytes);
// Throws std::invalid_argument on anything but an even number of hex digits.
Bytes fromHex(std::string_view hex);
// Overwrites the bytes before they are released.
void wipe(Bytes& bytes);

// Key material that wipes itself when it goes.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe(bytes_);
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
        other.bytes_.clear();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe(bytes_);
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(bytes_); }

    const Bytes& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }

private:
    Bytes bytes_;
};

} // namespace orvane::softtoken
