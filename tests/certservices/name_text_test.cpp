#include "certservices/certificate.h"
#include "certservices/name_text.h"
#include "tests/certservices/cert_test_support.h"

#include <gtest/gtest.h>
#include <ostream>

namespace orvane {

void PrintTo(const NameEntry& entry, std::ostream* out) {
    *out << entry.oid << "=" << ::testing::PrintToString(entry.value) << " tag "
         << static_cast<int>(entry.tag) << (entry.joinedToPrevious ? " joined" : "");
}

namespace {

using test::NameEntry;
using test::StringType;

TEST(NameTextTest, EveryStringTypeAndEveryFormInTheOrderOfTheName) {
    const auto name = test::nameDer({
        {"2.5.4.6", "RU", StringType::printable},
        {"1.2.643.3.131.1.1", "007710474375", StringType::numeric},
        {"1.2.840.113549.1.9.1", "ivanov@example.ru", StringType::ia5},
        {"2.5.4.7", "Москва", StringType::bmp},
        {"2.5.4.8", "Caf\xE9", StringType::teletex},
        {"2.5.4.10", "ООО \"Ромашка, и К\"", StringType::utf8},
        {"2.5.4.11", "Отдел", StringType::utf8},
        {"2.5.4.12", "Директор", StringType::utf8, true},
        {"1.2.643.100.3", "12345678901", StringType::numeric},
        {"2.5.4.3", "Иванов Иван", StringType::utf8},
    });
    EXPECT_EQ(nameToText(name, NameForm::oidQuoted),
              "2.5.4.6=RU, 1.2.643.3.131.1.1=007710474375, 1.2.840.113549.1.9.1=ivanov@example.ru, "
              "2.5.4.7=Москва, 2.5.4.8=Café, 2.5.4.10=\"ООО \"\"Ромашка, и К\"\"\", "
              "2.5.4.11=Отдел + 2.5.4.12=Директор, 1.2.643.100.3=12345678901, "
              "2.5.4.3=Иванов Иван");
    EXPECT_EQ(nameToText(name, NameForm::oidUnquoted),
              "2.5.4.6=RU, 1.2.643.3.131.1.1=007710474375, 1.2.840.113549.1.9.1=ivanov@example.ru, "
              "2.5.4.7=Москва, 2.5.4.8=Café, 2.5.4.10=ООО \"Ромашка, и К\", "
              "2.5.4.11=Отдел + 2.5.4.12=Директор, 1.2.643.100.3=12345678901, "
              "2.5.4.3=Иванов Иван");
    EXPECT_EQ(nameToText(name, NameForm::oidLines),
              "2.5.4.6=RU\r\n1.2.643.3.131.1.1=007710474375\r\n"
              "1.2.840.113549.1.9.1=ivanov@example.ru\r\n2.5.4.7=Москва\r\n2.5.4.8=Café\r\n"
              "2.5.4.10=ООО \"Ромашка, и К\"\r\n2.5.4.11=Отдел + 2.5.4.12=Директор\r\n"
              "1.2.643.100.3=12345678901\r\n2.5.4.3=Иванов Иван");
    EXPECT_EQ(nameToText(name, NameForm::x500Lines),
              "C=RU\r\nOID.1.2.643.3.131.1.1=007710474375\r\nE=ivanov@example.ru\r\nL=Москва\r\n"
              "S=Café\r\nO=\"ООО \"\"Ромашка, и К\"\"\"\r\nOU=Отдел + T=Директор\r\n"
              "OID.1.2.643.100.3=12345678901\r\nCN=Иванов Иван");
}

TEST(NameTextTest, EntriesKeepEachValueWholeWithItsTypeAndRdn) {
    const auto name = test::nameDer({
        {"2.5.4.6", "RU", StringType::printable},
        {"2.5.4.7", "Москва", StringType::bmp},
        {"2.5.4.9", "ул. Садовая\r\n1.2.643.3.131.1.1=009999999999"},
        {"2.5.4.11", "Отдел", StringType::utf8},
        {"2.5.4.12", "Директор + 2.5.4.3=Иванов", StringType::utf8, true},
        {"1.2.643.3.131.1.1", "007710474375", StringType::numeric},
        {"1.2.840.113549.1.9.1", "a@b.ru", StringType::ia5, true},
    });
    // The encoding sorts an RDN's entries, shorter first.
    EXPECT_EQ(nameEntries(name),
              (std::vector<orvane::NameEntry>{
                  {"2.5.4.6", "RU", 0x13, false},
                  {"2.5.4.7", "Москва", 0x1e, false},
                  {"2.5.4.9", "ул. Садовая\r\n1.2.643.3.131.1.1=009999999999", 0x0c, false},
                  {"2.5.4.11", "Отдел", 0x0c, false},
                  {"2.5.4.12", "Директор + 2.5.4.3=Иванов", 0x0c, true},
                  {"1.2.840.113549.1.9.1", "a@b.ru", 0x16, false},
                  {"1.2.643.3.131.1.1", "007710474375", 0x12, true},
              }));
}

TEST(NameTextTest, QuotingInTheQuotedForms) {
    const struct {
        std::string value;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},         {"", "\"\""},           {" lead", "\" lead\""},
        {"trail ", "\"trail \""},   {"in side", "in side"}, {"a,b", "\"a,b\""},
        {"a+b", "\"a+b\""},         {"a=b", "\"a=b\""},     {"a\"b", "\"a\"\"b\""},
        {"a<b", "\"a<b\""},         {"a>b", "\"a>b\""},     {"#a", "\"#a\""},
        {"a;b", "\"a;b\""},         {"a\nb", "\"a\nb\""},   {"a\rb", "\"a\rb\""},
        {"«Ромашка»", "«Ромашка»"},
    };
    for (const auto& c : cases) {
        const auto name = test::nameDer({{"2.5.4.10", c.value}});
        EXPECT_EQ(nameToText(name, NameForm::oidQuoted), "2.5.4.10=" + c.quoted) << c.value;
        EXPECT_EQ(nameToText(name, NameForm::x500Lines), "O=" + c.quoted) << c.value;
        EXPECT_EQ(nameToText(name, NameForm::oidUnquoted), "2.5.4.10=" + c.value) << c.value;
    }
}

TEST(NameTextTest, ShortKeysOfTheX500Form) {
    const std::pair<const char*, const char*> keys[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "SERIALNUMBER"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "S"},
        {"2.5.4.9", "STREET"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "T"},
        {"2.5.4.42", "G"},
        {"2.5.4.43", "I"},
        {"1.2.840.113549.1.9.1", "E"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"2.5.4.17", "PostalCode"},
        {"2.5.4.13", "Description"},
        {"2.5.4.18", "POBox"},
        {"2.5.4.20", "Phone"},
        {"2.5.4.46", "dnQualifier"},
        {"1.2.840.113549.1.9.2", "OID.1.2.840.113549.1.9.2"},
        {"1.2.643.100.5", "OID.1.2.643.100.5"},
    };
    for (const auto& [oid, key] : keys) {
        const auto name = test::nameDer({{oid, "x", StringType::ia5}});
        EXPECT_EQ(nameToText(name, NameForm::x500Lines), std::string(key) + "=x");
    }
}

TEST(NameTextTest, RealEsiaNames) {
    auto cert = certificateFromFileBytes(test::fixture("esia.gost.prod.cer"));
    ASSERT_TRUE(cert);
    const std::string subject = nameToText(cert->subjectName(), NameForm::oidUnquoted);
    EXPECT_EQ(subject.substr(0, 76),
              "1.2.840.113549.1.9.1=sd@sc.minsvyaz.ru, 1.2.643.3.131.1.1=007710474375, 1.2.");
    EXPECT_NE(subject.find("2.5.4.8=77 г. Москва, 2.5.4.6=RU, 2.5.4.3=Министерство цифрового "
                           "развития, связи и массовых коммуникаций Российской Федерации"),
              std::string::npos);
    EXPECT_EQ(nameToText(cert->issuerName(), NameForm::x500Lines).substr(0, 67),
              "E=ca@rt.ru\r\nOID.1.2.643.100.1=1027700198767\r\nOID.1.2.643.3.131.1.1=");
    EXPECT_EQ(simpleDisplayName(cert->issuerName()), "ПАО \"Ростелеком\"");
    EXPECT_EQ(simpleDisplayName(cert->subjectName()),
              "Министерство цифрового развития, связи и массовых коммуникаций Российской "
              "Федерации");
}

TEST(NameTextTest, SimpleDisplayNameFallsBackAndIsCut) {
    const NameEntry e{"1.2.840.113549.1.9.1", "a@b.ru", StringType::ia5};
    const NameEntry o1{"2.5.4.10", "Первая"};
    const NameEntry o2{"2.5.4.10", "Вторая"};
    const NameEntry ou{"2.5.4.11", "Отдел"};
    const NameEntry cn{"2.5.4.3", "Имя"};
    const NameEntry c{"2.5.4.6", "RU", StringType::printable};
    EXPECT_EQ(simpleDisplayName(test::nameDer({e, o1, ou, cn})), "Имя");
    EXPECT_EQ(simpleDisplayName(test::nameDer({e, o1, ou})), "Отдел");
    EXPECT_EQ(simpleDisplayName(test::nameDer({e, o1, o2})), "Первая");
    EXPECT_EQ(simpleDisplayName(test::nameDer({c, e})), "a@b.ru");
    EXPECT_EQ(simpleDisplayName(test::nameDer({c})), "");

    std::string longName;
    for (int i = 0; i < 200; ++i) {
        longName += "Ж";
    }
    const std::string cut = simpleDisplayName(test::nameDer({{"2.5.4.3", longName}}));
    EXPECT_EQ(cut, longName.substr(0, 127 * 2));
}

TEST(NameTextTest, AValueThatIsNoStringShowsItsEncoding) {
    // CN whose value is SEQUENCE { NULL }, then O=A
    const std::vector<unsigned char> name = {0x30, 0x19, 0x31, 0x0b, 0x30, 0x09, 0x06, 0x03, 0x55,
                                             0x04, 0x03, 0x30, 0x02, 0x05, 0x00, 0x31, 0x0a, 0x30,
                                             0x08, 0x06, 0x03, 0x55, 0x04, 0x0a, 0x0c, 0x01, 0x41};
    EXPECT_EQ(nameToText(name, NameForm::oidQuoted), "2.5.4.3=\"#30020500\", 2.5.4.10=A");
    EXPECT_EQ(nameToText(name, NameForm::oidUnquoted), "2.5.4.3=#30020500, 2.5.4.10=A");
    EXPECT_EQ(nameEntries(name), (std::vector<orvane::NameEntry>{
                                     {"2.5.4.3", "#30020500", 0x30, false},
                                     {"2.5.4.10", "A", 0x0c, false},
                                 }));
}

TEST(NameTextTest, RdnValueTextIsWhatTheQuotedFormShowsAfterTheKey) {
    const std::string longValue(200, 'x');
    const struct {
        std::vector<NameEntry> name;
        const char* oid;
        std::string expected;
    } cases[] = {
        {{{"2.5.4.6", "RU"}, {"2.5.4.10", "Ромашка"}, {"2.5.4.4", "Иванов"}},
         "2.5.4.10",
         "Ромашка"},
        {{{"2.5.4.6", "RU"}, {"2.5.4.10", "Ромашка"}, {"2.5.4.4", "Иванов"}}, "2.5.4.4", "Иванов"},
        {{{"2.5.4.10", "ООО \"Ромашка\""}}, "2.5.4.10", "\"ООО \"\"Ромашка\"\"\""},
        {{{"2.5.4.10", "Ромашка, ООО"}, {"2.5.4.4", "Иванов"}}, "2.5.4.10", "\"Ромашка, ООО\""},
        {{{"2.5.4.10", "x, 2.5.4.4=Подделка"}}, "2.5.4.4", ""},
        {{{"2.5.4.10", ""}}, "2.5.4.10", "\"\""},
        {{{"2.5.4.10", "Первая"}, {"2.5.4.10", "Вторая"}}, "2.5.4.10", "Вторая"},
        {{{"2.5.4.10", longValue}}, "2.5.4.10", longValue},
        // An RDN is found by its first entry, and the rest of it follows.
        {{{"2.5.4.10", "Ромашка"}, {"2.5.4.12", "Директор", StringType::utf8, true}},
         "2.5.4.10",
         "Ромашка + 2.5.4.12=Директор"},
        {{{"2.5.4.10", "Ромашка"}, {"2.5.4.12", "Директор", StringType::utf8, true}},
         "2.5.4.12",
         ""},
        {{{"2.5.4.100", "Ромашка"}}, "2.5.4.10", ""},
        {{{"2.5.4.10", "Ромашка"}}, "not an oid", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rdnValueText(test::nameDer(c.name), c.oid), c.expected) << c.oid;
    }
    // A value that is no string, as the quoted form shows it.
    std::vector<unsigned char> name = {0x30, 0x0d, 0x31, 0x0b, 0x30, 0x09, 0x06, 0x03,
                                       0x55, 0x04, 0x0a, 0x30, 0x02, 0x05, 0x00};
    EXPECT_EQ(rdnValueText(name, "2.5.4.10"), "\"#30020500\"");
}

TEST(NameTextTest, BytesThatAreNoNameGiveEmptyTexts) {
    const auto name = test::nameDer({{"2.5.4.3", "Имя"}});
    const std::vector<unsigned char> cases[] = {
        {}, {0x30}, {0x30, 0x05, 0x31}, {name.begin(), name.end() - 1}, {0x04, 0x00}};
    for (const auto& bytes : cases) {
        EXPECT_EQ(nameToText(bytes, NameForm::oidQuoted), "");
        EXPECT_TRUE(nameEntries(bytes).empty());
        EXPECT_EQ(simpleDisplayName(bytes), "");
        EXPECT_EQ(rdnValueText(bytes, "2.5.4.3"), "");
    }
}

} // namespace
} // namespace orvane
