#pragma once

#include <string_view>

namespace orvane {

// The holder kind follows from the INN's length and first two characters alone.
// An organisation: 10 characters, or 12 beginning "00" (a 10-digit INN as certificates carry it).
bool isOrganisationInn(std::string_view inn);
// A sole proprietor: 12 characters not beginning "00".
bool isEntrepreneurInn(std::string_view inn);

} // namespace orvane
