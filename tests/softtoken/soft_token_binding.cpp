#include "tests/softtoken/soft_token_binding.h"

#include <utility>
#include <variant>

namespace orvane::test {

SoftTokenBinding bindSoftToken(const std::string& path, TokenBinding::Tables tables) {
    auto bound = TokenBinding::load(path, tables);
    if (bound) {
        return {std::move(bound).value(), {}};
    }
    return {std::nullopt, bound.error()};
}

} // namespace orvane::test
