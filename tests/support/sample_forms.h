#pragma once

// The forms that tests across the folders start from.

#include "core/subject_form.h"

namespace orvane::test {

// An organisation whose form passes every check: 10-digit INN with KPP, 13-digit OGRN, region
// "77 г. Москва", twelve months, key name derived at 2026-12-08 05:07, folder /home/ivanov/.
SubjectForm sampleOrganisationForm();

// The same person as a sole proprietor: 12-digit INN, no KPP, 15-digit OGRNIP, no
// organisation or title. Passes every check too.
SubjectForm sampleEntrepreneurForm();

} // namespace orvane::test
