#pragma once

// Small pieces shared by the token tests.

#include "core/subject_form.h"
#include "tests/support/test_helpers.h"

namespace orvane::test {

// An organisation with every field filled.
inline SubjectForm sampleOrganisation() {
    SubjectForm f;
    f.surname = "Иванов";
    f.givenNames = "Иван Иванович";
    f.organization = "ООО «Ромашка»";
    f.branch = "Филиал №1";
    f.title = "Генеральный директор";
    f.locality = "г. Москва";
    f.street = "ул. Гагарина, д. 5";
    f.email = "ivanov@example.ru";
    f.inn = "7707083893";
    f.snils = "11223344595";
    f.ogrn = "1027700132195";
    f.kpp = "773601001";
    f.region = 76;
    return f;
}

// A sole proprietor: 12-digit INN, OGRNIP, no KPP, no organisation fields.
inline SubjectForm sampleEntrepreneur() {
    SubjectForm f;
    f.surname = "Петрова";
    f.givenNames = "Анна Сергеевна";
    f.locality = "Казань";
    f.inn = "500100732259";
    f.snils = "11223344595";
    f.ogrn = "304500116000157";
    f.region = 15;
    return f;
}

} // namespace orvane::test
