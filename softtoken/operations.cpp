// Signing, verifying and digesting, the random generator and the vendor request.
#include "softtoken/csr.h"
#include "softtoken/module.h"
#include "softtoken/module_parts.h"

#include <cstdlib>
#include <openssl/evp.h>

namespace orvane::softtoken {

namespace {

// The mechanism parameter of a hash may name its parameters; only the hash's own are taken.
void checkHashParameter(const CK_MECHANISM& mechanism, const char* hashParams) {
    if (mechanism.pParameter == nullptr && mechanism.ulParameterLen == 0) {
        return;
    }
    require(mechanism.pParameter != nullptr, CKR_MECHANISM_PARAM_INVALID);
    const auto* data = static_cast<const unsigned char*>(mechanism.pParameter);
    require(oidText(Bytes(data, data + mechanism.ulParameterLen)) == hashParams,
            CKR_MECHANISM_PARAM_INVALID);
}

void checkNoParameter(const CK_MECHANISM& mechanism) {
    require(mechanism.pParameter == nullptr && mechanism.ulParameterLen == 0,
            CKR_MECHANISM_PARAM_INVALID);
}

// The bytes of a signature, and what C_Sign and C_SignFinal give.
std::size_t signatureSize(GostKind kind) {
    return 2 * gostAlgorithm(kind).size;
}

std::size_t outputSize(OperationKind kind, const Operation& operation) {
    return kind == OperationKind::digest ? hashSize : signatureSize(operation.kind);
}

std::vector<std::string> texts(CK_CHAR_PTR* items, CK_ULONG count) {
    require(items != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    require(count % 2 == 0, CKR_ARGUMENTS_BAD);
    std::vector<std::string> result;
    for (CK_ULONG i = 0; i < count; ++i) {
        require(items[i] != nullptr, CKR_ARGUMENTS_BAD);
        result.emplace_back(reinterpret_cast<const char*>(items[i]));
    }
    return result;
}

} // namespace

Operation Module::startOperation(const Session& s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                                 bool signing) {
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    switch (mechanism->mechanism) {
    case CKM_GOSTR3410:
    case CKM_GOSTR3410_512:
        checkNoParameter(*mechanism);
        break;
    case CKM_GOSTR3410_WITH_GOSTR3411:
        checkHashParameter(*mechanism, gostHashParams);
        break;
    case CKM_GOSTR3410_WITH_GOSTR3411_2012_256:
        checkHashParameter(*mechanism, streebog256Params);
        break;
    case CKM_GOSTR3410_WITH_GOSTR3411_2012_512:
        checkHashParameter(*mechanism, streebog512Params);
        break;
    default:
        fail(CKR_MECHANISM_INVALID);
    }
    const StoredObject& object = keyObject(s, key);
    if (signing) {
        require(isGostKey(object, CKO_PRIVATE_KEY), CKR_KEY_TYPE_INCONSISTENT);
        require(boolAttribute(object.attributes, CKA_SIGN, false), CKR_KEY_FUNCTION_NOT_PERMITTED);
    } else {
        require(isGostKey(object, CKO_PUBLIC_KEY), CKR_KEY_TYPE_INCONSISTENT);
        require(boolAttribute(object.attributes, CKA_VERIFY, false),
                CKR_KEY_FUNCTION_NOT_PERMITTED);
    }
    // Each key signs with its own hash: a 2012 key is not used with the 1994 hash, nor the other
    // way round.
    const GostKind kind = gostKindOf(object);
    const GostAlgorithm& algorithm = gostAlgorithm(kind);
    require(mechanism->mechanism == algorithm.rawMechanism ||
                mechanism->mechanism == algorithm.hashMechanism,
            CKR_KEY_TYPE_INCONSISTENT);
    return Operation{mechanism->mechanism, key, {}, kind};
}

Bytes Module::hashFor(const Operation& operation) {
    const GostAlgorithm& algorithm = gostAlgorithm(operation.kind);
    if (operation.mechanism == algorithm.rawMechanism) {
        require(operation.data.size() == algorithm.size, CKR_DATA_LEN_RANGE);
        return operation.data;
    }
    return crypto_->digest(operation.kind, operation.data);
}

// ---- the one road of the three operations --------------------------------------------------

// Signing and verifying start alike: one operation of a kind at a time, then the key and the
// mechanism are checked.
void Module::beginWithKey(OperationKind kind, CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key) {
    refresh();
    Session& s = session(handle);
    std::optional<Operation>& running = s.operation(kind);
    require(!running.has_value(), CKR_OPERATION_ACTIVE);
    running = startOperation(s, mechanism, key, kind == OperationKind::sign);
}

void Module::update(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR part,
                    CK_ULONG partLength) {
    std::optional<Operation>& running = session(handle).operation(kind);
    require(running.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    try {
        const Bytes data = bytesOf(part, partLength);
        running->data.insert(running->data.end(), data.begin(), data.end());
    } catch (...) {
        running.reset();
        throw;
    }
}

Operation Module::take(OperationKind kind, CK_SESSION_HANDLE handle) {
    std::optional<Operation>& running = session(handle).operation(kind);
    require(running.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    Operation operation = std::move(*running);
    running.reset();
    return operation;
}

Bytes Module::result(OperationKind kind, const Session& s, const Operation& operation) {
    switch (kind) {
    case OperationKind::sign: {
        const PkeyOwner key = signingKey(s, operation.key);
        Bytes signature = crypto_->signHash(key.get(), hashFor(operation));
        require(signature.size() == signatureSize(operation.kind), CKR_FUNCTION_FAILED);
        return signature;
    }
    case OperationKind::digest:
        return crypto_->digest(GostKind::r2001, operation.data);
    case OperationKind::verify:
        break;
    }
    fail(CKR_GENERAL_ERROR);
}

// The end of signing or digesting: a size query leaves the operation running, a short buffer
// too; anything else ends it.
void Module::finish(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR out,
                    CK_ULONG_PTR outLength) {
    // Signing reads the key, which another process may have changed.
    if (kind == OperationKind::sign) {
        refresh();
    }
    std::optional<Operation>& running = session(handle).operation(kind);
    require(running.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    if (outLength == nullptr) {
        running.reset();
        fail(CKR_ARGUMENTS_BAD);
    }
    const std::size_t size = outputSize(kind, *running);
    if (out == nullptr) {
        *outLength = size;
        return;
    }
    if (*outLength < size) {
        *outLength = size;
        fail(CKR_BUFFER_TOO_SMALL);
    }
    const Operation operation = take(kind, handle);
    const Bytes made = result(kind, session(handle), operation);
    std::copy(made.begin(), made.end(), out);
    *outLength = made.size();
}

void Module::single(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR data,
                    CK_ULONG dataLength, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
    const std::optional<Operation>& running = session(handle).operation(kind);
    require(running.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    // A size query must not take in the data: the caller sends it again with the buffer.
    if (out != nullptr && outLength != nullptr && *outLength >= outputSize(kind, *running)) {
        update(kind, handle, data, dataLength);
    }
    finish(kind, handle, out, outLength);
}

// ---- the C functions -------------------------------------------------------------------------

void Module::signInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    beginWithKey(OperationKind::sign, handle, mechanism, key);
}

void Module::signUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    update(OperationKind::sign, handle, part, partLength);
}

void Module::signFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature,
                       CK_ULONG_PTR signatureLength) {
    finish(OperationKind::sign, handle, signature, signatureLength);
}

void Module::sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                  CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    single(OperationKind::sign, handle, data, dataLength, signature, signatureLength);
}

void Module::verifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                        CK_OBJECT_HANDLE key) {
    beginWithKey(OperationKind::verify, handle, mechanism, key);
}

void Module::verifyUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    update(OperationKind::verify, handle, part, partLength);
}

void Module::verifyFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature,
                         CK_ULONG signatureLength) {
    refresh();
    const Operation operation = take(OperationKind::verify, handle);
    const Bytes given = bytesOf(signature, signatureLength);
    require(given.size() == signatureSize(operation.kind), CKR_SIGNATURE_LEN_RANGE);
    const PkeyOwner key = verifyingKey(session(handle), operation.key);
    require(crypto_->verifyHash(key.get(), hashFor(operation), given), CKR_SIGNATURE_INVALID);
}

void Module::verify(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                    CK_BYTE_PTR signature, CK_ULONG signatureLength) {
    verifyUpdate(handle, data, dataLength);
    verifyFinal(handle, signature, signatureLength);
}

void Module::digestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism) {
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    std::optional<Operation>& running = session(handle).digest;
    require(!running.has_value(), CKR_OPERATION_ACTIVE);
    require(mechanism->mechanism == CKM_GOSTR3411, CKR_MECHANISM_INVALID);
    checkHashParameter(*mechanism, gostHashParams);
    running = Operation{CKM_GOSTR3411, 0, {}};
}

void Module::digestUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    update(OperationKind::digest, handle, part, partLength);
}

void Module::digestFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) {
    finish(OperationKind::digest, handle, digest, digestLength);
}

void Module::digest(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                    CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) {
    single(OperationKind::digest, handle, data, dataLength, digest, digestLength);
}

void Module::generateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    session(handle);
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    const Bytes random = crypto_->random(length);
    std::copy(random.begin(), random.end(), data);
}

// ---- the vendor request --------------------------------------------------------------------

void Module::createCsr(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE publicKey, CK_CHAR_PTR* subject,
                       CK_ULONG subjectCount, CK_BYTE_PTR* request, CK_ULONG_PTR requestLength,
                       CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributes,
                       CK_ULONG attributeCount, CK_CHAR_PTR* extensions, CK_ULONG extensionCount) {
    require(request != nullptr && requestLength != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    const Session& s = session(handle);
    require(userLoggedIn(s.slot), CKR_USER_NOT_LOGGED_IN);
    CsrTexts content{texts(subject, subjectCount), texts(attributes, attributeCount),
                     texts(extensions, extensionCount)};
    const PkeyOwner pub = verifyingKey(s, publicKey);
    const PkeyOwner priv = signingKey(s, privateKey);
    // A request signed by another key than the one it carries would never verify.
    require(EVP_PKEY_eq(pub.get(), priv.get()) == 1, CKR_KEY_HANDLE_INVALID);
    const Bytes der = buildRequest(*crypto_, pub.get(), priv.get(), content);
    auto* buffer = static_cast<CK_BYTE_PTR>(std::malloc(der.size()));
    require(buffer != nullptr, CKR_HOST_MEMORY);
    std::copy(der.begin(), der.end(), buffer);
    *request = buffer;
    *requestLength = der.size();
}

} // namespace orvane::softtoken
