/*
 * A label that opens its address when clicked. Its look depends on a link, visited or hover state.
 * Each setter stores a field and then calls one of two methods. refresh rebuilds the address,
 * text, tooltip and size policy, and always ends in applyLook. applyLook only redoes the underline
 * and the text colour. Enter, leave, show, palette and parent events call the same two methods, so
 * the look follows over_ and visited_. A failed open gives a code, and linkFailureText turns it
 * into the notice shown over the window.
 */
#include "app/hyper_link.h"

#include "app/qt_interaction.h"
#include "app/text_colours.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>
#include <map>

namespace orvane {

namespace {

// What the desktop reports when no program takes the address.
constexpr int noAssociatedApplication = 31;

// This is the default opener. It returns nothing when the desktop took the address. For any
// failure it returns this one code, so every desktop failure shows the no-associated-program
// message.
std::optional<int> openWithDesktop(const QUrl& url) {
    if (QDesktopServices::openUrl(url)) {
        return std::nullopt;
    }
    return noAssociatedApplication;
}

} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent), opener_(openWithDesktop) {
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    refresh();
}

void CHyperLink::setUrl(const QString& url) {
    url_ = url;
    refresh();
}

void CHyperLink::setColours(const QColor& link, const QColor& visited, const QColor& hover) {
    linkColour_ = link;
    visitedColour_ = visited;
    hoverColour_ = hover;
    applyLook();
}

void CHyperLink::setVisited(bool visited) {
    visited_ = visited;
    applyLook();
}

void CHyperLink::setUnderline(Underline mode) {
    underline_ = mode;
    applyLook();
}

void CHyperLink::setAdjustToFit(bool adjust) {
    adjustToFit_ = adjust;
    refresh();
}

void CHyperLink::setLinkCursor(const QCursor& cursor) {
    setCursor(cursor);
}

void CHyperLink::enableToolTip(bool enable) {
    toolTipEnabled_ = enable;
    refresh();
}

void CHyperLink::setOpener(Opener opener) {
    opener_ = std::move(opener);
}

// Hover wins over visited, so the visited colour never shows while the pointer is on the label. An
// invalid hover colour falls back to the label's own highlight colour.
QColor CHyperLink::currentColour() const {
    if (over_) {
        return hoverColour_.isValid() ? hoverColour_ : palette().color(QPalette::Highlight);
    }
    return visited_ ? visitedColour_ : linkColour_;
}

// Only the prefix is cut off. An http address in any letter case gives "Go to " plus the rest. A
// mailto address, matched case-sensitively, gives "E-mail " plus the rest. Anything else is
// returned unchanged, including https addresses.
QString CHyperLink::toolTipFor(const QString& url) {
    const QString http = QStringLiteral("http://");
    const QString mailto = QStringLiteral("mailto:");
    if (url.startsWith(http, Qt::CaseInsensitive)) {
        return QStringLiteral("Go to ") + url.mid(http.size());
    }
    if (url.startsWith(mailto)) {
        return QStringLiteral("E-mail ") + url.mid(mailto.size());
    }
    return url;
}

QString CHyperLink::linkFailureText(int code) {
    static const std::map<int, const char*> reasons{
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
             "being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
    };
    // Codes missing from the table still get a message. For example, 99 yields the heading, a
    // blank line and "Unknown Error (99) occurred."
    const auto known = reasons.find(code);
    const QString reason = known != reasons.end()
                               ? QString::fromLatin1(known->second)
                               : QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    return QStringLiteral("Unable to open hyperlink:\n\n") + reason;
}

void CHyperLink::refresh() {
    if (url_.isEmpty()) {
        url_ = text();
        if (url_.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
            url_.prepend(QStringLiteral("http://"));
        }
    }
    if (text().isEmpty()) {
        setText(url_);
    }
    setToolTip(toolTipEnabled_ ? toolTipFor(url_) : QString());
    setSizePolicy(adjustToFit_ ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyLook();
}

void CHyperLink::applyLook() {
    QFont look = font();
    look.setUnderline(underline_ == Underline::always || (underline_ == Underline::hover && over_));
    setFont(look);
    // The label draws on its parent: the colours it must read against are the parent's.
    const QPalette around = parentWidget() != nullptr ? parentWidget()->palette() : palette();
    const QColor shown = readableOn(currentColour(), around.color(QPalette::Window),
                                    around.color(QPalette::WindowText));
    QPalette colours = palette();
    // Both groups are checked because setColor without a group writes every group. A stale
    // inactive colour would show once the window loses focus.
    if (colours.color(QPalette::Active, QPalette::WindowText) != shown ||
        colours.color(QPalette::Inactive, QPalette::WindowText) != shown) {
        // Setting the palette comes back as a palette change: only a new colour is set.
        colours.setColor(QPalette::WindowText, shown);
        setPalette(colours);
    }
    update();
}

void CHyperLink::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyLook();
    }
    QLabel::changeEvent(event);
}

void CHyperLink::showEvent(QShowEvent* event) {
    refresh();
    QLabel::showEvent(event);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    over_ = true;
    applyLook();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    over_ = false;
    applyLook();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // The link opens on release, and only when the release lands inside the label. Dragging off
    // the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::open() {
    // over_ is cleared before the opener runs, so both branches below redraw the label out of its
    // hover state.
    over_ = false;
    const std::optional<int> failure = opener_(QUrl(url_));
    if (!failure) {
        visited_ = true;
        applyLook();
        return;
    }
    // On failure the visited flag stays as it was. The beep and the notice come after the redraw,
    // and the notice belongs to the top-level window.
    applyLook();
    QApplication::beep();
    showNotice(window(), linkFailureText(*failure));
}

} // namespace orvane
