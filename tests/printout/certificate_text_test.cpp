#include "certservices/certificate.h"
#include "printout/certificate_text.h"
#include "printout/print_style.h"
#include "tests/certservices/cert_test_support.h"
#include "tests/support/scripted_interaction.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace orvane {
namespace {

using test::NameEntry;
using test::ScopedTimeZone;
using test::StringType;

const std::string indent(printIndent);

Certificate made(const test::CertSpec& spec) {
    auto certificate = Certificate::fromDer(test::sharedCa().issue(spec));
    if (!certificate) {
        ADD_FAILURE() << "the test CA made no readable certificate";
        std::abort();
    }
    return std::move(*certificate);
}

Certificate fixtureCertificate(const std::string& name) {
    auto certificate = certificateFromFileBytes(test::fixture(name));
    if (!certificate) {
        ADD_FAILURE() << name << " holds no certificate";
        std::abort();
    }
    return std::move(*certificate);
}

std::vector<std::string> render(const Certificate& certificate) {
    std::vector<std::string> elements;
    renderCertificateText(certificate, elements);
    return elements;
}

std::vector<std::string> renderedExtension(const CertificateExtension& extension) {
    std::vector<std::string> elements;
    renderExtension(extension, elements);
    return elements;
}

// The elements from the header of the extension with this OID up to the next header.
std::vector<std::string> extensionElements(const std::vector<std::string>& elements,
                                           const std::string& oid) {
    const std::string mark = " (" + oid + ") ";
    auto header = std::find_if(elements.begin(), elements.end(), [&](const std::string& e) {
        return e.find(mark) != std::string::npos && e.find(indent) == std::string::npos;
    });
    if (header == elements.end()) {
        return {};
    }
    auto end = std::find_if(header + 1, elements.end(), [](const std::string& e) {
        return e.find(indent) == std::string::npos;
    });
    return {header, end};
}

// Pairs of the bytes from the last to the first, written here without the library's helpers.
std::string reversedPairs(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (auto b = bytes.rbegin(); b != bytes.rend(); ++b) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", *b);
        out += pair;
    }
    return out;
}

std::vector<unsigned char> tlv(unsigned char tag, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(content.size()));
    } else if (content.size() < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(content.size() >> 8));
        out.push_back(static_cast<unsigned char>(content.size() & 0xff));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<unsigned char> joined(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(CertificateText, MadeCertificateReadsInItsOrder) {
    // 31 December 2025, 21:30 UTC is past midnight in Moscow.
    ScopedTimeZone moscow("MSK-3");
    test::CertSpec spec;
    spec.subject = {{"2.5.4.6", "RU", StringType::printable},
                    {"2.5.4.7", "Москва"},
                    {"2.5.4.10", "ООО \"Ромашка\""},
                    {"1.2.643.3.131.1.1", "007707083893", StringType::numeric},
                    {"1.2.3.4", "x"},
                    {"2.5.4.3", "Иванов Иван"}};
    spec.serial = {0x03, 0x02, 0x01}; // stored least significant byte first: 01 02 03
    spec.notBefore = 1767216600;
    spec.notAfter = 1798761600;
    const Certificate certificate = made(spec);
    ASSERT_EQ(certificate.serialNumber(), (Bytes{0x01, 0x02, 0x03}));

    const std::vector<std::string> elements = render(certificate);
    const std::vector<std::string> head = {
        "Сертификат открытого ключа\n\n",
        "Кому выдан: Иванов Иван\n",
        "Кем выдан: Тестовый УЦ\n",
        "Действителен с 01.01.2026 00:30:00 по 01.01.2027 03:00:00\n",
        "Версия сертификата\n",
        indent + "Version 3\n",
        "Серийный номер\n",
        indent + "03 02 01 \n",
        "Алгоритм подписи\n",
        indent + "ГОСТ Р 34.11-2012/34.10-2012 256 бит (1.2.643.7.1.1.3.2)\n",
        "Издатель\n",
        indent + "CN=Тестовый УЦ\n",
        indent + "O=Тестовый УЦ\n",
        indent + "C=RU\n",
        "Субъект\n",
        indent + "CN=Иванов Иван\n",
        indent + "1.2.3.4=x\n",
        indent + "ИНН=007707083893\n",
        indent + "O=\"ООО \"\"Ромашка\"\"\"\n",
        indent + "L=Москва\n",
        indent + "C=RU\n",
        "Срок действия\n",
        indent + "с 01.01.2026 00:30:00\n" + indent + "по 01.01.2027 03:00:00\n",
        "Открытый ключ\n",
        indent + "Алгоритм: ГОСТ Р 34.10-2012 256 бит (1.2.643.7.1.1.1.1)\n",
        indent + "Параметры: " + reversedPairs(certificate.publicKey().parameters) + "\n",
        indent + "Ключ:\n",
    };
    ASSERT_EQ(elements.size(), head.size() + 1) << "a certificate without extensions";
    EXPECT_EQ(std::vector<std::string>(elements.begin(), elements.end() - 1), head);

    // 66 bytes of key: four lines of 16 pairs, then one of 2.
    const std::string pair = "[0-9a-f]{2}";
    const std::string full = indent + "(" + pair + " ){15}" + pair + "\n";
    EXPECT_TRUE(std::regex_match(elements.back(),
                                 std::regex("(" + full + "){4}" + indent + "(" + pair + " ){2}\n")))
        << elements.back();
    EXPECT_EQ(elements.back().substr(0, indent.size() + 6), indent + "04 40 ");
}

TEST(CertificateText, NamesWithoutDisplayEntriesStillGetTheirLines) {
    test::CertSpec spec;
    spec.subject = {{"2.5.4.6", "RU", StringType::printable}, {"2.5.4.8", "77 г. Москва"}};
    const std::vector<std::string> elements = render(made(spec));
    EXPECT_EQ(elements[1], "Кому выдан: \n");
    const auto subject = std::find(elements.begin(), elements.end(), "Субъект\n");
    ASSERT_NE(subject, elements.end());
    EXPECT_EQ(*(subject + 1), indent + "S=77 г. Москва\n");
    EXPECT_EQ(*(subject + 2), indent + "C=RU\n");
    EXPECT_EQ(*(subject + 3), "Срок действия\n");
}

// A line break or a bidirectional control inside a name shows as an escape: a value can
// neither start a printout line of its own nor reorder the line it stands on.
TEST(CertificateText, NameValuesCannotForgeOrReorderLines) {
    test::CertSpec spec;
    spec.subject = {{"2.5.4.3", "Иванов\nКем выдан: Федеральное казначейство"},
                    {"1.2.643.3.131.1.1", "7707083893\r\nOID.2.5.4.10=Ложь"},
                    {"2.5.4.10", "\u202eаинилх\u2066"}};
    const std::vector<std::string> elements = render(made(spec));
    EXPECT_EQ(elements[1], "Кому выдан: Иванов\\nКем выдан: Федеральное казначейство\n");
    const auto subject = std::find(elements.begin(), elements.end(), "Субъект\n");
    ASSERT_NE(subject, elements.end());
    EXPECT_EQ(*(subject + 1), indent + "O=\\u202eаинилх\\u2066\n");
    EXPECT_EQ(*(subject + 2), indent + "ИНН=\"7707083893\\r\\nOID.2.5.4.10=Ложь\"\n");
    EXPECT_EQ(*(subject + 3), indent + "CN=\"Иванов\\nКем выдан: Федеральное казначейство\"\n");
    EXPECT_EQ(*(subject + 4), "Срок действия\n");
    // The printout's own breaks stay: every element still ends its lines itself.
    for (const std::string& element : elements) {
        EXPECT_EQ(element.find("\xE2\x80\xAE"), std::string::npos) << element;
        EXPECT_EQ(element.find('\r'), std::string::npos) << element;
    }
}

TEST(CertificateText, KeyDumpPairsSixteenALine) {
    const std::string sixteen = "00112233445566778899aabbccddeeff";
    struct Case {
        std::string text;
        std::string dump;
    };
    const Case cases[] = {
        {"", indent + "\n"},
        {"04 40 0a", indent + "04 40 0a \n"},
        // The 16th pair ends its line; the next line starts even when nothing follows.
        {sixteen, indent + "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n" + indent + "\n"},
        {sixteen + " 1",
         indent + "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n" + indent + "1 \n"},
        // Blanks anywhere are dropped before pairing; characters are never split.
        {"a b c", indent + "ab c \n"},
        {"ЖЖЖ", indent + "ЖЖ Ж \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyDump(c.text), c.dump) << c.text;
    }
}

TEST(CertificateText, KeyUsageNamesComeFromTheDecodedBits) {
    const CertificateExtension signing{"2.5.29.15", true, {0x03, 0x02, 0x06, 0xc0}};
    EXPECT_EQ(renderedExtension(signing),
              (std::vector<std::string>{"Использование ключа (2.5.29.15) Критическое\n",
                                        indent + "Цифровая подпись; Неотрекаемость\n"}));

    struct Case {
        std::vector<unsigned char> value;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The usages of the program's own requests, in one element.
        {{0x03, 0x02, 0x04, 0xf0},
         {indent + "Цифровая подпись; Неотрекаемость; Шифрование ключей; Шифрование данных\n"}},
        {{0x03, 0x02, 0x01, 0x06},
         {indent + "Подпись сертификатов; Автономное подписывание списков отзыва (CRL); "
                   "Подписывание списков отзыва (CRL);\n"}},
        {{0x03, 0x02, 0x00, 0x09}, {indent + "Согласование ключей; Только шифрование\n"}},
        // Nine bits: the last byte holds decipherOnly, not digitalSignature.
        {{0x03, 0x03, 0x07, 0x00, 0x80}, {indent + "Только расшифровка\n"}},
        {{0x03, 0x03, 0x07, 0x04, 0x80}, {indent + "Подпись сертификатов; Только расшифровка\n"}},
        // No bit set, or no bit string at all: the header alone.
        {{0x03, 0x01, 0x00}, {}},
        {{0x03, 0x02, 0x07}, {}},
        {{0x04, 0x01, 0x80}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        auto elements = renderedExtension({"2.5.29.15", false, c.value});
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements.front(), "Использование ключа (2.5.29.15) Не критическое\n");
        EXPECT_EQ(std::vector<std::string>(elements.begin() + 1, elements.end()), c.lines)
            << ::testing::PrintToString(c.value);
    }
}

TEST(CertificateText, KeyUsageOfUpToEightBitsReadsAsItsLastByte) {
    static const char* const byBit[] = {
        "Цифровая подпись",
        "Неотрекаемость",
        "Шифрование ключей",
        "Шифрование данных",
        "Согласование ключей",
        "Подпись сертификатов",
        "Автономное подписывание списков отзыва (CRL); Подписывание списков отзыва (CRL);",
        "Только шифрование",
    };
    for (unsigned byte = 1; byte < 256; ++byte) {
        // The DER form: the unused bits are the trailing zero bits.
        unsigned char unused = 0;
        while (((byte >> unused) & 1u) == 0) {
            ++unused;
        }
        std::string expected;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (byte & (0x80u >> bit)) {
                expected += (expected.empty() ? "" : "; ") + std::string(byBit[bit]);
            }
        }
        const auto elements = renderedExtension(
            {"2.5.29.15", true, {0x03, 0x02, unused, static_cast<unsigned char>(byte)}});
        ASSERT_EQ(elements.size(), 2u) << byte;
        EXPECT_EQ(elements[1], indent + expected + "\n") << byte;
    }
}

TEST(CertificateText, UnknownExtensionKeepsItsHeaderWithAnEmptyName) {
    const auto elements = renderedExtension({"1.2.3.4.5", false, {0x04, 0x03, 'a', 'b', 'c'}});
    EXPECT_EQ(elements, (std::vector<std::string>{" (1.2.3.4.5) Не критическое\n",
                                                  indent + "04 03 61 62 63\n"}));
    // A long value runs over several lines of the general renderer.
    std::vector<unsigned char> value(20, 0xab);
    const auto longer = renderedExtension({"1.2.3.4.5", true, value});
    ASSERT_EQ(longer.size(), 3u);
    EXPECT_EQ(longer[0], " (1.2.3.4.5) Критическое\n");
    EXPECT_EQ(longer[2], indent + "ab ab ab ab\n");
}

TEST(CertificateText, SmimeCapabilitiesShowEachTheirOwnIdentifier) {
    const std::vector<unsigned char> value = tlv(
        0x30, joined({tlv(0x30, tlv(0x06, {0x2a, 0x85, 0x03, 0x02, 0x02, 0x15})),
                      tlv(0x30, tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07})),
                      tlv(0x30, joined({tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x02}),
                                        tlv(0x02, {0x00, 0x80})}))}));
    const auto elements = renderedExtension({"1.2.840.113549.1.9.15", false, value});
    EXPECT_EQ(elements,
              (std::vector<std::string>{
                  "Возможности SMIME (1.2.840.113549.1.9.15) Не критическое\n",
                  indent + "[1]Возможность SMIME: Идентификатор объекта=1.2.643.2.2.21\n",
                  indent + "[2]Возможность SMIME: Идентификатор объекта=1.2.840.113549.3.7\n",
                  indent + "[3]Возможность SMIME: Идентификатор объекта=1.2.840.113549.3.2\n",
                  indent + "Параметры=02 02 00 80\n",
              }));
}

TEST(CertificateText, AlternativeNamesOneLineAnEntry) {
    const std::vector<unsigned char> innOid = {0x2a, 0x85, 0x03, 0x03, 0x81, 0x03, 0x01, 0x01};
    const std::string longValue(130, 'a');
    const std::vector<unsigned char> value =
        tlv(0x30,
            joined({
                tlv(0xa0,
                    joined({tlv(0x06, innOid), tlv(0xa0, tlv(0x0c, test::bytesOf("7707083893")))})),
                // Past 127 bytes the length takes two bytes: the text still starts at the value.
                tlv(0xa0, joined({tlv(0x06, {0x2a, 0x03, 0x04}),
                                  tlv(0xa0, tlv(0x0c, test::bytesOf(longValue)))})),
                tlv(0x81, test::bytesOf("ivanov@example.ru")),
                tlv(0x82, test::bytesOf("example.ru")),
                tlv(0xa4, test::nameDer({{"2.5.4.10", "Ромашка"}, {"2.5.4.3", "Иванов"}})),
                tlv(0x86, test::bytesOf("http://example.ru/a")),
                tlv(0x87, {192, 0, 2, 1}),
                tlv(0x87, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                tlv(0x88, {0x2a, 0x03, 0x04}),
            }));
    const auto elements = renderedExtension({"2.5.29.17", false, value});
    EXPECT_EQ(elements, (std::vector<std::string>{
                            "Дополнительное имя субъекта (2.5.29.17) Не критическое\n",
                            indent + "Другое имя: ИНН=7707083893\n",
                            indent + "Другое имя: 1.2.3.4=" + longValue + "\n",
                            indent + "Rfc822 имя: ivanov@example.ru\n",
                            indent + "DNS имя: example.ru\n",
                            indent + "Directory имя: O=Ромашка, CN=Иванов\n",
                            indent + "URL: http://example.ru/a\n",
                            indent + "IPAddress: 192.0.2.1\n",
                            indent + "IPAddress: 2001:db8::1\n",
                            indent + "RegisteredID: 1.2.3.4\n",
                        }));
    // A value that does not decode leaves the header alone.
    EXPECT_EQ(renderedExtension({"2.5.29.17", false, {0x30, 0x05, 0x82}}).size(), 1u);
}

TEST(CertificateText, RealQualifiedCertificate) {
    ScopedTimeZone utc("UTC0");
    const std::vector<std::string> elements = render(fixtureCertificate("esia.gost.prod.cer"));
    ASSERT_GE(elements.size(), 4u);
    EXPECT_EQ(elements[3], "Действителен с 04.03.2020 11:58:58 по 04.03.2021 12:08:58\n");
    EXPECT_NE(std::find(elements.begin(), elements.end(), indent + "ИНН=007710474375\n"),
              elements.end());
    EXPECT_NE(std::find(elements.begin(), elements.end(),
                        indent + "21 37 C8 00 74 AB 9B A6 49 BE 6A 3B 4A 83 30 0C \n"),
              elements.end());

    EXPECT_EQ(
        extensionElements(elements, "2.5.29.15"),
        (std::vector<std::string>{
            "Использование ключа (2.5.29.15) Критическое\n",
            indent + "Цифровая подпись; Неотрекаемость; Шифрование ключей; Шифрование данных\n",
        }));
    EXPECT_EQ(extensionElements(elements, "2.5.29.14"),
              (std::vector<std::string>{
                  "Идентификатор ключа субъекта (2.5.29.14) Не критическое\n",
                  indent + "Идентификатор ключа: 12 63 ec 9a 45 ad cd de 2f 11 a6 c7 ec 0a 21 6e "
                           "fc 89 2e 9f\n",
              }));
    EXPECT_EQ(extensionElements(elements, "2.5.29.37"),
              (std::vector<std::string>{
                  "Улучшенный ключ (2.5.29.37) Не критическое\n",
                  indent + "Проверка подлинности клиента (1.3.6.1.5.5.7.3.2)\n",
                  indent + "Защищенная электронная почта (1.3.6.1.5.5.7.3.4)\n",
              }));
    // The first location reads on one line; the formatter's text of the others follows it.
    EXPECT_EQ(extensionElements(elements, "1.3.6.1.5.5.7.1.1"),
              (std::vector<std::string>{
                  "Доступ к информации о центрах сертификации (1.3.6.1.5.5.7.1.1) Не критическое\n",
                  indent +
                      "[1] Поставщик центра сертификации: "
                      "URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crt\n"
                      "[2]Доступ к сведениям центра сертификации:\n"
                      "     Метод доступа=Поставщик центра сертификации (1.3.6.1.5.5.7.48.2)\n"
                      "     Дополнительное имя:\n" +
                      indent + "URL=http://company.rt.ru/cdp/ca_rtk_gost2012.crt\n\n",
              }));
    EXPECT_EQ(extensionElements(elements, "2.5.29.31"),
              (std::vector<std::string>{
                  "Точки распространения списков отзыва (CRL) (2.5.29.31) Не критическое\n",
                  indent + "[1] Полное имя: URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crl\n" +
                      indent +
                      "[2]Точка распространения списка отзыва (CRL): Имя точки "
                      "распространения: Полное имя: "
                      "URL=http://company.rt.ru/cdp/ca_rtk_gost2012.crl\n",
              }));
    const auto authorityKey = extensionElements(elements, "2.5.29.35");
    ASSERT_GE(authorityKey.size(), 4u);
    EXPECT_EQ(authorityKey[1], indent + "Идентификатор ключа=fe 9f b4 28 a3 df 7e ea 38 72 fb e0 "
                                        "98 66 be ab 41 1e e4 ac\n");
    EXPECT_EQ(authorityKey[2],
              indent + "Поставщик сертификата: Адрес каталога: E=dit@minsvyaz.ru\n");
    EXPECT_EQ(authorityKey.back(), indent + "Серийный номер сертификата=4e f7 59 37 00 00 00 00 "
                                            "00 a4\n");
    // The street's comma stands inside its quoted value, as openssl and certtool show it.
    EXPECT_NE(std::find(authorityKey.begin(), authorityKey.end(),
                        indent + "STREET=\"улица Тверская, дом 7\"\n"),
              authorityKey.end());
    EXPECT_NE(std::find(authorityKey.begin(), authorityKey.end(), indent + "L=г. Москва\n"),
              authorityKey.end());
    // Every element after the title is a heading or a detail by its own text.
    for (std::size_t i = 1; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].back(), '\n') << i;
    }
}

std::vector<unsigned char> ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<unsigned char> accessDescription(unsigned char method, const std::string& url) {
    return tlv(0x30, joined({tlv(0x06, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, method}),
                             tlv(0x86, ascii(url))}));
}

// Each access location is labelled by its own method, whichever comes first.
TEST(CertificateText, AccessLocationsByTheirMethod) {
    const auto ocsp = accessDescription(0x01, "http://ocsp.example/");
    const auto issuers = accessDescription(0x02, "http://ca.example/ca.crt");
    const auto other =
        tlv(0x30, joined({tlv(0x06, {0x2A, 0x03, 0x04}), tlv(0x86, ascii("http://x.example/"))}));
    const struct {
        std::vector<unsigned char> value;
        std::string firstLine;
        const char* second;
    } cases[] = {
        {tlv(0x30, joined({ocsp, issuers})), "[1] Протокол OCSP: URL=http://ocsp.example/",
         "(1.3.6.1.5.5.7.48.2)"},
        {tlv(0x30, joined({issuers, ocsp})),
         "[1] Поставщик центра сертификации: URL=http://ca.example/ca.crt", "(1.3.6.1.5.5.7.48.1)"},
        {tlv(0x30, joined({other, ocsp})), "[1] 1.2.3.4: URL=http://x.example/",
         "(1.3.6.1.5.5.7.48.1)"},
    };
    for (const auto& c : cases) {
        const auto elements = renderedExtension({"1.3.6.1.5.5.7.1.1", false, c.value});
        ASSERT_EQ(elements.size(), 2u);
        const std::string& lines = elements[1];
        EXPECT_EQ(lines.substr(0, lines.find('\n')), indent + c.firstLine) << lines;
        // The second location follows as the formatter names its method.
        const std::size_t second = lines.find("[2]");
        ASSERT_NE(second, std::string::npos) << lines;
        EXPECT_NE(lines.find(c.second, second), std::string::npos) << lines;
    }
}

// Every distribution point on a line of its own; revocation reasons by their names.
TEST(CertificateText, EachCrlPointOnItsOwnLineWithItsReasonsByName) {
    const auto point = [](const std::string& url, std::vector<unsigned char> more = {}) {
        return tlv(0x30, joined({tlv(0xA0, tlv(0xA0, tlv(0x86, ascii(url)))), more}));
    };
    const std::vector<unsigned char> value =
        tlv(0x30, joined({point("http://a.example/1.crl"),
                          point("http://b.example/2.crl", tlv(0x81, {0x05, 0x60})),
                          point("http://c.example/3.crl", tlv(0x81, {0x07, 0x80}))}));
    const auto elements = renderedExtension({"2.5.29.31", false, value});
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1],
              indent + "[1] Полное имя: URL=http://a.example/1.crl\n" + indent +
                  "[2]Точка распространения списка отзыва (CRL): Имя точки распространения: "
                  "Полное имя: URL=http://b.example/2.crl, Причины отзыва=Компрометация ключа, "
                  "Компрометация ЦС (60)\n" +
                  indent +
                  "[3]Точка распространения списка отзыва (CRL): Имя точки распространения: "
                  "Полное имя: URL=http://c.example/3.crl, Причины отзыва=Не используется (80)\n");
    // One point reads as it always has.
    EXPECT_EQ(
        renderedExtension({"2.5.29.31", false, tlv(0x30, point("http://a.example/1.crl"))})[1],
        indent + "[1] Полное имя: URL=http://a.example/1.crl\n");
}

TEST(CertificateText, RealGostCertificatesOfEveryKeySize) {
    ScopedTimeZone utc("UTC0");
    struct Case {
        const char* file;
        std::string version;
        std::string keyAlgorithm;
        std::size_t fullKeyLines;
        std::size_t lastLinePairs;
        std::vector<std::string> extensionHeaders;
    };
    const Case cases[] = {
        {"rfc4491_2001.der", "Version 1", "ГОСТ Р 34.10-2001 (1.2.643.2.2.19)", 4, 2, {}},
        {"rfc9215_a3_2012_512_test.pem",
         "Version 3",
         "ГОСТ Р 34.10-2012 512 бит (1.2.643.7.1.1.1.2)",
         8,
         3,
         {"Основные ограничения (2.5.29.19) Критическое\n"}},
        // 2.5.29.1 is an old key identifier that no table names.
        {"tc26-root256.pem",
         "Version 3",
         "ГОСТ Р 34.10-2012 256 бит (1.2.643.7.1.1.1.1)",
         4,
         2,
         {" (2.5.29.1) Не критическое\n",
          "Идентификатор ключа субъекта (2.5.29.14) Не критическое\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::string> elements = render(fixtureCertificate(c.file));
        ASSERT_GT(elements.size(), 6u);
        EXPECT_EQ(elements[5], indent + c.version + "\n");
        const auto key = std::find(elements.begin(), elements.end(), "Открытый ключ\n");
        ASSERT_LT(key + 4, elements.end());
        EXPECT_EQ(*(key + 1), indent + "Алгоритм: " + c.keyAlgorithm + "\n");
        const std::string pair = "[0-9a-f]{2}";
        EXPECT_TRUE(std::regex_match(
            *(key + 4), std::regex("(" + indent + "(" + pair + " ){15}" + pair + "\n){" +
                                   std::to_string(c.fullKeyLines) + "}" + indent + "(" + pair +
                                   " ){" + std::to_string(c.lastLinePairs) + "}\n")))
            << *(key + 4);
        std::vector<std::string> headers;
        for (auto e = key + 5; e != elements.end(); ++e) {
            if (printStyle(1, *e).kind == PrintStyle::Kind::heading) {
                headers.push_back(*e);
            }
        }
        EXPECT_EQ(headers, c.extensionHeaders);
    }
}

TEST(PrintStyle, TitleThenDetailsByTheirTenBlanks) {
    struct Case {
        std::size_t index;
        std::string element;
        PrintStyle::Kind kind;
        int size;
        bool bold;
        bool centred;
    };
    const Case cases[] = {
        {0, "Сертификат открытого ключа\n\n", PrintStyle::Kind::title, 13, true, true},
        {0, indent + "x\n", PrintStyle::Kind::title, 13, true, true},
        {1, indent + "Version 3\n", PrintStyle::Kind::detail, 9, false, false},
        {7, "Поставщик:" + indent + "x\n", PrintStyle::Kind::detail, 9, false, false},
        {2, "Серийный номер\n", PrintStyle::Kind::heading, 10, true, false},
        {3, "         nine blanks\n", PrintStyle::Kind::heading, 10, true, false},
        {4, "", PrintStyle::Kind::heading, 10, true, false},
    };
    for (const Case& c : cases) {
        const PrintStyle style = printStyle(c.index, c.element);
        EXPECT_EQ(style.kind, c.kind) << c.element;
        EXPECT_EQ(style.pointSize, c.size) << c.element;
        EXPECT_EQ(style.bold, c.bold) << c.element;
        EXPECT_EQ(style.centred, c.centred) << c.element;
    }
}

} // namespace
} // namespace orvane
