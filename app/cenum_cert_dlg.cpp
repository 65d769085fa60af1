#include "app/cenum_cert_dlg.h"

#include "app/qt_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orvane {

namespace {

// Each row keeps the certificate's listing place, so the selection can follow it through a sort.
constexpr int itemRole = Qt::UserRole;

Qt::Alignment columnAlignment(std::size_t column) {
    return pickerColumns[column].alignment == PickerColumn::Alignment::Left
               ? Qt::AlignLeft | Qt::AlignVCenter
               : Qt::AlignCenter;
}

// The view told once that every cell changed, after the cells were written with the model's
// signals blocked: one change for each cell costs more than writing the cell.
void announceAllCells(QAbstractItemModel* model) {
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (rows > 0 && columns > 0) {
        emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    }
}

} // namespace

CEnumCertDlg::CEnumCertDlg(CertificatePickerList& list, QWidget* parent)
    : QDialog(parent), list_(list) {
    setWindowTitle(toQt(std::string(pickerCaption)));
    prompt_ = new QLabel(toQt(std::string(pickerDefaultPrompt)), this);
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setTextFormat(Qt::PlainText);

    table_ = new QTableWidget(0, static_cast<int>(pickerColumnCount), this);
    table_->setObjectName(QStringLiteral("certificates"));
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setSortIndicatorShown(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    int width = 0;
    for (std::size_t i = 0; i < pickerColumnCount; ++i) {
        const PickerColumn& column = pickerColumns[i];
        auto* header = new QTableWidgetItem(toQt(std::string(column.header)));
        header->setTextAlignment(columnAlignment(i));
        table_->setHorizontalHeaderItem(static_cast<int>(i), header);
        table_->setColumnWidth(static_cast<int>(i), column.width);
        width += column.width;
    }
    table_->setMinimumSize(width + 4, 200);
    table_->viewport()->installEventFilter(this);
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CEnumCertDlg::onHeaderClicked);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> selected = table_->selectedItems();
        if (!selected.isEmpty()) {
            markedItem_ = selected.front()->data(itemRole).toULongLong();
        }
    });

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    view_ = new QPushButton(QStringLiteral("Просмотреть сертификат"), this);
    view_->setObjectName(QStringLiteral("view"));
    view_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CEnumCertDlg::onOk);
    connect(view_, &QPushButton::clicked, this, &CEnumCertDlg::onView);
    connect(cancel_, &QPushButton::clicked, this, &CEnumCertDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch();
    buttons->addWidget(view_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(prompt_);
    page->addWidget(table_, 1);
    page->addLayout(buttons);

    fillRows();
    fitColumns();
}

void CEnumCertDlg::fitColumns() {
    // Each column at least as wide as its longest text, so no validity period is cut.
    int width = 0;
    for (int c = 0; c < table_->columnCount(); ++c) {
        table_->resizeColumnToContents(c);
        const int needed =
            std::max(pickerColumns[static_cast<std::size_t>(c)].width, table_->columnWidth(c));
        table_->setColumnWidth(c, needed);
        width += needed;
    }
    table_->setMinimumWidth(width + 2 * table_->frameWidth() +
                            table_->verticalScrollBar()->sizeHint().width());
}

void CEnumCertDlg::setPrompt(const QString& prompt) {
    prompt_->setText(prompt);
}

void CEnumCertDlg::fillRows() {
    const std::size_t rows = list_.rowCount();
    texts_.assign(rows, {});
    table_->setRowCount(static_cast<int>(rows));
    QAbstractItemModel* model = table_->model();
    {
        const QSignalBlocker quiet(model);
        // Copies of a cell that has every role share its data until they differ, so each cell
        // costs one allocation for its roles, not one for each.
        std::array<QTableWidgetItem, pickerColumnCount> prototypes;
        for (std::size_t c = 0; c < pickerColumnCount; ++c) {
            prototypes[c].setText(QString());
            prototypes[c].setTextAlignment(columnAlignment(c));
            prototypes[c].setData(itemRole, qulonglong{0});
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const PickerRow& row = list_.row(r);
            std::array<QString, pickerColumnCount>& texts = texts_.at(row.item);
            const QVariant item = static_cast<qulonglong>(row.item);
            for (std::size_t c = 0; c < pickerColumnCount; ++c) {
                texts[c] = toQt(row.texts[c]);
                auto* cell = new QTableWidgetItem(prototypes[c]);
                cell->setText(texts[c]);
                cell->setData(itemRole, item);
                table_->setItem(static_cast<int>(r), static_cast<int>(c), cell);
            }
        }
    }
    announceAllCells(model);
}

void CEnumCertDlg::showRows() {
    // The selection stays on its certificate wherever the sort puts it.
    const std::optional<qulonglong> selectedItem = markedItem_;
    table_->clearSelection();
    const int rows = static_cast<int>(list_.rowCount());
    std::optional<int> selectedRow;
    QAbstractItemModel* model = table_->model();
    {
        const QSignalBlocker quiet(model);
        for (int r = 0; r < rows; ++r) {
            const PickerRow& row = list_.row(static_cast<std::size_t>(r));
            const std::array<QString, pickerColumnCount>& texts = texts_.at(row.item);
            const QVariant item = static_cast<qulonglong>(row.item);
            for (int c = 0; c < static_cast<int>(pickerColumnCount); ++c) {
                QTableWidgetItem* cell = table_->item(r, c);
                cell->setText(texts[static_cast<std::size_t>(c)]);
                cell->setData(itemRole, item);
            }
            if (selectedItem && *selectedItem == row.item) {
                selectedRow = r;
            }
        }
    }
    announceAllCells(model);
    if (selectedRow) {
        table_->selectRow(*selectedRow);
    }
}

std::optional<std::size_t> CEnumCertDlg::selectionMark() const {
    if (!markedItem_) {
        return std::nullopt;
    }
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->item(r, 0)->data(itemRole).toULongLong() == *markedItem_) {
            return static_cast<std::size_t>(r);
        }
    }
    return std::nullopt;
}

void CEnumCertDlg::onHeaderClicked(int column) {
    if (column < 0) {
        return;
    }
    const PickerSortState::Direction direction =
        list_.clickColumn(static_cast<std::size_t>(column));
    showRows();
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicatorShown(direction != PickerSortState::Direction::None);
    header->setSortIndicator(column, direction == PickerSortState::Direction::Descending
                                         ? Qt::DescendingOrder
                                         : Qt::AscendingOrder);
}

void CEnumCertDlg::onOk() {
    selectedKey_ = list_.chosenKey(selectionMark());
    accept();
}

void CEnumCertDlg::onView() {
    list_.view(selectionMark());
}

void CEnumCertDlg::reject() {
    selectedKey_.clear();
    QDialog::reject();
}

bool CEnumCertDlg::eventFilter(QObject* watched, QEvent* event) {
    // A double click anywhere in the list, rows or the space below them, is OK.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        onOk();
        return true;
    }
    // A press on the space below the rows would clear the highlight while the mark stays: it
    // is ignored, so what is highlighted is what OK takes.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress &&
        table_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
