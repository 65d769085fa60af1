#include "core/holder_kind.h"

#include "core/text.h"

namespace orvane {

bool isOrganisationInn(std::string_view inn) {
    const std::size_t length = charCount(inn);
    return length == 10 || (length == 12 && startsWith(inn, "00"));
}

bool isEntrepreneurInn(std::string_view inn) {
    return charCount(inn) == 12 && !startsWith(inn, "00");
}

HolderKind holderKindByInn(std::string_view inn) {
    return isEntrepreneurInn(inn) ? HolderKind::entrepreneur : HolderKind::organisation;
}

HolderKind effectiveHolderKind(const SubjectForm& form) {
    if (form.profile == RequestProfile::current) {
        return form.holderKind;
    }
    if (isOrganisationInn(form.inn)) {
        return HolderKind::organisation;
    }
    return isEntrepreneurInn(form.inn) ? HolderKind::entrepreneur : form.holderKind;
}

} // namespace orvane
