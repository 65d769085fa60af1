#include "renewal/xml_order.h"

#include "core/bounded_file.h"
#include "core/form_fields.h"

#include <array>
#include <libxml/parser.h>
#include <libxml/tree.h>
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

// The text of an element and all its descendants; nothing when an entity reference stands in
// it, since entities are never expanded.
std::optional<std::string> textContent(const xmlNode* element) {
    std::string content;
    for (const xmlNode* node = element->children; node != nullptr; node = nextNode(node, element)) {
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
    return content;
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
        const std::optional<std::string> content = textContent(child);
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

} // namespace

Expected<XmlOrder, XmlOrderFailure> readXmlOrder(std::string_view bytes) {
    if (bytes.size() > maxXmlOrderBytes) {
        return unexpected(XmlOrderFailure{XmlOrderFailure::Kind::loadFailed, {}});
    }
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
