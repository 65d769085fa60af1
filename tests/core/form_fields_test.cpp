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
    expected.personInn = "personInn";
    expected.keyName = "keyName";
    expected.outputDir = "outputDir";
    expected.isLicensee = false;
    expected.addSignTool = true;
    expected.isRenewal = true;
    EXPECT_EQ(form, expected);
    EXPECT_EQ(fieldByKey("region")->kind, FieldKind::region);
    EXPECT_EQ(fieldByKey("validityMonths")->kind, FieldKind::validityMonths);
    EXPECT_EQ(fieldByKey("keyAlgorithm")->kind, FieldKind::keyAlgorithm);
    EXPECT_EQ(fieldByKey("profile")->kind, FieldKind::profile);
    EXPECT_EQ(fieldByKey("holderKind")->kind, FieldKind::holderKind);
    EXPECT_EQ(fieldByKey("Surname"), nullptr);
}

// Reading a subject back must land each attribute in the field the request took it from.
TEST(FormFields, SubjectOidsLeadBackToTheirRows) {
    for (const FieldInfo& info : formFields) {
        EXPECT_FALSE(info.caption.empty()) << info.key;
        // What the person enters about the holder, and only that, goes into the subject; the
        // holder's own INN under the INN row's attribute.
        EXPECT_EQ(!info.oid.empty(), info.subjectControl && info.field != FormField::personInn)
            << info.key;
        if (!info.oid.empty()) {
            EXPECT_EQ(fieldBySubjectOid(info.oid), &info) << info.key;
        }
    }
    EXPECT_EQ(fieldBySubjectOid(ogrnipOid), &fieldInfo(FormField::ogrn));
    EXPECT_EQ(fieldBySubjectOid(innleOid), &fieldInfo(FormField::inn));
    // Rows without an attribute must not answer an empty key.
    for (const std::string_view oid : {std::string_view(), commonNameOid,
                                       std::string_view("2.5.4.4 "), std::string_view("2.5.4")}) {
        EXPECT_EQ(fieldBySubjectOid(oid), nullptr) << oid;
    }
}

} // namespace
} // namespace orvane
