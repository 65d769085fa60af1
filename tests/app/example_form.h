/*
 * Fills the main form as a person would: each named line edit gets focus and is typed into key by
 * key, then the region and validity combo boxes are set by index. Every name here must match a
 * child's object name on the form, since findChild returns null for a name that matches none.
 */
#pragma once

#include "app/orvane_dlg.h"
#include "tests/app/window_testing.h"

#include <QComboBox>
#include <QLineEdit>

namespace orvane::test {

// Types a complete, valid organisation's form key by key, as a person would, and chooses the
// region and the validity.
inline void typeExampleForm(COrvaneDlg& form) {
    // Focus goes to each edit before its text is typed, so the field being filled is the one
    // holding focus while the keys arrive.
    const auto type = [&form](const char* field, const QString& text) {
        auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(field));
        edit->setFocus();
        typeText(edit, text);
    };
    type("surname", QStringLiteral("Иванов"));
    type("givenNames", QStringLiteral("Иван Иванович"));
    type("organization", QStringLiteral("ООО <Ромашка>"));
    type("title", QStringLiteral("Генеральный директор"));
    type("locality", QStringLiteral("г. Луга"));
    type("street", QStringLiteral("ул.Гагарина, д.5"));
    type("email", QStringLiteral("ivanov@example.com"));
    type("inn", QStringLiteral("4712345676"));
    type("snils", QStringLiteral("11223344595"));
    type("ogrn", QStringLiteral("1144700001236"));
    type("kpp", QStringLiteral("471201001"));
    form.findChild<QComboBox*>(QStringLiteral("region"))->setCurrentIndex(46);
    form.findChild<QComboBox*>(QStringLiteral("validity"))->setCurrentIndex(11);
}

} // namespace orvane::test
