#pragma once

// Order files in XML: each "order" element, at any depth, names the holder and the organisation
// in a few child elements, which become subject entries for the form.

#include "core/expected.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Orders are a few hundred bytes of about ten short fields: a larger file, or an element with
// more attributes, is refused before it is parsed.
inline constexpr std::size_t maxXmlOrderBytes = 64 * 1024;
inline constexpr std::size_t maxXmlOrderAttributes = 64;

struct XmlOrder {
    // Subject entries ("OID=value") in document order, so later elements win.
    std::vector<std::string> entries;
    // The names of children of "order" whose text could not be read; those children are skipped.
    std::vector<std::string> unreadableElements;
};

// Why an order file gave no entries: no parser could be made, the file could not be read or is
// not well-formed XML, or the parser reported an error (its own message, in English).
struct XmlOrderFailure {
    enum class Kind { parserMissing, loadFailed, parseError };
    Kind kind;
    std::string parserMessage;
};

// The order's entries, each from its element's own text with the indentation around it trimmed,
// or why the file cannot be read at all: also a byte-order mark that contradicts the declared
// encoding. The library writes nothing to standard error. The parser fetches nothing from the
// network or from files, loads no DTD and expands no entity: a child whose text holds an entity
// reference is not read.
Expected<XmlOrder, XmlOrderFailure> readXmlOrder(std::string_view bytes);
Expected<XmlOrder, XmlOrderFailure> readXmlOrderFile(const std::filesystem::path& path);

} // namespace orvane
