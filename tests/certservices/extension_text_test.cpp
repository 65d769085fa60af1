#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "certservices/extension_text.h"
#include "certservices/oid_names.h"
#include "tests/certservices/cert_test_support.h"

#include <gtest/gtest.h>
#include <map>

namespace orvane {
namespace {

using Layout = TextLayout;
using test::ScopedTimeZone;

std::map<std::string, std::vector<unsigned char>> extensionsOf(const Certificate& cert) {
    std::map<std::string, std::vector<unsigned char>> out;
    for (const auto& e : cert.extensions()) {
        out[e.oid] = e.value;
    }
    return out;
}

class EsiaExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto cert = certificateFromFileBytes(test::fixture("esia.gost.prod.cer"));
        ASSERT_TRUE(cert);
        ext_ = extensionsOf(*cert);
    }
    std::string text(const char* oid, Layout layout) {
        auto t = formatExtension(oid, ext_.at(oid), layout);
        EXPECT_TRUE(t) << oid;
        return t.value_or("");
    }
    std::map<std::string, std::vector<unsigned char>> ext_;
};

TEST_F(EsiaExtensionsTest, TextsOfARealQualifiedCertificate) {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(text("2.5.29.15", Layout::singleLine),
              "Цифровая подпись, Неотрекаемость, Шифрование ключей, Шифрование данных (f0)");
    EXPECT_EQ(text("2.5.29.14", Layout::singleLine),
              "12 63 ec 9a 45 ad cd de 2f 11 a6 c7 ec 0a 21 6e fc 89 2e 9f");
    EXPECT_EQ(text("2.5.29.37", Layout::multiLine),
              "Проверка подлинности клиента (1.3.6.1.5.5.7.3.2)\r\n"
              "Защищенная электронная почта (1.3.6.1.5.5.7.3.4)\r\n");
    EXPECT_EQ(text("1.3.6.1.5.5.7.1.1", Layout::multiLine),
              "[1]Доступ к сведениям центра сертификации:\r\n"
              "     Метод доступа=Поставщик центра сертификации (1.3.6.1.5.5.7.48.2)\r\n"
              "     Дополнительное имя:\r\n"
              "          URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crt\r\n"
              "[2]Доступ к сведениям центра сертификации:\r\n"
              "     Метод доступа=Поставщик центра сертификации (1.3.6.1.5.5.7.48.2)\r\n"
              "     Дополнительное имя:\r\n"
              "          URL=http://company.rt.ru/cdp/ca_rtk_gost2012.crt\r\n");
    EXPECT_EQ(text("1.3.6.1.5.5.7.1.1", Layout::singleLine),
              "[1]Доступ к сведениям центра сертификации: Метод доступа=Поставщик центра "
              "сертификации (1.3.6.1.5.5.7.48.2), Дополнительное имя: "
              "URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crt, [2]Доступ к сведениям центра "
              "сертификации: Метод доступа=Поставщик центра сертификации (1.3.6.1.5.5.7.48.2), "
              "Дополнительное имя: URL=http://company.rt.ru/cdp/ca_rtk_gost2012.crt");
    EXPECT_EQ(text("2.5.29.31", Layout::singleLine),
              "[1]Точка распространения списка отзыва (CRL): Имя точки распространения: Полное "
              "имя: URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crl, [2]Точка распространения "
              "списка отзыва (CRL): Имя точки распространения: Полное имя: "
              "URL=http://company.rt.ru/cdp/ca_rtk_gost2012.crl");
    EXPECT_EQ(text("2.5.29.35", Layout::singleLine),
              "Идентификатор ключа=fe 9f b4 28 a3 df 7e ea 38 72 fb e0 98 66 be ab 41 1e e4 ac, "
              "Поставщик сертификата: Адрес каталога: E=dit@minsvyaz.ru, C=RU, S=77 Москва, "
              "L=г. Москва, STREET=\"улица Тверская, дом 7\", O=Минкомсвязь России, "
              "OID.1.2.643.100.1=1047702026701, OID.1.2.643.3.131.1.1=007710474375, "
              "CN=Минкомсвязь России, Серийный номер сертификата=4e f7 59 37 00 00 00 00 00 a4");
    EXPECT_EQ(text("1.2.643.100.111", Layout::singleLine), "\"КриптоПро CSP\" (версия 4.0)");
    EXPECT_EQ(text("1.2.643.100.112", Layout::multiLine),
              "Средство электронной подписи издателя=\"КриптоПро CSP\" (версия 4.0)\r\n"
              "Средство удостоверяющего центра=\"КриптоПро УЦ\" (версии 2.0)\r\n"
              "Заключение на средство электронной подписи=Сертификаты соответствия ФСБ России "
              "СФ/124-3612 от 10.01.2019\r\n"
              "Заключение на средство удостоверяющего центра=Сертификаты соответствия ФСБ России "
              "СФ/128-3592 от 17.10.2018\r\n");
    EXPECT_EQ(text("2.5.29.32", Layout::multiLine),
              "[1]Политика сертификата:\r\n"
              "     Идентификатор политики=Класс средства ЭП КС1 (1.2.643.100.113.1)\r\n"
              "[2]Политика сертификата:\r\n"
              "     Идентификатор политики=Класс средства ЭП КС2 (1.2.643.100.113.2)\r\n");
    EXPECT_EQ(text("2.5.29.16", Layout::singleLine),
              "Действителен с=04.03.2020 11:58:58, Действителен по=04.03.2021 11:58:58");
}

// The printout cuts these texts at "[", "]", "URL=" and ", "; the pieces must read well.
TEST_F(EsiaExtensionsTest, PrintoutCutsGiveSensibleLines) {
    const std::string aia = text("1.3.6.1.5.5.7.1.1", Layout::multiLine);
    const std::string head = aia.substr(aia.find('['), aia.find(']') + 1);
    EXPECT_EQ(head, "[1]");
    EXPECT_EQ(aia.substr(aia.find("URL="), 60).substr(0, 52),
              "URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crt\r\n");
    const std::string crl = text("2.5.29.31", Layout::singleLine);
    EXPECT_EQ(crl.substr(crl.find("URL="), crl.find(", [2]") - crl.find("URL=")),
              "URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crl");
    const std::string aki = text("2.5.29.35", Layout::singleLine);
    EXPECT_EQ(aki.substr(0, aki.find(", ")),
              "Идентификатор ключа=fe 9f b4 28 a3 df 7e ea 38 72 fb e0 98 66 be ab 41 1e e4 ac");
    EXPECT_EQ(aki.substr(aki.rfind(", ") + 2),
              "Серийный номер сертификата=4e f7 59 37 00 00 00 00 00 a4");
}

std::vector<unsigned char> hex(const std::string& pairs) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 3) {
        out.push_back(static_cast<unsigned char>(std::stoi(pairs.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(ExtensionTextTest, MadeCertificateExtensions) {
    test::CertSpec spec;
    spec.subject = {{"2.5.4.3", "Расширения"}};
    spec.extensions = {
        {"basicConstraints", "critical,CA:TRUE,pathlen:0"},
        {"keyUsage",
         "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,decipherOnly"},
        {"subjectAltName", "email:a@b.ru,DNS:example.ru,URI:http://ex.ru/x,IP:10.0.0.1,"
                           "RID:1.2.3.4,otherName:1.2.643.100.3;UTF8:12345678901"},
        {"certificatePolicies", "1.2.643.100.113.1,2.5.29.32.0"},
    };
    spec.rawExtensions = {
        // S/MIME capabilities: a bare GOST 28147 and RC2 with its key length.
        {"1.2.840.113549.1.9.15", false,
         hex("30 1a 30 08 06 06 2a 85 03 02 02 15 30 0e 06 08 2a 86 48 86 f7 0d 03 02 02 02 00 "
             "80 ")},
        {"1.2.643.100.114", false, hex("02 01 00 ")},
        {"1.2.3.4.5", false, hex("04 12 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 ")},
    };
    auto cert = Certificate::fromDer(test::sharedCa().issue(spec));
    ASSERT_TRUE(cert);
    const auto ext = extensionsOf(*cert);
    auto fmt = [&](const char* oid, Layout l) {
        return formatExtension(oid, ext.at(oid), l).value_or("<none>");
    };
    EXPECT_EQ(fmt("2.5.29.19", Layout::singleLine), "Тип субъекта=ЦС, Ограничение на длину пути=0");
    EXPECT_EQ(fmt("2.5.29.15", Layout::singleLine),
              "Цифровая подпись, Неотрекаемость, Шифрование ключей, Шифрование данных, Только "
              "расшифровка (f0 80)");
    EXPECT_EQ(fmt("2.5.29.17", Layout::singleLine),
              "Имя RFC822=a@b.ru, DNS-имя=example.ru, URL=http://ex.ru/x, IP-адрес=10.0.0.1, "
              "Зарегистрированный ИД=1.2.3.4, Другое имя:СНИЛС (1.2.643.100.3)=0c 0b 31 32 33 34 "
              "35 36 37 38 39 30 31");
    EXPECT_EQ(fmt("2.5.29.32", Layout::singleLine),
              "[1]Политика сертификата: Идентификатор политики=Класс средства ЭП КС1 "
              "(1.2.643.100.113.1), [2]Политика сертификата: Идентификатор политики=Все политики "
              "выдачи (2.5.29.32.0)");
    EXPECT_EQ(fmt("1.2.840.113549.1.9.15", Layout::singleLine),
              "[1]Возможность SMIME: Идентификатор объекта=1.2.643.2.2.21, [2]Возможность SMIME: "
              "Идентификатор объекта=1.2.840.113549.3.2, Параметры=02 02 00 80");
    EXPECT_EQ(fmt("1.2.643.100.114", Layout::singleLine), "Лично (0)");
    EXPECT_EQ(fmt("1.2.3.4.5", Layout::singleLine),
              "04 12 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11");
    EXPECT_EQ(fmt("1.2.3.4.5", Layout::multiLine),
              "04 12 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d\r\n0e 0f 10 11\r\n");

    auto names = decodeAltNames(ext.at("2.5.29.17"));
    ASSERT_TRUE(names);
    using K = AltNameEntry::Kind;
    ASSERT_EQ(names->size(), 6u);
    EXPECT_EQ((*names)[0].kind, K::rfc822);
    EXPECT_EQ((*names)[0].text, "a@b.ru");
    EXPECT_EQ((*names)[1].kind, K::dns);
    EXPECT_EQ((*names)[1].text, "example.ru");
    EXPECT_EQ((*names)[2].kind, K::url);
    EXPECT_EQ((*names)[2].text, "http://ex.ru/x");
    EXPECT_EQ((*names)[3].kind, K::ipAddress);
    EXPECT_EQ((*names)[3].value, (std::vector<unsigned char>{10, 0, 0, 1}));
    EXPECT_EQ((*names)[4].kind, K::registeredId);
    EXPECT_EQ((*names)[4].typeOid, "1.2.3.4");
    EXPECT_EQ((*names)[5].kind, K::otherName);
    EXPECT_EQ((*names)[5].typeOid, "1.2.643.100.3");
    EXPECT_EQ((*names)[5].value, hex("0c 0b 31 32 33 34 35 36 37 38 39 30 31 "));
}

TEST(ExtensionTextTest, EndEntityConstraintsAndDirectoryNames) {
    EXPECT_EQ(formatExtension("2.5.29.19", hex("30 00 "), Layout::singleLine),
              "Тип субъекта=Конечный субъект, Ограничение на длину пути=Отсутствует");
    EXPECT_EQ(formatExtension("2.5.29.19", hex("30 00 "), Layout::multiLine),
              "Тип субъекта=Конечный субъект\r\nОграничение на длину пути=Отсутствует\r\n");
    // [4] directory name CN=Ива
    const auto dir = hex("30 15 a4 13 30 11 31 0f 30 0d 06 03 55 04 03 0c 06 d0 98 d0 b2 d0 b0 ");
    EXPECT_EQ(formatExtension("2.5.29.17", dir, Layout::multiLine),
              "Адрес каталога:\r\n     CN=Ива\r\n");
    auto names = decodeAltNames(dir);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ((*names)[0].kind, AltNameEntry::Kind::directory);
    EXPECT_EQ((*names)[0].value, hex("30 11 31 0f 30 0d 06 03 55 04 03 0c 06 d0 98 d0 b2 d0 b0 "));
}

TEST(ExtensionTextTest, ValuesThatDoNotDecodeGiveNoText) {
    const char* known[] = {
        "1.3.6.1.5.5.7.1.1",     "2.5.29.31",       "2.5.29.35",       "2.5.29.14", "2.5.29.37",
        "1.2.840.113549.1.9.15", "2.5.29.15",       "2.5.29.17",       "2.5.29.19", "2.5.29.32",
        "1.2.643.100.111",       "1.2.643.100.112", "1.2.643.100.114", "2.5.29.16"};
    const std::vector<unsigned char> broken[] = {
        {}, {0x30}, {0x30, 0x03, 0x01}, {0xff, 0xff, 0xff}};
    for (const char* oid : known) {
        for (const auto& value : broken) {
            EXPECT_FALSE(formatExtension(oid, value, Layout::singleLine)) << oid;
            EXPECT_FALSE(formatExtension(oid, value, Layout::multiLine)) << oid;
        }
    }
    // A valid value with a byte after it is not the value.
    EXPECT_TRUE(formatExtension("2.5.29.19", hex("30 00 "), Layout::singleLine));
    EXPECT_FALSE(formatExtension("2.5.29.19", hex("30 00 00 "), Layout::singleLine));
    EXPECT_FALSE(decodeAltNames(hex("30 00 00 ")));
    EXPECT_FALSE(decodeAltNames({}));
}

TEST(ExtensionTextTest, GostPublicKeyBitsAreHexPairs) {
    auto cert = certificateFromFileBytes(test::fixture("rfc4491_2001.der"));
    ASSERT_TRUE(cert);
    const auto& key = cert->publicKey();
    ASSERT_EQ(key.keyBits.size(), 66u);
    const auto text = formatExtension(key.algorithmOid, key.keyBits, Layout::singleLine);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 66u * 3 - 1);
    EXPECT_EQ(text->substr(0, 6), "04 40 ");
}

TEST(OidNamesTest, RussianNamesOfTheOidsOfAQualifiedCertificate) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.643.3.131.1.1", "ИНН"},
        {"1.2.643.100.1", "ОГРН"},
        {"1.2.643.100.3", "СНИЛС"},
        {"1.2.643.100.4", "ИНН ЮЛ"},
        {"1.2.643.100.5", "ОГРНИП"},
        {"2.5.29.15", "Использование ключа"},
        {"2.5.29.37", "Улучшенный ключ"},
        {"2.5.29.35", "Идентификатор ключа центра сертификатов"},
        {"1.3.6.1.5.5.7.3.2", "Проверка подлинности клиента"},
        {"1.2.643.100.113.6", "Класс средства ЭП КА1"},
        {"1.2.643.7.1.1.3.2", "ГОСТ Р 34.11-2012/34.10-2012 256 бит"},
        {"1.2.643.2.2.19", "ГОСТ Р 34.10-2001"},
        {"1.2.643.100", ""},
        {"1.2.643.100.11", ""},
        {"", ""},
        {"2.5.4.3 ", ""},
    };
    for (const auto& [oid, name] : cases) {
        EXPECT_EQ(oidDisplayName(oid), name) << oid;
    }
}

TEST(CertTextsTest, PairTextsBothWays) {
    EXPECT_EQ(hexBytes(std::vector<unsigned char>{0x0A, 0x1B}), "0A 1B ");
    EXPECT_EQ(hexBytes(std::vector<unsigned char>{}), "");
    EXPECT_EQ(reverseHexBytes("0A 1B "), "1B 0A ");
    EXPECT_EQ(reverseHexBytes(reverseHexBytes("01 02 03 ")), "01 02 03 ");
    EXPECT_EQ(reverseHexBytes("FF "), "FF ");
    EXPECT_EQ(reverseHexBytes(""), "");
    const std::vector<unsigned char> serial(20, 0xAB);
    EXPECT_EQ(hexBytes(serial).size(), 60u);
}

TEST(CertTextsTest, TimesInLocalTime) {
    {
        ScopedTimeZone moscow("MSK-3");
        EXPECT_EQ(formatCertTime(1767216600), "01.01.2026 00:30:00"); // 2025-12-31 21:30 UTC
    }
    {
        ScopedTimeZone utc("UTC0");
        EXPECT_EQ(formatCertTime(1772701622), "05.03.2026 09:07:02");
        EXPECT_EQ(formatCertTime(0), "01.01.1970 00:00:00");
    }
}

} // namespace
} // namespace orvane
