#include "core/form_fields.h"

#include <gtest/gtest.h>
#include <set>

namespace orvane {
namespace {

// A key that points at another member would move a value silently from one field to another.
TEST(FormFields, EachKeyReachesTheMemberOfItsName) {
    SubjectForm form;
    std::set<std::string_view> keys;
    for (const FieldInfo& info : formFields) {
        EXPECT_TRUE(keys.insert(info.key).second) << info.key;
        EXPECT_EQ(fieldByKey(info.key), &info);
        if (info.text != nullptr) {
            form.*info.text = info.key;
        }
        if (info.flag != nullptr) {
            form.*info.flag = !(form.*info.flag);
        }
    }
    SubjectForm expected;
    expected.surname = "surname";
    expected.givenNames = "givenNames";
    expected.organization = "organization";
    expected.branch = "branch";
    expected.title = "title";
    expected.country = "country";
    expected.locality = "locality";
    expected.street = "street";
    expected.email = "email";
    expected.inn = "inn";
    expected.snils = "snils";
    expected.ogrn = "ogrn";
    expected.kpp = "kpp";
    expected.keyName = "keyName";
    expected.outputDir = "outputDir";
    expected.isLicensee = false;
    expected.addSignTool = true;
    expected.isRenewal = true;
    EXPECT_EQ(form, expected);
    EXPECT_EQ(fieldByKey("region")->kind, FieldKind::region);
    EXPECT_EQ(fieldByKey("validityMonths")->kind, FieldKind::validityMonths);
    EXPECT_EQ(fieldByKey("keyAlgorithm")->kind, FieldKind::keyAlgorithm);
    EXPECT_EQ(fieldByKey("Surname"), nullptr);
}

} // namespace
} // namespace orvane
