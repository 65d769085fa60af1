#pragma once

// Order files in XML: each "order" element, at any depth, names the holder and the organisation
// in a few child elements, which become subject entries for the form.

#include "core/expected.h"
#include "core/interaction.h"
#include "core/subject_form.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::string_view xmlParserMissingText =
    "Ошибка создания класса для работы с XML-файлами.\nВозможно требуется инсталляция "
    "XML-парсера.";
inline constexpr std::string_view xmlLoadFailedText = "Ошибка загрузки файла.";

// "Ошибка получения %s.\n\nВозможно неправильно сформирован XML-файл." with the element's name.
std::string xmlChildUnreadableText(std::string_view elementName);

// Orders are a few hundred bytes; a larger file is refused before it is parsed.
inline constexpr std::size_t maxXmlOrderBytes = 4 * 1024 * 1024;

struct XmlOrder {
    // Subject entries ("OID=value") in document order, so later elements win.
    std::vector<std::string> entries;
    // Notices for children of "order" whose text could not be read; those children are skipped.
    std::vector<std::string> notices;
};

// The order's entries, or the one message to show when the file cannot be read at all. The
// parser fetches nothing from the network or from files, loads no DTD and expands no entity:
// a child whose text holds an entity reference is not read.
Expected<XmlOrder, std::string> readXmlOrder(std::string_view bytes);
Expected<XmlOrder, std::string> readXmlOrderFile(const std::filesystem::path& path);

// Shows the message or the notices of a read order and writes its entries into the form.
void applyXmlOrder(SubjectForm& form, const Expected<XmlOrder, std::string>& order,
                   Interaction& interaction);

} // namespace orvane
