// desktop-start: start to the first frame, of the program's main form ("orvane"), of a bare
// dialog with the same widgets ("bare") or of the printout window of a certificate file
// ("printout FILE", as `orvane FILE` opens it); the process ends at its first paint. "census"
// prints the main form's widgets by class, which the bare dialog copies.
//
// "picker FOLDER" opens the certificate picker on a store folder as the desktop does and prints
// the milliseconds from reading the store to its first whole frame; "picker-bare FOLDER" does
// the same with the same table filled by plain OpenSSL and Qt. "picker-sort FOLDER" and
// "picker-sort-bare FOLDER" print the milliseconds of each of a few column sorts and the
// repaint after it, by a header click against QTableWidget::sortItems.
#include "app/cenum_cert_dlg.h"
#include "app/orvane_app.h"
#include "app/orvane_dlg.h"
#include "bench/floor_row.h"
#include "certservices/cert_store.h"
#include "core/openssl_owners.h"
#include "renewal/picker_list.h"
#include "roads/fill_roads.h"
#include "roads/token_library.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends the process at the first paint of the watched window. With a follow-up, that paint goes
// on and the follow-up runs once the whole frame is drawn.
class FirstFrame : public QObject {
public:
    FirstFrame() = default;
    explicit FirstFrame(std::function<void()> framed) : framed_(std::move(framed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (!framed_) {
                std::fflush(stdout);
                std::_Exit(0);
            }
            if (!seen_) {
                seen_ = true;
                // Queued, so the window's children are painted and the frame flushed first.
                QMetaObject::invokeMethod(this, framed_, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> framed_;
    bool seen_ = false;
};

[[noreturn]] void endWith(double milliseconds) {
    std::printf("%.3f\n", milliseconds);
    std::fflush(stdout);
    std::_Exit(0);
}

// Each sort and the repaint it needs, timed one by one; columns change, so every sort is
// ascending. Deferred work is let run between them, untimed.
[[noreturn]] void timeSorts(QTableWidget* table, const std::function<void(int)>& sort) {
    for (const int column : {0, 1, 2, 0, 1, 2}) {
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        sort(column);
        table->viewport()->repaint();
        std::printf("%.3f\n", millisecondsSince(start));
    }
    std::fflush(stdout);
    std::_Exit(0);
}

// The picker as the desktop opens it on a store.
int picker(QApplication& app, const char* folder, bool sorts) {
    orvane::setUpApplication(app);
    const auto start = Clock::now();
    std::vector<orvane::PickerCertificate> listed;
    const auto store = orvane::visitCertificateStore(folder, [&](const orvane::Certificate& read) {
        listed.push_back(orvane::pickerCertificateOf(read));
        return true;
    });
    if (!store) {
        std::fprintf(stderr, "desktop-start: %s\n", store.error().reason.c_str());
        return 1;
    }
    orvane::PickerSortState sortState;
    orvane::PickerList list(listed, sortState, nullptr);
    orvane::CEnumCertDlg dialog(list);
    dialog.setPrompt(QString::fromUtf8(orvane::storePickerPrompt.data(),
                                       static_cast<qsizetype>(orvane::storePickerPrompt.size())));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("certificates"));
    FirstFrame frame([&] {
        if (!sorts) {
            endWith(millisecondsSince(start));
        }
        timeSorts(table,
                  [&](int column) { emit table->horizontalHeader()->sectionClicked(column); });
    });
    dialog.installEventFilter(&frame);
    dialog.show();
    return app.exec();
}

// The floor: the same table of the same texts, filled plainly.
int pickerBare(QApplication& app, const char* folder, bool sorts) {
    const auto start = Clock::now();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::array<std::string, 4>> rows;
    rows.reserve(files.size());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> der(std::istreambuf_iterator<char>(in), {});
        const unsigned char* at = der.data();
        const orvane::X509Owner certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
        if (certificate == nullptr) {
            continue;
        }
        rows.push_back(floor_row::columns(certificate.get()));
    }

    QDialog dialog;
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 4, &dialog);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter,
                                        Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter,
                                        Qt::AlignCenter};
    table->setHorizontalHeaderLabels({QStringLiteral("Владелец"), QStringLiteral("ФИО"),
                                      QStringLiteral("Срок действия"),
                                      QStringLiteral("Серийный номер")});
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
            item->setTextAlignment(alignments[c]);
            item->setData(Qt::UserRole, static_cast<qulonglong>(r));
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
    // The picker's narrowest widths.
    const int widths[] = {155, 155, 250, 152};
    for (int c = 0; c < 4; ++c) {
        table->setColumnWidth(c, std::max(widths[c], table->columnWidth(c)));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Просмотреть сертификат"), &dialog));
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel"), &dialog));
    auto* page = new QVBoxLayout(&dialog);
    page->addWidget(new QLabel(QStringLiteral("Выберите сертификат и нажмите кнопку OK"), &dialog));
    page->addWidget(table, 1);
    page->addLayout(buttons);
    dialog.setWindowTitle(QStringLiteral("picker-bare"));

    FirstFrame frame([&] {
        if (!sorts) {
            endWith(millisecondsSince(start));
        }
        timeSorts(table, [&](int column) { table->sortItems(column); });
    });
    dialog.installEventFilter(&frame);
    dialog.show();
    return app.exec();
}

QWidget* makeWidget(const QString& kind, int index, QWidget* parent) {
    const QString text = QStringLiteral("Поле %1").arg(index);
    if (kind == QLatin1String("QLineEdit")) {
        return new QLineEdit(text, parent);
    }
    if (kind == QLatin1String("QComboBox")) {
        auto* combo = new QComboBox(parent);
        combo->addItems({text, text + QStringLiteral(" ещё")});
        return combo;
    }
    if (kind == QLatin1String("QPushButton")) {
        return new QPushButton(text, parent);
    }
    if (kind == QLatin1String("QCheckBox")) {
        return new QCheckBox(text, parent);
    }
    if (kind == QLatin1String("QRadioButton")) {
        return new QRadioButton(text, parent);
    }
    if (kind == QLatin1String("QGroupBox")) {
        return new QGroupBox(text, parent);
    }
    if (kind == QLatin1String("QTextEdit")) {
        return new QTextEdit(text, parent);
    }
    return new QLabel(text, parent);
}

// The main form's visible widgets by class, as "census" printed them.
const struct {
    const char* kind;
    int count;
} mainFormWidgets[] = {
#include "bench/desktop_widgets.inc"
};

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc >= 2 ? argv[1] : "";
    const auto is = [&](const char* name) { return std::strcmp(mode, name) == 0; };
    const bool withFile = argc == 3 && (is("printout") || is("picker") || is("picker-bare") ||
                                        is("picker-sort") || is("picker-sort-bare"));
    const bool printout = withFile && is("printout");
    if (!withFile && (argc != 2 || (!is("orvane") && !is("bare") && !is("census")))) {
        std::fprintf(stderr, "usage: desktop-start orvane | bare | census | printout FILE"
                             " | picker FOLDER | picker-bare FOLDER | picker-sort FOLDER"
                             " | picker-sort-bare FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    if (is("picker") || is("picker-sort")) {
        return picker(app, argv[2], is("picker-sort"));
    }
    if (is("picker-bare") || is("picker-sort-bare")) {
        return pickerBare(app, argv[2], is("picker-sort-bare"));
    }
    FirstFrame firstFrame;
    if (printout) {
        orvane::setUpApplication(app);
        // The window is the only one: its first paint ends the process.
        app.installEventFilter(&firstFrame);
        return orvane::showCertificateFile(argv[2]);
    }
    if (std::strcmp(mode, "bare") == 0) {
        QDialog dialog;
        auto* layout = new QGridLayout(&dialog);
        int index = 0;
        for (const auto& entry : mainFormWidgets) {
            for (int i = 0; i < entry.count; ++i, ++index) {
                layout->addWidget(makeWidget(QString::fromLatin1(entry.kind), index, &dialog),
                                  index % 20, index / 20);
            }
        }
        dialog.setWindowTitle(QStringLiteral("bare"));
        dialog.installEventFilter(&firstFrame);
        dialog.show();
        return app.exec();
    }
    orvane::setUpApplication(app);
    orvane::COrvaneDlg form(orvane::candidateLibraries(std::nullopt));
    if (std::strcmp(mode, "census") == 0) {
        QMap<QString, int> counts;
        for (QWidget* widget : form.findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&form)) {
                ++counts[QString::fromLatin1(widget->metaObject()->className())];
            }
        }
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            std::printf("    {\"%s\", %d},\n", it.key().toLatin1().constData(), it.value());
        }
        return 0;
    }
    form.installEventFilter(&firstFrame);
    form.show();
    return app.exec();
}
