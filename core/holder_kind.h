#pragma once

#include "core/subject_form.h"

#include <string_view>

namespace orvane {

// The holder kind follows from the INN's length and first two characters alone.
// An organisation: 10 characters, or 12 beginning "00" (a 10-digit INN as certificates carry it).
bool isOrganisationInn(std::string_view inn);
// A sole proprietor: 12 characters not beginning "00".
bool isEntrepreneurInn(std::string_view inn);

// What a form file without a holder kind means: an INN of a sole proprietor's length makes one,
// anything else an organisation.
HolderKind holderKindByInn(std::string_view inn);

// The kind the request is made for: the chosen one in the current profile. In the original
// profile the INN decides; an INN that fits neither leaves the kind as chosen (the INN fails its
// check anyway).
HolderKind effectiveHolderKind(const SubjectForm& form);

} // namespace orvane
