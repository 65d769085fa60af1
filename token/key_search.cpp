#include "token/key_search.h"

#include "core/text.h"

#include <array>
#include <vector>

namespace orvane {

namespace {

constexpr CK_ULONG findBatch = 128;
// Labels and public values are a few hundred bytes; a token that claims more is not believed.
constexpr CK_ULONG maxAttributeSize = 64 * 1024;

// The handles of every public key, or nothing after a failed call, which is written down.
std::optional<std::vector<CK_OBJECT_HANDLE>>
findPublicKeys(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
               std::vector<TokenCallFailure>& failedCalls) {
    CK_OBJECT_CLASS keyClass = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE findTemplate = {CKA_CLASS, &keyClass, sizeof keyClass};
    if (const CK_RV rv = functions.C_FindObjectsInit(session, &findTemplate, 1); rv != CKR_OK) {
        failedCalls.push_back({"C_FindObjectsInit", rv});
        return std::nullopt;
    }

    std::vector<CK_OBJECT_HANDLE> handles;
    bool searched = true;
    for (;;) {
        std::array<CK_OBJECT_HANDLE, findBatch> batch{};
        CK_ULONG count = 0;
        const CK_RV rv = functions.C_FindObjects(session, batch.data(), findBatch, &count);
        if (rv != CKR_OK) {
            failedCalls.push_back({"C_FindObjects", rv});
            searched = false;
            break;
        }
        if (count == 0) {
            break;
        }
        handles.insert(handles.end(), batch.begin(),
                       batch.begin() + static_cast<std::ptrdiff_t>(std::min(count, findBatch)));
    }
    // An initialised search is always ended, or the session stays busy with it.
    if (const CK_RV rv = functions.C_FindObjectsFinal(session); rv != CKR_OK) {
        failedCalls.push_back({"C_FindObjectsFinal", rv});
        return std::nullopt;
    }
    if (!searched) {
        return std::nullopt;
    }
    return handles;
}

// A key's label. A key without one (or that keeps it to itself) answers nothing; a failing call
// is a failure of the search, written down.
struct LabelRead {
    std::optional<std::string> label;
    bool failed = false;
};

LabelRead readLabel(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                    CK_OBJECT_HANDLE object, std::vector<TokenCallFailure>& failedCalls) {
    const auto told = [&failedCalls](CK_RV rv) {
        if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) {
            return LabelRead{};
        }
        failedCalls.push_back({"C_GetAttributeValue", rv});
        return LabelRead{std::nullopt, true};
    };
    CK_ATTRIBUTE attribute = {CKA_LABEL, nullptr, 0};
    if (const CK_RV rv = functions.C_GetAttributeValue(session, object, &attribute, 1);
        rv != CKR_OK) {
        return told(rv);
    }
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        attribute.ulValueLen > maxAttributeSize) {
        return {};
    }
    std::string value(attribute.ulValueLen, '\0');
    attribute.pValue = value.data();
    if (const CK_RV rv = functions.C_GetAttributeValue(session, object, &attribute, 1);
        rv != CKR_OK) {
        return told(rv);
    }
    if (attribute.ulValueLen > value.size()) {
        return {};
    }
    value.resize(attribute.ulValueLen);
    return {std::move(value), false};
}

} // namespace

KeySearch findKeyByLabelSuffix(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                               std::string_view suffix) {
    KeySearch search;
    const auto handles = findPublicKeys(functions, session, search.failedCalls);
    if (!handles) {
        return search;
    }
    for (const CK_OBJECT_HANDLE handle : *handles) {
        LabelRead read = readLabel(functions, session, handle, search.failedCalls);
        if (read.failed) {
            return search;
        }
        if (read.label && endsWith(*read.label, suffix)) {
            search.label = std::move(read.label);
            break;
        }
    }
    return search;
}

KeySearch findKeyByPublicValue(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                               std::string_view suffix,
                               std::span<const unsigned char> publicValue) {
    KeySearch search;
    // A certificate without a GOST point pairs with no key, not with one whose value is empty.
    if (publicValue.empty()) {
        return search;
    }
    const auto handles = findPublicKeys(functions, session, search.failedCalls);
    if (!handles) {
        return search;
    }
    const std::string_view wanted(reinterpret_cast<const char*>(publicValue.data()),
                                  publicValue.size());
    for (const CK_OBJECT_HANDLE handle : *handles) {
        auto label =
            readAttribute<std::string>(functions, session, handle, CKA_LABEL, maxAttributeSize);
        if (!label || !endsWith(*label, suffix)) {
            continue;
        }
        if (const auto value =
                readAttribute<std::string>(functions, session, handle, CKA_VALUE, maxAttributeSize);
            value && *value == wanted) {
            search.label = std::move(label);
            break;
        }
    }
    return search;
}

} // namespace orvane
