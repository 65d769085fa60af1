#pragma once

#include "core/text.h"

#include <string>
#include <utility>

namespace orvane {

// While any secret is held the process is not dumpable and writes no core file, so a crash or
// a debugger of another user cannot read it out of memory. Counted: the last release restores
// what was set before.
void secretHeld();
void secretReleased();

// A PIN or other secret: moved, never copied, and wiped when it goes.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) { hold(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)), held_(other.held_) {
        other.held_ = false;
        other.wipe();
    }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            held_ = other.held_;
            other.held_ = false;
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    const std::string& view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe() {
        secureWipe(text_);
        text_.clear();
        if (held_) {
            held_ = false;
            secretReleased();
        }
    }

private:
    void hold() {
        if (!text_.empty()) {
            held_ = true;
            secretHeld();
        }
    }

    std::string text_;
    bool held_ = false;
};

} // namespace orvane
