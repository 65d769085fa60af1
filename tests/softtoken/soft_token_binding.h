#pragma once

#include "token/token_binding.h"

#include <optional>
#include <string>

namespace orvane::test {

// The soft token bound as the program binds it, or the step that failed. The one place that
// reads what TokenBinding::load gives.
struct SoftTokenBinding {
    std::optional<TokenBinding> binding;
    TokenBinding::Failure failure = TokenBinding::Failure::load;
};
SoftTokenBinding bindSoftToken(const std::string& path,
                               TokenBinding::Tables tables = TokenBinding::Tables::withExtension);

} // namespace orvane::test
