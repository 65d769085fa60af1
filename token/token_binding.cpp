#include "token/token_binding.h"

#include <algorithm>
#include <dlfcn.h>
#include <string_view>

namespace orvane {

void TokenBinding::Unload::operator()(void* handle) const {
    dlclose(handle);
}

Expected<TokenBinding, TokenBinding::Failure> TokenBinding::load(const std::string& path,
                                                                 Tables tables) {
    // An empty name would give dlopen the program itself.
    if (path.empty()) {
        return unexpected(Failure::load);
    }
    TokenBinding binding;
    binding.handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!binding.handle_) {
        return unexpected(Failure::load);
    }

    void* getList = dlsym(binding.handle_.get(), "C_GetFunctionList");
    if (getList == nullptr) {
        return unexpected(Failure::findFunctionList);
    }
    auto* const getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(getList);
    if (getFunctionList(&binding.functions_) != CKR_OK || binding.functions_ == nullptr) {
        return unexpected(Failure::callFunctionList);
    }
    if (tables == Tables::standard) {
        return binding;
    }

    const bool required = tables == Tables::withExtension;
    void* getExtended = dlsym(binding.handle_.get(), "C_EX_GetFunctionListExtended");
    if (getExtended == nullptr) {
        if (required) {
            return unexpected(Failure::findExtended);
        }
        binding.extensionFailure_ = Failure::findExtended;
        return binding;
    }
    auto* const getExtendedList = reinterpret_cast<CK_C_EX_GetFunctionListExtended>(getExtended);
    if (getExtendedList(&binding.extended_) != CKR_OK || binding.extended_ == nullptr ||
        binding.extended_->C_EX_CreateCSR == nullptr) {
        if (required) {
            return unexpected(Failure::callExtended);
        }
        binding.extended_ = nullptr;
        binding.extensionFailure_ = Failure::callExtended;
        return binding;
    }
    return binding;
}

Expected<std::vector<CK_SLOT_ID>, CK_RV> slotsWithToken(const CK_FUNCTION_LIST& functions) {
    // A token plugged in between the two calls makes the second one too small: ask again.
    for (int tries = 0; tries < 3; ++tries) {
        CK_ULONG count = 0;
        if (const CK_RV rv = functions.C_GetSlotList(CK_TRUE, nullptr, &count); rv != CKR_OK) {
            return unexpected(rv);
        }
        if (count == 0) {
            return std::vector<CK_SLOT_ID>{};
        }
        std::vector<CK_SLOT_ID> slots(count);
        const CK_RV rv = functions.C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_OK) {
            slots.resize(std::min<std::size_t>(count, slots.size()));
            return slots;
        }
        if (rv != CKR_BUFFER_TOO_SMALL) {
            return unexpected(rv);
        }
    }
    return unexpected(static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL));
}

std::string paddedFieldText(const unsigned char* field, std::size_t width) {
    std::string_view text(reinterpret_cast<const char*>(field), width);
    text = text.substr(0, text.find('\0'));
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

} // namespace orvane
