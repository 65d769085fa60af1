// Subject texts as an old certificate gives them: entries one per line joined by CR LF, and the
// issuer text that tells the renewal authority.

#include "renewal/subject_entry.h"

#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)isIssuedByRenewalCa(text);
    SubjectForm form;
    applySubjectLines(form, text);
    fuzz::runFormRoad(form);
    return 0;
}
