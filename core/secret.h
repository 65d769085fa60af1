#pragma once

#include "core/text.h"

#include <string>
#include <utility>

namespace orvane {

// A PIN or other secret: moved, never copied, and wiped when it goes.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    const std::string& view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe() { secureWipe(text_); }

private:
    std::string text_;
};

} // namespace orvane
