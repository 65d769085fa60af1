#include "tests/softtoken/soft_token_binding.h"

#include <utility>
#include <variant>

namespace orvane::test {

SoftTokenBinding bindSoftToken(const std::string& path, TokenBinding::Tables tables) {
    auto bound = TokenBinding::load(path, tables);
    if (auto* binding = std::get_if<TokenBinding>(&bound)) {
        return {std::move(*binding), {}};
    }
    return {std::nullopt, std::get<TokenBinding::Failure>(bound)};
}

} // namespace orvane::test
