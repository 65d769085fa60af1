/*
 * Tests how an XML order file becomes "oid=value" entries and then fills a SubjectForm.
 * readXmlOrder collects the own text of the direct children of every element whose bare name is
 * "order" in any letter case. applyXmlOrder maps those entries onto the form, or shows one notice
 * when reading failed. The cases cover name matching, text gathering and trimming, declared
 * encodings and byte order marks, entity handling, attribute and size caps, and silence on
 * standard error. Memory and time bounds are checked in child processes whose address space is
 * capped with setrlimit.
 */
#include "core/text.h"
#include "renewal/xml_order.h"
#include "roads/fill_roads.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using Entries = std::vector<std::string>;

// The one notice text expected for every failure that is not a namespace error reported by the
// parser.
const std::string loadFailed = "Ошибка загрузки файла.";

// Reads bytes that must parse. On failure it reports the failure text and returns no entries, so a
// case fails on the comparison instead of crashing on order->entries.
Entries entriesOf(std::string_view bytes) {
    const auto order = readXmlOrder(bytes);
    EXPECT_TRUE(order.has_value()) << (order ? "" : xmlOrderFailureText(order.error()));
    if (!order) {
        return {};
    }
    // Readable input here must also leave no child marked unreadable; only the entity test below
    // expects such children.
    EXPECT_TRUE(order->unreadableElements.empty());
    return order->entries;
}

TEST(XmlOrder, RootOrderFillsOnlyItsFields) {
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<order>\n"
                             "  <owner>Иванов Иван Иванович</owner>\n"
                             "  <orgname>ООО \"Ромашка\"</orgname>\n"
                             "  <inn>007701234567</inn>\n"
                             "</order>\n";
    const auto order = readXmlOrder(file);
    ASSERT_TRUE(order.has_value());
    // An owner of three words yields two entries: the first word as surname and the rest as given
    // names. The INN entry keeps all 12 characters as written.
    EXPECT_EQ(order->entries,
              (Entries{"2.5.4.4=Иванов", "2.5.4.42=Иван Иванович", "2.5.4.10=ООО \"Ромашка\"",
                       "1.2.643.3.131.1.1=007701234567"}));

    SubjectForm form;
    SubjectForm expected = form;
    expected.surname = "Иванов";
    expected.givenNames = "Иван Иванович";
    expected.organization = "ООО \"Ромашка\"";
    expected.inn = "7701234567";
    // The entry "007701234567" fills inn with the two zeros dropped, giving "7701234567". It also
    // sets profile to original, which the default form must not already hold for this check to
    // mean anything.
    expected.profile = RequestProfile::original; // an INN written with "00" keeps its layout
    test::ScriptedInteraction interaction;
    applyXmlOrder(form, order, interaction);
    EXPECT_EQ(form, expected);
    // A successful apply shows no notice and makes no call through the interaction.
    EXPECT_TRUE(interaction.calls().empty());
}

TEST(XmlOrder, TodaysOrderFillsTheOrganisationsAndTheHoldersInn) {
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<order>\n"
                             "  <owninn>500100732259</owninn>\n"
                             "  <InnLE>7707083893</InnLE>\n"
                             "  <ogrn>1027700132195</ogrn>\n"
                             "</order>\n";
    const auto order = readXmlOrder(file);
    ASSERT_TRUE(order.has_value());
    // owninn fills the holder's personal INN, while InnLE fills the organisation INN.
    EXPECT_EQ(order->entries, (Entries{"1.2.643.3.131.1.1=500100732259", "1.2.643.100.4=7707083893",
                                       "1.2.643.100.1=1027700132195"}));
    SubjectForm form;
    form.profile = RequestProfile::original;
    form.holderKind = HolderKind::person;
    test::ScriptedInteraction interaction;
    applyXmlOrder(form, order, interaction);
    EXPECT_EQ(form.inn, "7707083893");
    EXPECT_EQ(form.personInn, "500100732259");
    EXPECT_EQ(form.ogrn, "1027700132195");
    // Reading the organisation's INN switches the profile to current and the holder kind to
    // organisation, overriding the values set beforehand.
    EXPECT_EQ(form.profile, RequestProfile::current);
    EXPECT_EQ(form.holderKind, HolderKind::organisation);
}

TEST(XmlOrder, ChildrenBecomeEntries) {
    const struct {
        const char* name;
        const char* file;
        Entries expected;
    } cases[] = {
        {"one-word owner fills nothing", "<order><owner>Иванов</owner></order>", {}},
        {"every kind of child",
         "<order><ownerpos>Директор</ownerpos><uraddress>г. Тверь, ул. Ленина, 1</uraddress>"
         "<ownmail>a@b.ru</ownmail><ogrn>1027700132195</ogrn><ownsnils>11223344595</ownsnils>"
         "</order>",
         {"2.5.4.12=Директор", "2.5.4.9=г. Тверь, ул. Ленина, 1", "2.5.4.7=г. Тверь, ул. Ленина, 1",
          "1.2.840.113549.1.9.1=a@b.ru", "1.2.643.100.1=1027700132195",
          "1.2.643.100.3=11223344595"}},
        {"capitals and mixed case",
         "<ORDER><INN>7701234567</INN><OwnMail>a@b.ru</OwnMail></ORDER>",
         {"1.2.643.3.131.1.1=7701234567", "1.2.840.113549.1.9.1=a@b.ru"}},
        {"a namespace prefix is part of the name",
         "<r xmlns:o=\"urn:o\"><o:order><inn>1</inn></o:order><order><o:inn>2</o:inn>"
         "<inn>3</inn></order></r>",
         {"1.2.643.3.131.1.1=3"}},
        {"a default namespace leaves the name bare",
         "<order xmlns=\"urn:o\"><inn>1</inn></order>",
         {"1.2.643.3.131.1.1=1"}},
        {"orders at any depth and inside orders, in document order",
         "<r><a><b><order><inn>1</inn><order><inn>2</inn></order><ogrn>3</ogrn></order></b></a>"
         "<order><inn>4</inn></order></r>",
         {"1.2.643.3.131.1.1=1", "1.2.643.100.1=3", "1.2.643.3.131.1.1=2", "1.2.643.3.131.1.1=4"}},
        {"an element's own text only, not its children's",
         "<order><orgname>ООО <b>Ром<i>ашка</i></b> и Ко</orgname><x><inn>1</inn></x></order>",
         {"2.5.4.10=ООО  и Ко"}},
        {"comments drop out, CDATA stays",
         "<order><orgname>A<!-- B -->C<![CDATA[<D>&]]>&amp;&#x451;</orgname></order>",
         {"2.5.4.10=AC<D>&&ё"}},
        {"texts kept whole inside, indentation around them trimmed",
         "<order><orgname>\n\t ООО\n«Ромашка» Ω😀 \r\n </orgname></order>",
         {"2.5.4.10=ООО\n«Ромашка» Ω😀"}},
        {"whitespace only is empty",
         "<order><inn> \n\t</inn><owner>\n  Иванов Иван\n</owner></order>",
         {"1.2.643.3.131.1.1=", "2.5.4.4=Иванов", "2.5.4.42=Иван"}},
        {"owner split at the first blank only",
         "<order><owner>Иванов  Иван</owner></order>",
         {"2.5.4.4=Иванов", "2.5.4.42= Иван"}},
        {"empty child, attributes and other elements",
         "<order inn=\"1\"><inn/><kpp>770101001</kpp><?inn 2?></order>",
         {"1.2.643.3.131.1.1="}},
        {"no order at all", "<orders><inn>1</inn></orders>", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entriesOf(c.file), c.expected) << c.name;
    }
}

// As editors and generators write an order, and the same on one line.
TEST(XmlOrder, AnIndentedOrderReadsAsItsOneLineTwin) {
    // Uses CRLF line ends, tabs, newlines and spaces around each value, and a CDATA with spaces,
    // to check that trimming removes all of them.
    const std::string indented = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<orders>\r\n"
                                 "\t<order>\r\n"
                                 "\t\t<owner>\r\n"
                                 "\t\t\tИванов Иван Иванович\r\n"
                                 "\t\t</owner>\r\n"
                                 "\t\t<orgname>  ООО \"Ромашка\"  </orgname>\r\n"
                                 "\t\t<uraddress>\n    г. Тверь, ул. Ленина, 1\n  </uraddress>\r\n"
                                 "\t\t<inn>\n 007701234567\n </inn>\r\n"
                                 "\t\t<ownmail><![CDATA[ a@b.ru ]]></ownmail>\r\n"
                                 "\t</order>\r\n"
                                 "</orders>\r\n";
    const std::string oneLine = "<orders><order><owner>Иванов Иван Иванович</owner>"
                                "<orgname>ООО \"Ромашка\"</orgname>"
                                "<uraddress>г. Тверь, ул. Ленина, 1</uraddress>"
                                "<inn>007701234567</inn><ownmail>a@b.ru</ownmail></order></orders>";
    // Both layouts must give the same entries, and once applied, the same form.
    EXPECT_EQ(entriesOf(indented), entriesOf(oneLine));
    SubjectForm fromIndented, fromOneLine;
    test::ScriptedInteraction interaction;
    EXPECT_TRUE(applyXmlOrder(fromIndented, readXmlOrder(indented), interaction));
    EXPECT_TRUE(applyXmlOrder(fromOneLine, readXmlOrder(oneLine), interaction));
    EXPECT_EQ(fromIndented, fromOneLine);
    EXPECT_EQ(fromIndented.surname, "Иванов");
    EXPECT_EQ(fromIndented.givenNames, "Иван Иванович");
    EXPECT_EQ(fromIndented.inn, "7701234567");
}

TEST(XmlOrder, FileThatDoesNotParseGivesTheMessageAndNoEntries) {
    // Empty input, unclosed or misnested tags, a second root, junk inside an end tag, non-XML
    // bytes and an undeclared entity all fail with the generic loading notice.
    const char* files[] = {
        "",
        "<order><inn>1</inn>",
        "<order><inn>1</order></inn>",
        "<order><inn>1</inn></order><order/>",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><order><inn>1</inn></order junk>",
        "\x89PNG\r\n\x1a\n",
        "<order><orgname>&undeclared;</orgname></order>",
    };
    for (const char* file : files) {
        const auto order = readXmlOrder(file);
        ASSERT_FALSE(order.has_value()) << file;
        EXPECT_EQ(xmlOrderFailureText(order.error()), loadFailed) << file;
    }

    // Well-formed but namespace-invalid: the parser's own reason is the message.
    const auto order = readXmlOrder("<order><o:inn>1</o:inn></order>");
    ASSERT_FALSE(order.has_value());
    EXPECT_EQ(order.error().kind, XmlOrderFailure::Kind::parseError);
    EXPECT_EQ(xmlOrderFailureText(order.error()), order.error().parserMessage);
    // The parser's reason is passed on without a trailing newline and mentions the undeclared
    // prefix "o".
    EXPECT_NE(order.error().parserMessage.find("o"), std::string::npos);
    EXPECT_FALSE(order.error().parserMessage.ends_with("\n"));

    SubjectForm form;
    const SubjectForm before = form;
    test::ScriptedInteraction interaction;
    // A failed read passed straight to applyXmlOrder changes nothing and raises exactly one
    // notice.
    applyXmlOrder(form, readXmlOrder("<order><inn>7701234567</inn>"), interaction);
    EXPECT_EQ(form, before);
    EXPECT_EQ(interaction.notices(), std::vector<std::string>{loadFailed});
}

// Encodes UTF-8 text as UTF-16 with a leading byte order mark. Code points above 0xFFFF become
// surrogate pairs: for U+1F600, 0x1F600 - 0x10000 = 0xF600, which gives high unit 0xD800 + 0x3D =
// 0xD83D and low unit 0xDC00 + 0x200 = 0xDE00.
std::string utf16(std::string_view utf8, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char32_t c : toCodePoints(utf8)) {
        auto unit = [&](unsigned u) {
            // Splits one 16-bit unit into its two bytes; byte order then depends on bigEndian.
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return bytes;
}

TEST(XmlOrder, DeclaredEncodingsAreReadIntoUtf8) {
    // Иванов Иван Иванович, «Ёлка» №1 in Windows-1251.
    const std::string cp1251 =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<order><owner>\xC8\xE2\xE0\xED\xEE\xE2 \xC8\xE2\xE0\xED \xC8\xE2\xE0\xED\xEE\xE2\xE8\xF7"
        "</owner><orgname>\xAB\xA8\xEB\xEA\xE0\xBB \xB9\x31</orgname></order>\r\n";
    const Entries expected = {"2.5.4.4=Иванов", "2.5.4.42=Иван Иванович", "2.5.4.10=«Ёлка» №1"};
    EXPECT_EQ(entriesOf(cp1251), expected);

    const std::string body = "<order><owner>Иванов Иван Иванович</owner>"
                             "<orgname>«Ёлка» №1</orgname></order>";
    // The same body must read the same with a UTF-8 mark, as UTF-16LE with only a byte order mark,
    // and as UTF-16BE with a matching declaration.
    EXPECT_EQ(entriesOf("\xEF\xBB\xBF" + body), expected);
    EXPECT_EQ(entriesOf(utf16(body, false)), expected);
    EXPECT_EQ(entriesOf(utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, true)),
              expected);
    // A character outside the Basic Multilingual Plane survives the surrogate-pair round trip.
    EXPECT_EQ(entriesOf(utf16("<order><orgname>😀</orgname></order>", false)),
              Entries{"2.5.4.10=😀"});
}

TEST(XmlOrder, EntitiesFromOutsideOrFromTheDtdBringNoText) {
    test::TempDir dir;
    const auto secret = dir.path() / "secret.txt";
    std::ofstream(secret) << "СЕКРЕТ-42";
    const auto dtd = dir.path() / "evil.dtd";
    std::ofstream(dtd) << "<!ENTITY leak \"СЕКРЕТ-42\">";

    // Declares an external general entity that points at the file written above. The orgname that
    // uses it must come out unreadable while inn still reads.
    const std::string external = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE order [<!ENTITY x SYSTEM \"file://" +
                                 secret.string() +
                                 "\">]>\n"
                                 "<order><orgname>&x;</orgname><inn>7701234567</inn></order>\n";
    // Loads the entity definition through an external parameter entity, so "leak" can only be
    // defined if that external file is fetched.
    const std::string parameter = "<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE order [<!ENTITY % p SYSTEM \"file://" +
                                  dtd.string() +
                                  "\"> %p;]>\n"
                                  "<order><orgname>&leak;</orgname><inn>7701234567</inn></order>";
    // The same definition, reached through an external DTD subset.
    const std::string externalSubset =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE order SYSTEM \"file://" +
        dtd.string() +
        "\">\n"
        "<order><orgname>&leak;</orgname><inn>7701234567</inn></order>";
    // Even an entity declared inside the document must not supply text.
    const std::string internal = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE order [<!ENTITY org \"СЕКРЕТ-42\">]>\n"
                                 "<order><orgname>&org;</orgname><inn>7701234567</inn></order>";
    // A reference left unresolved may make the file unreadable; what is read never holds the
    // entity's text.
    const struct {
        const std::string& file;
        bool readable;
    } cases[] = {{external, true}, {parameter, false}, {externalSubset, false}, {internal, true}};
    for (const auto& c : cases) {
        const auto order = readXmlOrder(c.file);
        if (!c.readable) {
            ASSERT_FALSE(order.has_value()) << c.file;
            const std::string told = xmlOrderFailureText(order.error());
            EXPECT_EQ(told.find("СЕКРЕТ"), std::string::npos) << told;
            continue;
        }
        ASSERT_TRUE(order.has_value()) << c.file << "\n" << xmlOrderFailureText(order.error());
        EXPECT_EQ(order->entries, Entries{"1.2.643.3.131.1.1=7701234567"}) << c.file;
        EXPECT_EQ(order->unreadableElements, std::vector<std::string>{"orgname"}) << c.file;
    }

    // The road: the notice, then the readable children in the form.
    SubjectForm form;
    test::ScriptedInteraction interaction;
    // The external case read end to end: the readable inn fills the form, while orgname stays
    // empty and is named in the notice.
    applyXmlOrder(form, readXmlOrder(external), interaction);
    EXPECT_EQ(interaction.notices(),
              std::vector<std::string>{
                  "Ошибка получения orgname.\n\nВозможно неправильно сформирован XML-файл."});
    EXPECT_EQ(form.organization, "");
    EXPECT_EQ(form.inn, "7701234567");
}

// Parses in a child process whose address space is 512 MB; exits 0 when the result is small.
[[noreturn]] void readInSmallAddressSpace(const std::string& file) {
    // 512ul << 20 caps the child's address space at 512 MiB, so a parser that expanded the
    // entities in full would fail allocation or crash and return a non-zero status.
    const rlimit limit{512ul << 20, 512ul << 20};
    setrlimit(RLIMIT_AS, &limit);
    const auto order = readXmlOrder(file);
    // Passes if the file is refused, or if at most the inn entry came out. An expanded orgname
    // entry makes it fail.
    const bool small =
        !order || (order->entries.size() <= 1 &&
                   (order->entries.empty() || order->entries[0] == "1.2.643.3.131.1.1=7701234567"));
    // _exit ends the child without running exit handlers, so it does not touch the test framework
    // state copied from the parent.
    _exit(small ? 0 : 1);
}

TEST(XmlOrder, NestedEntityBombStaysSmall) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under the address-space cap";
#endif
    // l0 holds "lollollol" and each of l1..l10 refers to the previous entity ten times, so &l10;
    // stands for 10^10 copies of l0.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE order [\n<!ENTITY l0 \"lollollol\">\n";
    for (int i = 1; i <= 10; ++i) {
        bomb += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            bomb += "&l" + std::to_string(i - 1) + ";";
        }
        bomb += "\">\n";
    }
    bomb += "]>\n<order><orgname>&l10;</orgname><inn>7701234567</inn></order>\n";

    // Expanded, the text would take about 30 GB.
    EXPECT_EXIT(readInSmallAddressSpace(bomb), ::testing::ExitedWithCode(0), "");
}

// Builds count attributes named name0, name1 and so on. Each value "x>y" puts a '>' inside quotes,
// so a counter that stopped at the first '>' would count wrongly.
std::string attributes(std::size_t count, const std::string& name = "a") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += " " + name + std::to_string(i) + "=\"x>y\"";
    }
    return text;
}

TEST(XmlOrder, TooManyAttributesOrAContradictingByteOrderMarkAreRefused) {
    const std::string body = "<order><inn>7701234567</inn></order>";
    // Exactly maxXmlOrderAttributes on each of two elements is still read; the cap applies per
    // element.
    const std::string allowed = "<order" + attributes(maxXmlOrderAttributes) + "><inn" +
                                attributes(maxXmlOrderAttributes) + ">7701234567</inn></order>";
    EXPECT_EQ(entriesOf(allowed), Entries{"1.2.643.3.131.1.1=7701234567"});
    // Markup that only looks like attributes counts for nothing.
    const std::string lookalikes = "<!DOCTYPE order [<!-- a=1 ' --><!ATTLIST order a CDATA "
                                   "'a=b'>]><?pi" +
                                   attributes(100) + "?><!--" + attributes(100) + "--><order>" +
                                   "<orgname><![CDATA[" + attributes(100) +
                                   "]]></orgname><inn>7701234567</inn></order>";
    const auto read = readXmlOrder(lookalikes);
    ASSERT_TRUE(read.has_value());
    // Only the CDATA orgname and the inn give entries. The attribute-like text in the DTD, the
    // processing instruction, the comment and the CDATA is not counted.
    EXPECT_EQ(read->entries.size(), 2u);

    // Refused, in order: one attribute over the cap, the same count made of namespace
    // declarations, over-cap UTF-16LE, over-cap UTF-16BE without its mark, a UTF-8 mark with a
    // windows-1251 declaration, a UTF-16LE mark with a UTF-8 declaration, a UTF-16LE mark with a
    // utf-16be declaration, and a short run of non-XML bytes.
    const std::string refused[] = {
        "<order" + attributes(maxXmlOrderAttributes + 1) + "><inn>7701234567</inn></order>",
        "<r><order><inn" + attributes(maxXmlOrderAttributes + 1, "xmlns:p") +
            ">7701234567</inn></order></r>",
        utf16("<order" + attributes(maxXmlOrderAttributes + 1) + ">" + body + "</order>", false),
        utf16("<order" + attributes(maxXmlOrderAttributes + 1) + ">" + body + "</order>", true)
            .substr(2),
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + body,
        utf16("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, false),
        utf16("<?xml version='1.0' encoding='utf-16be'?>" + body, false),
        "\x4C\x6F\xA7\x94\x93",
    };
    for (const std::string& file : refused) {
        const auto order = readXmlOrder(file);
        ASSERT_FALSE(order.has_value()) << file;
        EXPECT_EQ(xmlOrderFailureText(order.error()), loadFailed);
    }
    // A mark that agrees with the declaration is read.
    EXPECT_EQ(entriesOf("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body),
              Entries{"1.2.643.3.131.1.1=7701234567"});
    EXPECT_EQ(entriesOf(utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, true)),
              Entries{"1.2.643.3.131.1.1=7701234567"});
}

// Runs read on a pipe in place of standard error and gives back what reached it.
template <typename Read> std::string standardErrorOf(Read read) {
    // Flushing stderr before redirecting keeps earlier buffered output out of the pipe. dup saves
    // descriptor 2 so it can be restored.
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(pipeEnds[1], 2);
    // Closing the write end here, and restoring descriptor 2 before reading, leaves no writer
    // open, so the read loop ends at end of file.
    close(pipeEnds[1]);
    read();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    return written;
}

TEST(XmlOrder, TheLibraryWritesNothingToStandardError) {
    // Undefined characters, unknown encodings, misnesting, unbound prefixes and invalid bytes are
    // all failures that could make a parser print diagnostics; none may reach descriptor 2.
    const std::string files[] = {
        // 0x98 has no character in windows-1251.
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><order><orgname>\x98</orgname>"
        "<inn>7701234567</inn></order>",
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><order/>",
        "<order><inn>1</order>",
        "<order><o:inn>1</o:inn></order>",
        "<order>\xFF\xFE</order>",
    };
    for (const std::string& file : files) {
        EXPECT_EQ(standardErrorOf([&] { (void)readXmlOrder(file); }), "") << file;
    }
}

// Reads in a child process whose address space is 100 MB; exits 0 when the order was refused or
// read, small, within a second.
[[noreturn]] void readQuicklyInSmallSpace(const std::string& file) {
    // Caps the child at 100 MiB. Passes only if the file is refused, or read into at most 256
    // entries, in under a second of steady-clock time.
    const rlimit limit{100ul << 20, 100ul << 20};
    setrlimit(RLIMIT_AS, &limit);
    const auto start = std::chrono::steady_clock::now();
    const auto order = readXmlOrder(file);
    const bool small = !order || order->entries.size() <= 256;
    const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    _exit(small && quick ? 0 : 1);
}

TEST(XmlOrder, TheWorstOrdersAreReadInLinearTimeAndMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under the address-space cap";
#endif
    // Nests 127 order/orgname pairs around a run of 'x'. The open tags take 127 × 16 = 2032 bytes
    // and the close tags 127 × 18 = 2286, so the file comes out at size + 246 bytes.
    const auto nested = [](std::size_t size) {
        std::string open, close;
        for (int depth = 0; depth < 127; ++depth) {
            open += "<order><orgname>";
            close = "</orgname></order>" + close;
        }
        std::string file = open;
        file += std::string(size - 2 * open.size() - 8, 'x');
        return file + close;
    };
    // Adds empty attributes while the file is more than 32 bytes short of size, so the result
    // stays under size after "/>".
    const auto manyAttributes = [](std::size_t size, const std::string& name) {
        std::string file = "<order";
        for (std::size_t i = 0; file.size() + 32 < size; ++i) {
            file += " " + name + std::to_string(i) + "=\"\"";
        }
        return file + "/>";
    };
    const std::string files[] = {
        nested(4 << 20),
        nested(maxXmlOrderBytes),
        manyAttributes(4 << 20, "a"),
        manyAttributes(4 << 20, "xmlns:p"),
        manyAttributes(maxXmlOrderBytes, "a"),
        manyAttributes(maxXmlOrderBytes, "xmlns:p"),
        std::string(maxXmlOrderBytes / 6, '<') + "order>",
    };
    for (const std::string& file : files) {
        EXPECT_EXIT(readQuicklyInSmallSpace(file), ::testing::ExitedWithCode(0), "")
            << file.substr(0, 80);
    }
}

TEST(XmlOrder, FilesAreReadWithinTheSizeCap) {
    test::TempDir dir;
    const auto path = dir.path() / "order.xml";
    std::ofstream(path, std::ios::binary) << "<order><inn>7701234567</inn></order>";
    const auto order = readXmlOrderFile(path);
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->entries, Entries{"1.2.643.3.131.1.1=7701234567"});

    // A missing path and a directory both fail with the generic loading notice.
    const auto missing = readXmlOrderFile(dir.path() / "none.xml");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(xmlOrderFailureText(missing.error()), loadFailed);
    const auto folder = readXmlOrderFile(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(xmlOrderFailureText(folder.error()), loadFailed);

    // Well-formed, but past the cap: refused before parsing.
    std::string big = "<order><inn>7701234567</inn></order>";
    // Pads a well-formed order with spaces to one byte over maxXmlOrderBytes. Both the in-memory
    // reader and the file reader must refuse it.
    big += std::string(maxXmlOrderBytes + 1 - big.size(), ' ');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << big;
    for (const auto& refused : {readXmlOrder(big), readXmlOrderFile(path)}) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(xmlOrderFailureText(refused.error()), loadFailed);
    }
    // Dropping one byte brings the file to exactly the cap, and it must then read normally.
    big.pop_back();
    EXPECT_EQ(entriesOf(big), Entries{"1.2.643.3.131.1.1=7701234567"});
}

} // namespace
} // namespace orvane
