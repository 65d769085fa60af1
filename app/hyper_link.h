#pragma once

#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvane {

// A text label that opens a web or mail address when clicked.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    enum class Underline { hover = -1, never = 0, always = 1 };
    // Opens the address; nothing on success, else the failure code that linkFailureText knows.
    using Opener = std::function<std::optional<int>(const QUrl&)>;

    explicit CHyperLink(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QString url() const { return url_; }
    // An invalid hover colour means the palette's highlight colour.
    void setColours(const QColor& link, const QColor& visited, const QColor& hover);
    void setVisited(bool visited);
    bool isVisited() const { return visited_; }
    void setUnderline(Underline mode);
    void setAdjustToFit(bool adjust);
    void setLinkCursor(const QCursor& cursor);
    void enableToolTip(bool enable);
    void setOpener(Opener opener);

    // The colour that the link's state calls for right now. The text is drawn in it, or, where it
    // would not read on the window, in the nearest colour that does.
    QColor currentColour() const;

    // The message shown when the address cannot be opened, for a failure code.
    static QString linkFailureText(int code);
    // "Go to " for http addresses, "E-mail " for mail addresses, else the address itself.
    static QString toolTipFor(const QString& url);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void applyLook();
    void open();

    QString url_;
    QColor linkColour_{0, 0, 238};
    QColor visitedColour_{85, 26, 139};
    QColor hoverColour_{255, 0, 0};
    bool over_ = false;
    bool visited_ = false;
    Underline underline_ = Underline::hover;
    bool adjustToFit_ = true;
    bool toolTipEnabled_ = true;
    Opener opener_;
};

} // namespace orvane
