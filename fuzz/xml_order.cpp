// An XML order file: its bytes into entries and notices, then into the form and the checking road.

#include "fuzz/fuzz_support.h"
#include "roads/fill_roads.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const auto order = readXmlOrder(std::string_view(reinterpret_cast<const char*>(data), size));
    SubjectForm form;
    UnattendedInteraction ui;
    applyXmlOrder(form, order, ui);
    fuzz::runFormRoad(form);
    return 0;
}
