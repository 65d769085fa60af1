#pragma once

// The key pair and its request made on a token, in a logged-in session.

#include "core/subject_form.h"
#include "token/request_check.h"
#include "token/sign_request.h"
#include "token/token_session.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the request is made of, in the token's notation. Each key template points into its own
// copy of the key name.
struct RequestTexts {
    std::string stamp;
    std::vector<std::string> subject;
    std::vector<std::string> extensions;
    std::string publicKeyName;
    std::string privateKeyName;
};

RequestTexts requestTexts(const SubjectForm& form, const std::tm& now);

struct KeyPair {
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

// A key pair whose request failed is of no use and takes room on a token that holds few keys.
// Destroys both keys; false when either stayed on the token.
bool destroyKeyPair(const TokenSession& session, const KeyPair& keys);

// Why no request came out; the pair is destroyed again for the last two.
struct RequestFailure {
    enum class Step { keyPair, request, check };
    Step step;
    std::optional<RequestDifference> difference; // check: what the request holds otherwise
    bool pairLeft = false;                       // the pair could not be destroyed again
};

struct MadeRequest {
    KeyPair keys;
    std::vector<unsigned char> der;
};

// Generates the key pair of the form's kind and has the token make and sign its request: through
// C_Sign over what the host built when route is set, else through the vendor's request function.
// The request is checked against what was asked before it is handed back.
Expected<MadeRequest, RequestFailure> makeRequestOnToken(const TokenSession& session,
                                                         KeyAlgorithm algorithm,
                                                         RequestTexts& texts,
                                                         const std::optional<SignRoute>& route);

// The first 8 characters of a token's 16-character serial number field, cut at a zero byte.
// It becomes part of a file name, so "/" and control characters become "_".
std::string tokenSerialPrefix(const unsigned char (&serialNumber)[16]);

} // namespace orvane
