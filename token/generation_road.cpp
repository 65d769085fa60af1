#include "token/generation_road.h"

#include "token/generate_request.h"
#include "validation/validate_form.h"

namespace orvane {

std::optional<std::string> runGenerationRoad(SubjectForm& form, Interaction& ui,
                                             const std::string& tokenLibrary,
                                             const std::function<void()>& showTidied) {
    if (!tidyAndValidate(form, ui, showTidied)) {
        return std::nullopt;
    }
    return generateRequest(form, ui, tokenLibrary, localNow());
}

} // namespace orvane
