#include "tests/support/sample_forms.h"

namespace orvane::test {

SubjectForm sampleOrganisationForm() {
    SubjectForm form;
    form.surname = "Иванов";
    form.givenNames = "Иван Иванович";
    form.organization = "ООО «Ромашка»";
    form.branch = "Филиал №1";
    form.title = "Генеральный директор";
    form.locality = "г. Москва";
    form.region = 76; // 77 г. Москва
    form.street = "ул. Гагарина, д. 5";
    form.email = "ivanov@example.ru";
    form.inn = "7707083893";
    form.kpp = "773601001";
    form.snils = "11223344595";
    form.ogrn = "1027700132195";
    form.keyName = "2612080507-7707083893-773601001";
    form.outputDir = "/home/ivanov/";
    form.validityMonths = 11;
    form.keyAlgorithm = KeyAlgorithm::gost2001;
    form.profile = RequestProfile::original;
    return form;
}

SubjectForm sampleEntrepreneurForm() {
    SubjectForm form;
    form.surname = "Петрова";
    form.givenNames = "Анна Сергеевна";
    form.locality = "Казань";
    form.region = 15; // 16 Республика Татарстан
    form.email = "petrova@example.ru";
    form.inn = "500100732259";
    form.snils = "11223344595";
    form.ogrn = "304500116000157";
    form.keyName = "2612080507-500100732259";
    form.outputDir = "/home/petrova/";
    form.validityMonths = 11;
    form.keyAlgorithm = KeyAlgorithm::gost2001;
    form.profile = RequestProfile::original;
    form.holderKind = HolderKind::entrepreneur;
    return form;
}

SubjectForm currentOrganisationForm() {
    SubjectForm form = sampleOrganisationForm();
    form.keyAlgorithm = KeyAlgorithm::gost2012_256;
    form.profile = RequestProfile::current;
    form.holderKind = HolderKind::organisation;
    return form;
}

SubjectForm currentEntrepreneurForm() {
    SubjectForm form = sampleEntrepreneurForm();
    form.keyAlgorithm = KeyAlgorithm::gost2012_256;
    form.profile = RequestProfile::current;
    return form;
}

SubjectForm currentPersonForm() {
    SubjectForm form = sampleEntrepreneurForm();
    form.keyAlgorithm = KeyAlgorithm::gost2012_256;
    form.profile = RequestProfile::current;
    form.holderKind = HolderKind::person;
    form.ogrn.clear();
    return form;
}

} // namespace orvane::test
