#pragma once

#include "core/expected.h"
#include "token/pkcs11_trace.h"
#include "token/vendor_extension.h"

#include <memory>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane {

// A token library loaded for the length of one road: its standard function table and, when
// asked for, the vendor's extended table. Unloaded when the binding goes.
class TokenBinding {
public:
    // The step of loading that failed, in the order the steps run.
    enum class Failure { load, findFunctionList, callFunctionList, findExtended, callExtended };
    // withExtension fails without the vendor's request function; extensionIfPresent binds
    // without it and keeps why it is missing.
    enum class Tables { standard, withExtension, extensionIfPresent };

    static Expected<TokenBinding, Failure> load(const std::string& path, Tables tables);

    // The traced copies while the support trace is on.
    const CK_FUNCTION_LIST& functions() const {
        return traced_ ? *traced_->functions() : *functions_;
    }
    // Null unless the extended table was asked for and has the request function.
    const CK_FUNCTION_LIST_EXTENDED* extended() const {
        return traced_ && extended_ != nullptr ? traced_->extended() : extended_;
    }
    // Why extended() is null when the extension was asked for if present.
    Failure extensionFailure() const { return extensionFailure_; }

private:
    struct Unload {
        void operator()(void* handle) const;
    };

    TokenBinding() = default;
    // Binds the extended table; a failure only when it is required.
    std::optional<Failure> bindExtended(bool required);

    std::unique_ptr<void, Unload> handle_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    CK_FUNCTION_LIST_EXTENDED* extended_ = nullptr;
    Failure extensionFailure_ = Failure::findExtended;
    // Goes before the library is unloaded.
    std::unique_ptr<TracedTables> traced_;
};

// The slots with a token present, in the library's order, or the failing return value.
Expected<std::vector<CK_SLOT_ID>, CK_RV> slotsWithToken(const CK_FUNCTION_LIST& functions);

// The text of a blank-padded fixed-width field of a PKCS#11 structure: cut at a zero byte,
// trailing blanks dropped.
std::string paddedFieldText(const unsigned char* field, std::size_t width);

} // namespace orvane
