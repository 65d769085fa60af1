#include "printout/certificate_text.h"

#include "certservices/cert_texts.h"
#include "certservices/extension_text.h"
#include "certservices/name_text.h"
#include "certservices/oid_names.h"
#include "core/text.h"

#include <arpa/inet.h>
#include <array>
#include <climits>
#include <iterator>
#include <optional>

namespace orvane {

namespace {

std::string detail(std::string_view text) {
    std::string out(printIndent);
    out += text;
    out += '\n';
    return out;
}

// Pieces of a text at each CR LF; a last piece after the final CR LF only when it is not empty.
std::vector<std::string_view> crlfLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

enum class Quotes { split, keep };

// The first "," at or after at; with Quotes::keep, none inside a double-quoted value.
std::size_t nextComma(std::string_view text, std::size_t at, Quotes quotes) {
    if (quotes == Quotes::split) {
        return text.find(',', at);
    }
    bool quoted = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ',' && !quoted) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Pieces of a single-line text at each ","; the blank that follows a comma goes with it.
std::vector<std::string_view> commaPieces(std::string_view text, Quotes quotes = Quotes::split) {
    std::vector<std::string_view> pieces;
    if (text.empty()) {
        return pieces;
    }
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = nextComma(text, at, quotes);
        if (comma == std::string_view::npos) {
            pieces.push_back(text.substr(at));
            return pieces;
        }
        pieces.push_back(text.substr(at, comma - at));
        at = comma + 1;
        if (at < text.size() && text[at] == ' ') {
            ++at;
        }
    }
}

// Line breaks of a formatter text as this system writes them.
std::string unixLines(std::string_view text) {
    return replaceAll(text, "\r\n", "\n");
}

std::string headerOf(const CertificateExtension& extension) {
    std::string header(oidDisplayName(extension.oid));
    header += " (" + extension.oid + ")";
    header += extension.critical ? " Критическое" : " Не критическое";
    header += '\n';
    return header;
}

void formattedLines(const CertificateExtension& extension, std::vector<std::string>& out) {
    const auto text = formatExtension(extension.oid, extension.value, TextLayout::multiLine);
    if (!text) {
        return;
    }
    for (std::string_view line : crlfLines(*text)) {
        out.push_back(detail(line));
    }
}

// The "[n]" with which the formatter numbers the first item, a label, then the text from its
// first URL on: one line for the usual single location.
void firstLocation(std::string_view text, std::string_view label, std::vector<std::string>& out) {
    std::string_view number;
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        number = text.substr(open, close - open + 1);
    }
    const std::size_t url = text.find("URL=");
    const std::string_view tail = url == std::string_view::npos ? text : text.substr(url);
    std::string element(printIndent);
    element += number;
    element += label;
    element += unixLines(tail);
    element += '\n';
    out.push_back(std::move(element));
}

// The label of the first location by its access method; the later ones carry theirs in the
// formatter's text.
std::string accessLabel(const CertificateExtension& extension) {
    const auto methods = accessMethods(extension.value);
    const std::string method = methods && !methods->empty() ? methods->front() : std::string();
    if (method == "1.3.6.1.5.5.7.48.1") {
        return " Протокол OCSP: ";
    }
    if (method == "1.3.6.1.5.5.7.48.2" || method.empty()) {
        return " Поставщик центра сертификации: ";
    }
    return " " + method + ": ";
}

void accessInformation(const CertificateExtension& extension, std::vector<std::string>& out) {
    if (const auto text = formatExtension(extension.oid, extension.value, TextLayout::multiLine)) {
        firstLocation(*text, accessLabel(extension), out);
    }
}

// The first point as its number, a label and its locations; every later point on a line of
// its own.
void crlPoints(const CertificateExtension& extension, std::vector<std::string>& out) {
    const auto points = crlPointTexts(extension.value, TextLayout::singleLine);
    if (!points || points->empty()) {
        if (const auto text =
                formatExtension(extension.oid, extension.value, TextLayout::singleLine)) {
            firstLocation(*text, " Полное имя: ", out);
        }
        return;
    }
    firstLocation(points->front(), " Полное имя: ", out);
    std::string& element = out.back();
    for (std::size_t i = 1; i < points->size(); ++i) {
        element += printIndent;
        element += unixLines((*points)[i]);
        element += '\n';
    }
}

void commaLines(const CertificateExtension& extension, std::vector<std::string>& out) {
    if (const auto text = formatExtension(extension.oid, extension.value, TextLayout::singleLine)) {
        for (std::string_view piece : commaPieces(*text)) {
            out.push_back(detail(piece));
        }
    }
}

// As commaLines, but a quoted value of a name, comma and all, stays on its line.
void quotedCommaLines(const CertificateExtension& extension, std::vector<std::string>& out) {
    if (const auto text = formatExtension(extension.oid, extension.value, TextLayout::singleLine)) {
        for (std::string_view piece : commaPieces(*text, Quotes::keep)) {
            out.push_back(detail(piece));
        }
    }
}

void subjectKey(const CertificateExtension& extension, std::vector<std::string>& out) {
    if (const auto text = formatExtension(extension.oid, extension.value, TextLayout::singleLine)) {
        out.push_back(detail("Идентификатор ключа: " + *text));
    }
}

void keyUsage(const CertificateExtension& extension, std::vector<std::string>& out) {
    const auto bits = decodeKeyUsage(extension.value);
    if (!bits) {
        return;
    }
    const std::string names = keyUsageNames(*bits);
    if (!names.empty()) {
        out.push_back(detail(names));
    }
}

// The content octets of one DER TLV; nothing when the bytes are not exactly one.
std::optional<std::span<const unsigned char>> tlvContent(std::span<const unsigned char> tlv) {
    if (tlv.size() < 2 || (tlv[0] & 0x1f) == 0x1f) {
        return std::nullopt;
    }
    std::size_t header = 2;
    std::size_t length = tlv[1];
    if (length & 0x80) {
        const std::size_t count = length & 0x7f;
        if (count == 0 || count > 4 || tlv.size() < 2 + count) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = (length << 8) | tlv[2 + i];
        }
        header += count;
    }
    if (tlv.size() - header != length) {
        return std::nullopt;
    }
    return tlv.subspan(header);
}

// An encoded value's content taken byte for byte as text, up to the first zero byte.
std::string valueAsText(std::span<const unsigned char> der) {
    auto content = tlvContent(der);
    const auto bytes = content ? *content : der.subspan(std::min<std::size_t>(2, der.size()));
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == 0) {
            break;
        }
        text += static_cast<char>(byte);
    }
    return text;
}

std::string pairsText(std::span<const unsigned char> bytes) {
    std::string text = hexBytes(bytes);
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

std::string ipText(std::span<const unsigned char> address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if ((address.size() == 4 && inet_ntop(AF_INET, address.data(), text.data(),
                                          static_cast<socklen_t>(text.size())) != nullptr) ||
        (address.size() == 16 && inet_ntop(AF_INET6, address.data(), text.data(),
                                           static_cast<socklen_t>(text.size())) != nullptr)) {
        return text.data();
    }
    return pairsText(address);
}

// A directory name on one line in the X.500 form: RDNs joined by ", ", and so is a CR LF inside
// a value.
std::string directoryNameText(std::span<const unsigned char> nameDer) {
    std::string text;
    for (const NameEntry& entry : nameEntries(nameDer)) {
        if (!text.empty()) {
            text += entry.joinedToPrevious ? " + " : ", ";
        }
        text +=
            escapeLayoutControls(replaceAll(entryText(entry, NameForm::x500Lines), "\r\n", ", "));
    }
    return text;
}

std::string altNameLine(const AltNameEntry& entry) {
    using Kind = AltNameEntry::Kind;
    switch (entry.kind) {
    case Kind::otherName: {
        const std::string_view name = oidDisplayName(entry.typeOid);
        return "Другое имя: " + (name.empty() ? entry.typeOid : std::string(name)) + "=" +
               valueAsText(entry.value);
    }
    case Kind::rfc822:
        return "Rfc822 имя: " + entry.text;
    case Kind::dns:
        return "DNS имя: " + entry.text;
    case Kind::directory:
        return "Directory имя: " + directoryNameText(entry.value);
    case Kind::url:
        return "URL: " + entry.text;
    case Kind::ipAddress:
        return "IPAddress: " + ipText(entry.value);
    case Kind::registeredId:
        return "RegisteredID: " + entry.typeOid;
    case Kind::x400:
        return "X400Address: " + pairsText(entry.value);
    case Kind::ediParty:
        return "EdiPartyName: " + pairsText(entry.value);
    }
    return {};
}

void altNames(const CertificateExtension& extension, std::vector<std::string>& out) {
    const auto entries = decodeAltNames(extension.value);
    if (!entries) {
        return;
    }
    for (const AltNameEntry& entry : *entries) {
        out.push_back(detail(altNameLine(entry)));
    }
}

using Renderer = void (*)(const CertificateExtension&, std::vector<std::string>&);

struct ExtensionRenderer {
    std::string_view oid;
    Renderer render;
};

// S/MIME capabilities, key identifiers and basic constraints all read best one item a line.
constexpr ExtensionRenderer renderers[] = {
    {"1.3.6.1.5.5.7.1.1", accessInformation},
    {"2.5.29.31", crlPoints},
    {"2.5.29.35", quotedCommaLines},
    {"2.5.29.14", subjectKey},
    {"2.5.29.37", formattedLines},
    {"1.2.840.113549.1.9.15", commaLines},
    {"2.5.29.15", keyUsage},
    {"2.5.29.17", altNames},
    {"2.5.29.19", commaLines},
};

std::string nameOrOid(const std::string& oid) {
    const std::string_view name = oidDisplayName(oid);
    return name.empty() ? oid : std::string(name);
}

// The key of a printed name line: the short X.500 key, else the OID's name, else the OID.
std::string printedKey(const std::string& oid) {
    const std::string_view shortKey = x500ShortKey(oid);
    return shortKey.empty() ? nameOrOid(oid) : std::string(shortKey);
}

std::string oidWithName(const std::string& oid) {
    return detail(std::string(oidDisplayName(oid)) + " (" + oid + ")");
}

std::string versionText(long stored) {
    return stored < LONG_MAX ? std::to_string(stored + 1) : std::to_string(stored) + "+1";
}

} // namespace

void renderNameLines(std::span<const unsigned char> nameDer, std::vector<std::string>& elements) {
    // One line an RDN; the entries after the first of a multi-valued one keep their X.500 keys.
    std::vector<std::string> lines;
    for (const NameEntry& entry : nameEntries(nameDer)) {
        if (entry.joinedToPrevious && !lines.empty()) {
            lines.back() += " + " + escapeLayoutControls(entryText(entry, NameForm::x500Lines));
        } else {
            lines.push_back(printedKey(entry.oid) + "=" +
                            escapeLayoutControls(quotedValue(entry.value)));
        }
    }
    // A line break inside a value is shown, never followed: a value cannot forge a line.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        elements.push_back(detail(*line));
    }
}

std::string keyDump(std::string_view keyText) {
    std::u32string digits;
    for (char32_t point : toCodePoints(keyText)) {
        if (point != U' ') {
            digits += point;
        }
    }
    std::string dump(printIndent);
    std::size_t pairs = 0;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        dump += fromCodePoints(std::u32string_view(digits).substr(at, 2));
        if (++pairs % 16 == 0) {
            dump += '\n';
            dump += printIndent;
        } else {
            dump += ' ';
        }
    }
    dump += '\n';
    return dump;
}

void renderPublicKey(const PublicKeyInfo& key, std::vector<std::string>& elements) {
    elements.emplace_back("Открытый ключ\n");
    elements.push_back(detail("Алгоритм: " + std::string(oidDisplayName(key.algorithmOid)) + " (" +
                              key.algorithmOid + ")"));
    elements.push_back(detail("Параметры: " + reverseHexBytes(hexBytes(key.parameters))));
    elements.push_back(detail("Ключ:"));
    elements.push_back(keyDump(
        formatExtension(key.algorithmOid, key.keyBits, TextLayout::singleLine).value_or("")));
}

std::string keyUsageNames(unsigned bits) {
    return keyUsageBitNames(bits, "; ", ";");
}

void renderExtension(const CertificateExtension& extension, std::vector<std::string>& elements) {
    elements.push_back(headerOf(extension));
    for (const ExtensionRenderer& renderer : renderers) {
        if (renderer.oid == extension.oid) {
            renderer.render(extension, elements);
            return;
        }
    }
    formattedLines(extension, elements);
}

void renderCertificateText(const Certificate& certificate, std::vector<std::string>& elements) {
    const std::string from = formatCertTime(certificate.notBefore());
    const std::string to = formatCertTime(certificate.notAfter());
    elements.emplace_back("Сертификат открытого ключа\n\n");
    // Values from the certificate never break or reorder the printout's own lines.
    elements.push_back(
        "Кому выдан: " + escapeLayoutControls(simpleDisplayName(certificate.subjectName())) + "\n");
    elements.push_back(
        "Кем выдан: " + escapeLayoutControls(simpleDisplayName(certificate.issuerName())) + "\n");
    elements.push_back("Действителен с " + from + " по " + to + "\n");
    elements.emplace_back("Версия сертификата\n");
    elements.push_back(detail("Version " + versionText(certificate.version())));
    elements.emplace_back("Серийный номер\n");
    elements.push_back(detail(reverseHexBytes(hexBytes(certificate.serialNumber()))));
    elements.emplace_back("Алгоритм подписи\n");
    elements.push_back(oidWithName(certificate.signatureAlgorithmOid()));
    elements.emplace_back("Издатель\n");
    renderNameLines(certificate.issuerName(), elements);
    elements.emplace_back("Субъект\n");
    renderNameLines(certificate.subjectName(), elements);
    elements.emplace_back("Срок действия\n");
    elements.push_back(detail("с " + from) + detail("по " + to));
    renderPublicKey(certificate.publicKey(), elements);
    for (const CertificateExtension& extension : certificate.extensions()) {
        renderExtension(extension, elements);
    }
}

} // namespace orvane
