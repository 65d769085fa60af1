#include "token/token_binding.h"

#include <algorithm>
#include <dlfcn.h>
#include <string_view>

namespace orvane {

void TokenBinding::Unload::operator()(void* handle) const {
    dlclose(handle);
}

namespace {

// The lookups of the tables are calls into the library too: the trace shows them.
template <typename Call> CK_RV tracedLookup(std::string_view function, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    const CK_RV rv = call();
    traceCall(function, "ptr", rv, std::chrono::steady_clock::now() - start);
    return rv;
}

} // namespace

Expected<TokenBinding, TokenBinding::Failure> TokenBinding::load(const std::string& path,
                                                                 Tables tables) {
    // An empty name would give dlopen the program itself.
    if (path.empty()) {
        return unexpected(Failure::load);
    }
    TokenBinding binding;
    traceNote("library " + path);
    binding.handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!binding.handle_) {
        const char* why = dlerror();
        traceNote(std::string("cannot load it: ") + (why != nullptr ? why : "unknown reason"));
        return unexpected(Failure::load);
    }

    void* getList = dlsym(binding.handle_.get(), "C_GetFunctionList");
    if (getList == nullptr) {
        traceNote("it has no C_GetFunctionList");
        return unexpected(Failure::findFunctionList);
    }
    auto* const getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(getList);
    if (tracedLookup("C_GetFunctionList", [&] { return getFunctionList(&binding.functions_); }) !=
            CKR_OK ||
        binding.functions_ == nullptr) {
        return unexpected(Failure::callFunctionList);
    }
    if (tables != Tables::standard) {
        if (const auto failure = binding.bindExtended(tables == Tables::withExtension)) {
            return unexpected(*failure);
        }
    }
    binding.traced_ = TracedTables::wrap(binding.functions_, binding.extended_);
    return binding;
}

std::optional<TokenBinding::Failure> TokenBinding::bindExtended(bool required) {

    void* getExtended = dlsym(handle_.get(), "C_EX_GetFunctionListExtended");
    if (getExtended == nullptr) {
        traceNote("it has no C_EX_GetFunctionListExtended");
        extensionFailure_ = Failure::findExtended;
        return required ? std::optional(Failure::findExtended) : std::nullopt;
    }
    auto* const getExtendedList = reinterpret_cast<CK_C_EX_GetFunctionListExtended>(getExtended);
    if (tracedLookup("C_EX_GetFunctionListExtended", [&] { return getExtendedList(&extended_); }) !=
            CKR_OK ||
        extended_ == nullptr || extended_->C_EX_CreateCSR == nullptr) {
        extended_ = nullptr;
        extensionFailure_ = Failure::callExtended;
        return required ? std::optional(Failure::callExtended) : std::nullopt;
    }
    return std::nullopt;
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
