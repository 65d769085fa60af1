#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// An advisory lock on one token for this user, held from its making to its end: processes that
// generate on the same token take turns, so that a key name checked free stays free until the
// pair is made.
class TokenLock {
public:
    // Waits for the lock of the token with this serial number. Nothing when the lock file cannot
    // be made (no usable runtime folder): the caller goes on unlocked.
    static std::optional<TokenLock> acquire(std::string_view serialNumber);

    TokenLock(TokenLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TokenLock& operator=(TokenLock&& other) noexcept;
    TokenLock(const TokenLock&) = delete;
    TokenLock& operator=(const TokenLock&) = delete;
    ~TokenLock();

    // The lock file of a serial number in a folder; the serial comes from the token and is
    // written in hex, so that no byte of it can steer the path.
    static std::string filePath(const std::string& folder, std::string_view serialNumber);
    // $XDG_RUNTIME_DIR when it is an absolute folder, else a private folder under /tmp.
    static std::optional<std::string> runtimeFolder();

private:
    explicit TokenLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace orvane
