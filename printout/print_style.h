#pragma once

#include <cstddef>
#include <string_view>

namespace orvane {

// How one element of a certificate's printout looks: the title, a detail (any element holding
// a run of ten spaces, such as a key dump) or a heading.
struct PrintStyle {
    enum class Kind { title, heading, detail };
    Kind kind;
    int pointSize;
    bool bold;
    bool centred;
};

// The style of the element at index in the printout.
PrintStyle printStyle(std::size_t index, std::string_view element);

} // namespace orvane
