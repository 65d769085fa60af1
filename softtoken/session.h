#pragma once

#include "softtoken/bytes.h"
#include "softtoken/crypto.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane::softtoken {

// A signing, verifying or digesting operation in progress: the data is gathered until the
// final call.
struct Operation {
    CK_MECHANISM_TYPE mechanism = 0;
    CK_OBJECT_HANDLE key = 0;
    Bytes data;
    GostKind kind = GostKind::r2001; // of the key, for signing and verifying
};

enum class OperationKind { sign, verify, digest };

struct Session {
    CK_SLOT_ID slot = 0;
    std::string tokenInstance;
    CK_FLAGS flags = 0;
    std::optional<std::vector<CK_OBJECT_HANDLE>> found; // an active search and what it found
    std::size_t foundGiven = 0;                         // how many of them were handed out
    std::optional<Operation> sign;
    std::optional<Operation> verify;
    std::optional<Operation> digest;

    std::optional<Operation>& operation(OperationKind kind) {
        switch (kind) {
        case OperationKind::sign:
            return sign;
        case OperationKind::verify:
            return verify;
        case OperationKind::digest:
            break;
        }
        return digest;
    }
    bool readWrite() const { return (flags & CKF_RW_SESSION) != 0; }
};

} // namespace orvane::softtoken
