#include "renewal/xml_order.h"

#include "core/bounded_file.h"
#include "core/form_fields.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <memory>
#include <optional>

namespace orvane {

namespace {

struct ParserFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The first error (not warning) the parser raised, kept for the message.
struct ParseErrors {
    std::optional<std::string> first;
};

void recordError(void* userData, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxt*>(userData);
    auto* errors = ctxt != nullptr ? static_cast<ParseErrors*>(ctxt->_private) : nullptr;
    if (errors == nullptr || error == nullptr || error->level < XML_ERR_ERROR || errors->first) {
        return;
    }
    std::string text = error->message != nullptr ? error->message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    errors->first = std::move(text);
}

// Nothing outside the file itself is ever read.
xmlParserInputPtr refuseEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}

std::string_view text(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The name as written in the file, prefix included.
std::string qualifiedName(const xmlNode* node) {
    std::string name;
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        name = text(node->ns->prefix);
        name += ':';
    }
    name += text(node->name);
    return name;
}

// Only ASCII letters can lower-case into the names looked for, so the others may stay.
std::string lowerAscii(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The next node of a pre-order walk that enters only elements, staying below top.
const xmlNode* nextNode(const xmlNode* node, const xmlNode* top) {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
        return node->children;
    }
    while (node != nullptr && node != top) {
        if (node->next != nullptr) {
            return node->next;
        }
        node = node->parent;
        if (node == nullptr || node->type != XML_ELEMENT_NODE) {
            return nullptr;
        }
    }
    return nullptr;
}

// The element's own text, without that of its descendants, and without the blanks, tabs and
// line breaks that indentation puts around it; nothing when an entity reference stands in it,
// since entities are never expanded.
std::optional<std::string> ownText(const xmlNode* element) {
    std::string content;
    for (const xmlNode* node = element->children; node != nullptr; node = node->next) {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            content += text(node->content);
            break;
        case XML_ENTITY_REF_NODE:
            return std::nullopt;
        default:
            break;
        }
    }
    constexpr std::string_view indentation = " \t\r\n";
    const auto first = content.find_first_not_of(indentation);
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = content.find_last_not_of(indentation);
    return content.substr(first, last - first + 1);
}

// The children of an order, lower-cased, and the fields their texts go to; an element named
// twice fills both fields in this order. The owner's text is split between two fields.
// innle and owninn carry today's layout: the organisation's INN under INNLE and the holder's
// own INN, written under the INN's attribute.
struct OrderElement {
    std::string_view name;
    FormField field;
    std::string_view oid = {}; // when not the field's own
};
constexpr std::array<OrderElement, 10> orderElements{{
    {"orgname", FormField::organization},
    {"ownerpos", FormField::title},
    {"uraddress", FormField::street},
    {"uraddress", FormField::locality},
    {"ownmail", FormField::email},
    {"inn", FormField::inn},
    {"ogrn", FormField::ogrn},
    {"ownsnils", FormField::snils},
    {"innle", FormField::inn, innleOid},
    {"owninn", FormField::inn},
}};

void readOrderElement(const xmlNode* order, XmlOrder& result) {
    for (const xmlNode* child = order->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const std::string name = qualifiedName(child);
        const std::optional<std::string> content = ownText(child);
        if (!content) {
            result.unreadableElements.push_back(name);
            continue;
        }
        const std::string kind = lowerAscii(name);
        auto add = [&](FormField field, std::string_view value, std::string_view oid = {}) {
            result.entries.push_back(std::string(oid.empty() ? fieldInfo(field).oid : oid) + "=" +
                                     std::string(value));
        };
        if (kind == "owner") {
            const auto blank = content->find(' ');
            if (blank != std::string::npos) {
                add(FormField::surname, std::string_view(*content).substr(0, blank));
                add(FormField::givenNames, std::string_view(*content).substr(blank + 1));
            }
        }
        for (const OrderElement& element : orderElements) {
            if (element.name == kind) {
                add(element.field, *content, element.oid);
            }
        }
    }
}

// The file's bytes as the code units of its encoding, told by the byte-order mark or by how the
// declaration's "<?" is written, as the parser tells it; only the ASCII characters matter here.
class CodeUnits {
public:
    enum class Form { bytes, utf16le, utf16be, ucs4le, ucs4be, unknown };

    explicit CodeUnits(std::string_view bytes) : bytes_(bytes) {
        const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
        using namespace std::string_view_literals;
        if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) {
            set(Form::ucs4be, starts("\x00\x00\xFE\xFF"sv), 4);
        } else if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) {
            set(Form::ucs4le, starts("\xFF\xFE\x00\x00"sv), 4);
        } else if (starts("\xFE\xFF"sv) || starts("\x00\x3C\x00\x3F"sv)) {
            set(Form::utf16be, starts("\xFE\xFF"sv), 2);
        } else if (starts("\xFF\xFE"sv) || starts("\x3C\x00\x3F\x00"sv)) {
            set(Form::utf16le, starts("\xFF\xFE"sv), 2);
        } else if (starts("\x4C\x6F\xA7\x94"sv)) {
            form_ = Form::unknown; // EBCDIC: no order is written so
        } else {
            set(Form::bytes, starts("\xEF\xBB\xBF"sv), 1);
        }
    }

    Form form() const { return form_; }
    bool hasBom() const { return bom_; }
    std::size_t size() const { return (bytes_.size() - skip_) / width_; }

    // The unit at index; every unit past the ASCII range reads as 0x80.
    unsigned operator[](std::size_t index) const {
        const auto* p =
            reinterpret_cast<const unsigned char*>(bytes_.data()) + skip_ + index * width_;
        unsigned unit = 0;
        switch (form_) {
        case Form::bytes:
        case Form::unknown:
            unit = p[0];
            break;
        case Form::utf16le:
            unit = p[0] | (p[1] << 8u);
            break;
        case Form::utf16be:
            unit = (p[0] << 8u) | p[1];
            break;
        case Form::ucs4le:
            unit = p[3] != 0 || p[2] != 0 ? 0x80 : (p[0] | (p[1] << 8u));
            break;
        case Form::ucs4be:
            unit = p[0] != 0 || p[1] != 0 ? 0x80 : ((p[2] << 8u) | p[3]);
            break;
        }
        return unit < 0x80 ? unit : 0x80;
    }

    bool at(std::size_t index, std::string_view ascii) const {
        if (index + ascii.size() > size()) {
            return false;
        }
        for (std::size_t i = 0; i < ascii.size(); ++i) {
            if ((*this)[index + i] != static_cast<unsigned char>(ascii[i])) {
                return false;
            }
        }
        return true;
    }

    // The index of the next ascii at or after from; size() when there is none.
    std::size_t find(std::string_view ascii, std::size_t from) const {
        for (std::size_t i = from; i < size(); ++i) {
            if ((*this)[i] == static_cast<unsigned char>(ascii[0]) && at(i, ascii)) {
                return i;
            }
        }
        return size();
    }

private:
    void set(Form form, bool bom, std::size_t width) {
        form_ = form;
        bom_ = bom;
        width_ = width;
        skip_ = bom ? (form == Form::bytes ? 3 : width) : 0;
        if (bytes_.size() < skip_) {
            skip_ = bytes_.size();
        }
    }

    std::string_view bytes_;
    Form form_ = Form::bytes;
    bool bom_ = false;
    std::size_t width_ = 1;
    std::size_t skip_ = 0;
};

// The encoding the XML declaration names, lower-cased; empty without one.
std::string declaredEncoding(const CodeUnits& units) {
    if (!units.at(0, "<?xml")) {
        return {};
    }
    const std::size_t end = units.find("?>", 0);
    const std::size_t name = units.find("encoding", 0);
    if (name >= end) {
        return {};
    }
    std::size_t i = name + 8;
    while (i < end && units[i] != '"' && units[i] != '\'') {
        ++i;
    }
    if (i >= end) {
        return {};
    }
    const unsigned quote = units[i];
    std::string encoding;
    for (++i; i < end && units[i] != quote && encoding.size() < 64; ++i) {
        encoding += static_cast<char>(units[i]);
    }
    return lowerAscii(encoding);
}

// Whether the declaration names an encoding other than the one the byte-order mark shows.
bool bomContradictsDeclaration(const CodeUnits& units) {
    if (!units.hasBom()) {
        return false;
    }
    const std::string declared = declaredEncoding(units);
    if (declared.empty()) {
        return false;
    }
    const auto oneOf = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), declared) != names.end();
    };
    switch (units.form()) {
    case CodeUnits::Form::bytes:
        return !oneOf({"utf-8", "utf8"});
    case CodeUnits::Form::utf16le:
        return !oneOf({"utf-16", "utf16", "utf-16le", "ucs-2", "iso-10646-ucs-2"});
    case CodeUnits::Form::utf16be:
        return !oneOf({"utf-16", "utf16", "utf-16be", "ucs-2", "iso-10646-ucs-2"});
    case CodeUnits::Form::ucs4le:
        return !oneOf({"ucs-4", "iso-10646-ucs-4", "utf-32", "utf-32le"});
    case CodeUnits::Form::ucs4be:
        return !oneOf({"ucs-4", "iso-10646-ucs-4", "utf-32", "utf-32be"});
    case CodeUnits::Form::unknown:
        break;
    }
    return true;
}

// The index just past the end of the markup that opens at index, up to its closing text, quotes
// respected in tags and declarations; for a start tag, the attributes counted.
std::size_t skipMarkup(const CodeUnits& units, std::size_t index, std::size_t& attributes) {
    if (units.at(index, "<!--")) {
        return units.find("-->", index + 4) + 3;
    }
    if (units.at(index, "<![CDATA[")) {
        return units.find("]]>", index + 9) + 3;
    }
    if (units.at(index, "<?")) {
        return units.find("?>", index + 2) + 2;
    }
    // A tag or a declaration: up to its ">" outside quotes and, for a document type, outside
    // its internal subset.
    const bool startTag = !units.at(index, "</") && !units.at(index, "<!");
    unsigned quote = 0;
    int subset = 0;
    attributes = 0;
    for (std::size_t i = index + 1; i < units.size(); ++i) {
        const unsigned unit = units[i];
        if (quote != 0) {
            quote = unit == quote ? 0 : quote;
        } else if (unit == '"' || unit == '\'') {
            quote = unit;
        } else if (unit == '=' && startTag) {
            ++attributes;
        } else if (unit == '[' && !startTag) {
            ++subset;
        } else if (unit == ']' && subset > 0) {
            --subset;
        } else if (unit == '<' && subset > 0 && units.at(i, "<!--")) {
            i = units.find("-->", i + 4) + 2;
        } else if (unit == '>' && subset == 0) {
            return i + 1;
        }
    }
    return units.size();
}

// What the parser is never given: an encoding it cannot be told, a byte-order mark that
// contradicts the declaration, or a start tag with more attributes than an order has use for
// (the parser's time grows with their square).
bool refusedBeforeParsing(std::string_view bytes) {
    const CodeUnits units(bytes);
    if (units.form() == CodeUnits::Form::unknown || bomContradictsDeclaration(units)) {
        return true;
    }
    std::size_t i = units.find("<", 0);
    while (i < units.size()) {
        std::size_t attributes = 0;
        i = skipMarkup(units, i, attributes);
        if (attributes > maxXmlOrderAttributes) {
            return true;
        }
        i = units.find("<", i);
    }
    return false;
}

void ignoreStructuredError(void*, xmlErrorPtr) {}
void ignoreGenericError(void*, const char*, ...) {}

// While an order is read, whatever the library reports outside the parser's own context goes
// nowhere rather than to standard error; the handlers before are put back afterwards.
class QuietLibxml {
public:
    QuietLibxml()
        : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError), genericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietLibxml() {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

} // namespace

Expected<XmlOrder, XmlOrderFailure> readXmlOrder(std::string_view bytes) {
    if (bytes.size() > maxXmlOrderBytes || refusedBeforeParsing(bytes)) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::loadFailed, {}});
    }
    const QuietLibxml quiet;
    ParseErrors errors; // outlives the parser that points at it
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || ctxt->sax == nullptr) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::parserMissing, {}});
    }
    ctxt->_private = &errors;
    ctxt->sax->serror = recordError;
    ctxt->sax->resolveEntity = refuseEntity;
    ctxt->sax->externalSubset = nullptr;

    // No XML_PARSE_NOENT, DTDLOAD, DTDATTR, XINCLUDE or HUGE: entities stay references and the
    // parser's own limits on entity growth stay on.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
        ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (!doc || ctxt->wellFormed == 0) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::loadFailed, {}});
    }
    if (errors.first) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::parseError, *errors.first});
    }

    XmlOrder result;
    const xmlNode* top = reinterpret_cast<const xmlNode*>(doc.get());
    for (const xmlNode* node = doc->children; node != nullptr; node = nextNode(node, top)) {
        if (node->type == XML_ELEMENT_NODE && lowerAscii(qualifiedName(node)) == "order") {
            readOrderElement(node, result);
        }
    }
    return result;
}

Expected<XmlOrder, XmlOrderFailure> readXmlOrderFile(const std::filesystem::path& path) {
    const auto bytes = readBoundedFile(path.string(), maxXmlOrderBytes);
    if (!bytes) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::loadFailed, {}});
    }
    return readXmlOrder(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace orvane
