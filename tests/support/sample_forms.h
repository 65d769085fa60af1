#pragma once

// The forms that tests across the folders start from.

#include "core/subject_form.h"

namespace orvane::test {

// The two samples below are made in the original profile with a GOST R 34.10-2001 key, the
// requests whose bytes the older tests hold.

// An organisation whose form passes every check: 10-digit INN with KPP, 13-digit OGRN, region
// "77 г. Москва", twelve months, key name derived at 2026-12-08 05:07, folder /home/ivanov/.
SubjectForm sampleOrganisationForm();

// The same person as a sole proprietor: 12-digit INN, no KPP, 15-digit OGRNIP, no
// organisation or title. Passes every check too.
SubjectForm sampleEntrepreneurForm();

// The samples in the current profile with a 2012-256 key: the organisation (holder's own INN
// empty), the sole proprietor, and Petrova as a private person (no OGRN).
SubjectForm currentOrganisationForm();
SubjectForm currentEntrepreneurForm();
SubjectForm currentPersonForm();

} // namespace orvane::test
