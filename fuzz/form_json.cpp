// A form file as orvane-cli reads it: JSON into the form, then the checking road and the request
// content. A form that parses must come back the same through formToJson.

#include "cli/form_file.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::tm now = fuzz::fixedNow();
    auto form = cli::parseFormJson(text, now, "/home/fuzz");
    if (!form) {
        return 0;
    }
    const auto again = cli::parseFormJson(cli::formToJson(*form), now, "/home/fuzz");
    fuzz::require(again && *again == *form, "formToJson does not read back as the same form");
    fuzz::runFormRoad(*form);
    return 0;
}
