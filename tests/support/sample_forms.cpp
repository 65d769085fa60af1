#include "tests/support/sample_forms.h"

namespace orvane::test {

SubjectForm sampleOrganisationForm() {
    SubjectForm form;
    form.surname = "Иванов";
    form.givenNames = "Иван Иванович";
    form.organization = "ПАО Сбербанк";
    form.title = "Главный бухгалтер";
    form.locality = "г. Москва";
    form.region = 76; // 77 г. Москва
    form.street = "ул. Вавилова, д. 19";
    form.email = "i.ivanov@example.org";
    form.inn = "7707083893";
    form.kpp = "773601001";
    form.snils = "11223344595";
    form.ogrn = "1027700132195";
    form.keyName = "2612080507-7707083893-773601001";
    form.outputDir = "/home/ivanov/";
    form.validityMonths = 11;
    return form;
}

SubjectForm sampleEntrepreneurForm() {
    SubjectForm form = sampleOrganisationForm();
    form.organization.clear();
    form.title.clear();
    form.inn = "123456789047";
    form.kpp.clear();
    form.ogrn = "304780000000018";
    form.keyName = "2612080507-123456789047";
    return form;
}

} // namespace orvane::test
