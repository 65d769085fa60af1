#include "app/window_access.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvane {

namespace {

// The place of the character the marker stands before, or none.
std::optional<qsizetype> markedPlace(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                return i + 1;
            }
            ++i;
        }
    }
    return std::nullopt;
}

// The places in a text where a marker may go, best first: the initials of its words, then its
// other letters; one place for each letter, none for a letter already taken.
std::vector<qsizetype> markPlaces(const QString& text, const QSet<QChar>& taken) {
    std::vector<qsizetype> initials;
    std::vector<qsizetype> others;
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('&')) {
            // A doubled "&" of the text itself.
            ++i;
            wordStart = true;
            continue;
        }
        if (c.isLetter()) {
            (wordStart ? initials : others).push_back(i);
        }
        wordStart = !c.isLetterOrNumber();
    }
    initials.insert(initials.end(), others.begin(), others.end());
    std::vector<qsizetype> places;
    QSet<QChar> seen = taken;
    for (const qsizetype place : initials) {
        if (!seen.contains(text[place].toLower())) {
            seen.insert(text[place].toLower());
            places.push_back(place);
        }
    }
    return places;
}

// Gives each text a letter of its own wherever the letters go round: each text in turn takes its
// best free place, else one that another text can give up for a free place of its own.
class LetterMatch {
public:
    explicit LetterMatch(std::vector<std::vector<qsizetype>> places, std::vector<QString> texts)
        : places_(std::move(places)), texts_(std::move(texts)), chosen_(texts_.size(), -1) {
        for (std::size_t item = 0; item < texts_.size(); ++item) {
            QSet<QChar> tried;
            seat(item, tried);
        }
    }
    // The place of the marker in each text, or -1.
    const std::vector<qsizetype>& chosen() const { return chosen_; }

private:
    QChar letterAt(std::size_t item, qsizetype place) const {
        return texts_[item][place].toLower();
    }
    bool seat(std::size_t item, QSet<QChar>& tried) {
        for (const qsizetype place : places_[item]) {
            const QChar letter = letterAt(item, place);
            if (!tried.contains(letter) && owners_.find(letter) == owners_.end()) {
                take(item, place);
                return true;
            }
        }
        for (const qsizetype place : places_[item]) {
            const QChar letter = letterAt(item, place);
            if (tried.contains(letter)) {
                continue;
            }
            tried.insert(letter);
            const auto owner = owners_.find(letter);
            if (owner != owners_.end() && seat(owner->second, tried)) {
                take(item, place);
                return true;
            }
        }
        return false;
    }
    void take(std::size_t item, qsizetype place) {
        owners_[letterAt(item, place)] = item;
        chosen_[item] = place;
    }

    std::vector<std::vector<qsizetype>> places_;
    std::vector<QString> texts_;
    std::vector<qsizetype> chosen_;
    std::map<QChar, std::size_t> owners_;
};

} // namespace

QString escapeMnemonic(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString withoutMnemonic(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

QChar mnemonicOf(const QString& text) {
    const std::optional<qsizetype> place = markedPlace(text);
    return place ? text[*place].toLower() : QChar();
}

void addMnemonics(QWidget* window) {
    const QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
    QList<QLabel*> labels;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Rich text has no marker; a label that leads nowhere has nothing to give the key.
        if (label->buddy() != nullptr && label->textFormat() != Qt::RichText) {
            labels.push_back(label);
        }
    }
    QSet<QChar> taken;
    for (const QAbstractButton* button : buttons) {
        if (const QChar letter = mnemonicOf(button->text()); !letter.isNull()) {
            taken.insert(letter);
        }
    }
    for (const QLabel* label : labels) {
        if (const QChar letter = mnemonicOf(label->text()); !letter.isNull()) {
            taken.insert(letter);
        }
    }
    // The labels first, then the buttons: each widget with the text it shows now.
    std::vector<std::function<void(const QString&)>> setters;
    std::vector<QString> texts;
    for (QLabel* label : labels) {
        if (mnemonicOf(label->text()).isNull()) {
            setters.emplace_back([label](const QString& text) { label->setText(text); });
            texts.push_back(label->text());
        }
    }
    for (QAbstractButton* button : buttons) {
        if (mnemonicOf(button->text()).isNull() && !button->property(keyOfItsOwn).toBool()) {
            setters.emplace_back([button](const QString& text) { button->setText(text); });
            texts.push_back(button->text());
        }
    }
    std::vector<std::vector<qsizetype>> places;
    for (const QString& text : texts) {
        places.push_back(markPlaces(text, taken));
    }
    const LetterMatch match(std::move(places), texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (const qsizetype place = match.chosen()[i]; place >= 0) {
            setters[i](texts[i].left(place) + QLatin1Char('&') + texts[i].mid(place));
        }
    }
}

void nameControlsByLabels(QWidget* window) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        QWidget* control = label->buddy();
        if (control == nullptr || !control->accessibleName().isEmpty()) {
            continue;
        }
        QString name = withoutMnemonic(label->text()).trimmed();
        while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char('*'))) {
            name.chop(1);
        }
        control->setAccessibleName(name);
    }
}

} // namespace orvane
