#pragma once

#include <QString>
#include <string>

namespace orvane {

// QString lives only in the windows; below them every text is UTF-8.
inline QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string fromQt(const QString& text) {
    return text.toStdString();
}

} // namespace orvane
