// The request notation read into ASN.1, pinned to bytes OpenSSL's own request maker writes for the
// same content, and the texts it refuses with the reason it gives.

#include "token/request_notation.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::string hexOf(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

struct Golden {
    const char* name;
    std::vector<std::string> texts;
    const char* der;
};

std::string goldenName(const ::testing::TestParamInfo<Golden>& info) {
    return info.param.name;
}

// Each DER was cut, at the offsets `openssl asn1parse -i` shows, from the request of
//   openssl req -new -key key.pem -config golden.cnf -utf8 -subj SUBJECT -reqexts SECTION
//       -outform DER
// (OpenSSL 3.0; an EC key: neither the Name nor the extensions depend on it); the subject
// Name is the SEQUENCE after the version, the extensions the SEQUENCE in extensionRequest.
const std::vector<Golden> subjects = {
    // -subj "/C=RU"
    {"PrintableCountry", {"2.5.4.6", "RU"}, "300d310b3009060355040613025255"},
    // -subj "/CN=ООО «Ромашка»"
    {"Utf8Cyrillic",
     {"2.5.4.3", "ООО «Ромашка»"},
     "30243122302006035504030c19d09ed09ed09e20c2abd0a0d0bed0bcd0b0d188d0bad0b0c2bb"},
    // the same: the prefix names the type the value has anyway
    {"Utf8Prefixed",
     {"2.5.4.3", "UTF8STRING:ООО «Ромашка»"},
     "30243122302006035504030c19d09ed09ed09e20c2abd0a0d0bed0bcd0b0d188d0bad0b0c2bb"},
    // -subj "/emailAddress=info@example.ru"
    {"Ia5Email",
     {"1.2.840.113549.1.9.1", "info@example.ru"},
     "3020311e301c06092a864886f70d010901160f696e666f406578616d706c652e7275"},
    // -subj "/1.2.643.3.131.1.1=007707083893"
    {"NumericInn",
     {"1.2.643.3.131.1.1", "NUMERICSTRING:007707083893"},
     "301c311a301806082a85030381030101120c303037373037303833383933"},
    // -subj "/C=RU/CN=ООО «Ромашка»/emailAddress=info@example.ru/1.2.643.3.131.1.1=007707083893"
    {"EachInAnRdnOfItsOwnInOrder",
     {"2.5.4.6", "RU", "2.5.4.3", "ООО «Ромашка»", "1.2.840.113549.1.9.1", "info@example.ru",
      "1.2.643.3.131.1.1", "NUMERICSTRING:007707083893"},
     "306d310b30090603550406130252553122302006035504030c19d09ed09ed09e20c2abd0a0d0bed0bcd0b0d188"
     "d0bad0b0c2bb311e301c06092a864886f70d010901160f696e666f406578616d706c652e7275311a301806082a"
     "85030381030101120c303037373037303833383933"},
};

constexpr const char* signTool = "ASN1:FORMAT:UTF8,UTF8String:СКЗИ \"Токен ЭП 2.0\"";

// golden.cnf's sections, each under -reqexts:
//   [usage]     keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment
//   [agreement] keyUsage = keyAgreement, decipherOnly
//   [eku]       extendedKeyUsage = 1.3.6.1.5.5.7.3.2, 1.3.6.1.5.5.7.3.4, 1.2.643.2.2.34.6
//   [tool]      1.2.643.100.111 = ASN1:FORMAT:UTF8,UTF8String:СКЗИ \"Токен ЭП 2.0\"
//   [all]       the lines of usage, eku and tool, in that order
const std::vector<Golden> extensionLists = {
    {"KeyUsage",
     {"keyUsage", "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment"},
     "300d300b0603551d0f0404030204f0"},
    // the same bits: contentCommitment is nonRepudiation's later name
    {"KeyUsageWithBlanksAndNewerName",
     {"keyUsage", "digitalSignature, contentCommitment,keyEncipherment , dataEncipherment"},
     "300d300b0603551d0f0404030204f0"},
    {"KeyUsageInTheSecondOctet",
     {"keyUsage", "keyAgreement,decipherOnly"},
     "300e300c0603551d0f04050303070880"},
    {"ExtendedKeyUsageWithBlanksAfterCommas",
     {"extendedKeyUsage", "1.3.6.1.5.5.7.3.2, 1.3.6.1.5.5.7.3.4, 1.2.643.2.2.34.6"},
     "302830260603551d25041f301d06082b0601050507030206082b0601050507030406072a850302022206"},
    {"Utf8TextWithCyrillicAndQuotes",
     {"1.2.643.100.111", signTool},
     "302b302906052a8503646f04200c1ed0a1d09ad097d0982022d0a2d0bed0bad0b5d0bd20d0add09f20322e30"
     "22"},
    {"AllInOrder",
     {"keyUsage", "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment",
      "extendedKeyUsage", "1.3.6.1.5.5.7.3.2, 1.3.6.1.5.5.7.3.4, 1.2.643.2.2.34.6",
      "1.2.643.100.111", signTool},
     "3060300b0603551d0f0404030204f030260603551d25041f301d06082b0601050507030206082b060105050703"
     "0406072a850302022206302906052a8503646f04200c1ed0a1d09ad097d0982022d0a2d0bed0bad0b5d0bd20d0"
     "add09f20322e3022"},
};

class SubjectNotation : public ::testing::TestWithParam<Golden> {};
class ExtensionNotation : public ::testing::TestWithParam<Golden> {};

TEST_P(SubjectNotation, ReadsToTheNameOpenSslWrites) {
    const Notation<X509NameOwner> name = subjectFromTexts(GetParam().texts);
    ASSERT_TRUE(name) << static_cast<int>(name.error());
    const auto der = derOf(i2d_X509_NAME, name->get());
    ASSERT_TRUE(der);
    EXPECT_EQ(hexOf(*der), GetParam().der);
}

TEST_P(ExtensionNotation, ReadsToTheExtensionsOpenSslWrites) {
    const Notation<X509ExtensionsOwner> list = extensionsFromTexts(GetParam().texts);
    ASSERT_TRUE(list) << static_cast<int>(list.error());
    const auto der = derOf(i2d_X509_EXTENSIONS, list->get());
    ASSERT_TRUE(der);
    EXPECT_EQ(hexOf(*der), GetParam().der);
}

INSTANTIATE_TEST_SUITE_P(Golden, SubjectNotation, ::testing::ValuesIn(subjects), goldenName);
INSTANTIATE_TEST_SUITE_P(Golden, ExtensionNotation, ::testing::ValuesIn(extensionLists),
                         goldenName);

enum class Part { subject, extensions };

struct Refused {
    const char* what;
    Part part;
    std::vector<std::string> texts;
    NotationFailure reason;
};

std::optional<NotationFailure> failureOf(Part part, const std::vector<std::string>& texts) {
    if (part == Part::subject) {
        const auto read = subjectFromTexts(texts);
        return read ? std::nullopt : std::optional(read.error());
    }
    const auto read = extensionsFromTexts(texts);
    return read ? std::nullopt : std::optional(read.error());
}

TEST(RefusedNotation, EachTextOutsideTheNotationIsRefusedWithItsReason) {
    using enum NotationFailure;
    const std::string longOid = "1.2." + std::string(97, '1');
    const std::vector<Refused> cases = {
        {"empty value", Part::subject, {"2.5.4.3", ""}, emptyValue},
        {"empty after the prefix", Part::subject, {"2.5.4.3", "UTF8STRING:"}, emptyValue},
        {"letter in a NumericString",
         Part::subject,
         {"1.2.643.3.131.1.1", "NUMERICSTRING:00770708389A"},
         outsideType},
        {"Cyrillic e-mail without prefix",
         Part::subject,
         {"1.2.840.113549.1.9.1", "почта@пример.рф"},
         outsideType},
        {"Cyrillic country", Part::subject, {"2.5.4.6", "РФ"}, outsideType},
        {"broken UTF-8", Part::subject, {"2.5.4.3", "UTF8STRING:\xd0"}, outsideType},
        {"value beyond any request",
         Part::subject,
         {"2.5.4.3", std::string(65537, 'a')},
         valueTooLong},
        {"attribute name for an OID", Part::subject, {"CN", "A"}, malformedOid},
        {"OID with an empty arc", Part::subject, {"2.5..3", "A"}, malformedOid},
        {"OID with a final dot", Part::subject, {"2.5.4.3.", "A"}, malformedOid},
        {"OID of one arc", Part::subject, {"2", "A"}, malformedOid},
        {"OID beyond any request", Part::subject, {longOid, "A"}, malformedOid},
        {"subject text left over", Part::subject, {"2.5.4.3", "A", "2.5.4.6"}, unpairedTexts},
        {"unknown usage name",
         Part::extensions,
         {"keyUsage", "digitalSignature,signEverything"},
         unknownKeyUsage},
        {"empty usage between commas",
         Part::extensions,
         {"keyUsage", "digitalSignature,,cRLSign"},
         unknownKeyUsage},
        {"usage name for an OID",
         Part::extensions,
         {"extendedKeyUsage", "serverAuth"},
         malformedOid},
        {"trailing comma in the OID list",
         Part::extensions,
         {"extendedKeyUsage", "1.3.6.1.5.5.7.3.2,"},
         malformedOid},
        {"extension name outside the notation",
         Part::extensions,
         {"basicConstraints", "CA:FALSE"},
         malformedOid},
        {"OID extension in another form",
         Part::extensions,
         {"1.2.643.100.111", "Токен"},
         unknownExtensionForm},
        {"OID extension with empty text",
         Part::extensions,
         {"1.2.643.100.111", "ASN1:FORMAT:UTF8,UTF8String:"},
         emptyValue},
        {"OID extension with broken UTF-8",
         Part::extensions,
         {"1.2.643.100.111", "ASN1:FORMAT:UTF8,UTF8String:\xff"},
         outsideType},
        {"extension named twice",
         Part::extensions,
         {"keyUsage", "cRLSign", "keyUsage", "cRLSign"},
         repeatedExtension},
        {"extension named twice in two spellings",
         Part::extensions,
         {"keyUsage", "cRLSign", "2.5.29.15", "ASN1:FORMAT:UTF8,UTF8String:x"},
         repeatedExtension},
        {"extension text left over", Part::extensions, {"keyUsage"}, unpairedTexts},
    };
    for (const Refused& c : cases) {
        EXPECT_EQ(failureOf(c.part, c.texts), c.reason) << c.what;
    }
}

TEST(AcceptedNotation, NumericStringsTakeBlanksAndAttributesMayBeEmpty) {
    const auto snils = dottedOid("1.2.643.100.3");
    ASSERT_TRUE(snils);
    const auto numeric = subjectValue(snils->get(), "NUMERICSTRING:112 233 445 95");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(ASN1_STRING_type(numeric->get()), V_ASN1_NUMERICSTRING);
    const auto attribute = attributeValue("");
    ASSERT_TRUE(attribute);
    EXPECT_EQ(ASN1_STRING_type(attribute->get()), V_ASN1_UTF8STRING);
    EXPECT_EQ(ASN1_STRING_length(attribute->get()), 0);
    ASSERT_FALSE(attributeValue("\xd0"));
    EXPECT_EQ(attributeValue("\xd0").error(), NotationFailure::outsideType);
}

} // namespace
} // namespace orvane
