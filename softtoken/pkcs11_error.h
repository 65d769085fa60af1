#pragma once

#include <exception>
#include <p11-kit/pkcs11.h>

namespace orvane::softtoken {

// A PKCS#11 failure on its way up to the C entry point that returns it.
class TokenError : public std::exception {
public:
    explicit TokenError(CK_RV rv) : rv_(rv) {}
    CK_RV rv() const { return rv_; }
    const char* what() const noexcept override { return "PKCS#11 failure"; }

private:
    CK_RV rv_;
};

[[noreturn]] inline void fail(CK_RV rv) {
    throw TokenError(rv);
}

inline void require(bool condition, CK_RV rv) {
    if (!condition) {
        fail(rv);
    }
}

} // namespace orvane::softtoken
