#include "printout/print_style.h"

#include "printout/certificate_text.h"

namespace orvane {

PrintStyle printStyle(std::size_t index, std::string_view element) {
    if (index == 0) {
        return {PrintStyle::Kind::title, 13, true, true};
    }
    if (element.find(printIndent) != std::string_view::npos) {
        return {PrintStyle::Kind::detail, 9, false, false};
    }
    return {PrintStyle::Kind::heading, 10, true, false};
}

} // namespace orvane
