#include "ui/InterfacesPage.h"

#include "ui_InterfacesPage.h"

#include "traffic/TrafficRecords.h"
#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"
#include "ui/InterfacesModel.h"
#include "ui/Look.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TInterfacesPage::TInterfacesPage(QWidget* parent) : QWidget(parent) {}

TInterfacesPage::~TInterfacesPage() = default;

void TInterfacesPage::SetRecords(const TTrafficRecords& records)
{
    m_records = &records;
}

void TInterfacesPage::Build()
{
    if (m_ui || !m_records)
        return;
    m_ui = look::MadeForm<Ui::InterfacesPage>(this);
    connect(m_ui->tvInterfaces, &QTableView::activated, this, Guarded(this, &TInterfacesPage::tvInterfacesActivated));
    m_ui->tvInterfaces->installEventFilter(this);
    connect(m_ui->btnRemoveDisconnected, &QPushButton::clicked, this, &TInterfacesPage::RemoveDisconnected);

    m_interfaces = new TInterfacesModel(*m_records, this);
    m_interfacesSort = new TInterfacesSort(this);
    m_interfacesSort->setSourceModel(m_interfaces);
    m_interfacesSort->setSortRole(TInterfacesModel::SortRole);
    m_ui->tvInterfaces->setModel(m_interfacesSort);
    // In tab order until the user sorts by a column.
    m_ui->tvInterfaces->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_interfacesSort->sort(-1);
    ApplyLook();
    look::ShowBuiltChildren(this);
}

void TInterfacesPage::ApplyLook()
{
    m_ui->btnRemoveDisconnected->setMinimumWidth(m_ui->btnRemoveDisconnected->sizeHint().width());

    // Each column as wide as its widest text can be, set once: measuring thousands of rows
    // every poll would cost more than the poll.
    QTableView& table = *m_ui->tvInterfaces;
    table.setAccessibleName(QStringLiteral("Interfaces"));
    // Figures in the value fields' narrow face, captions in the window's; a desktop theme
    // may give item views and headers fonts of their own.
    table.setFont(look::ValueFont());
    table.horizontalHeader()->setFont(look::PinnedWindowFont());
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(QFontMetrics(table.font()).height() + 6);
    QHeaderView& header = *table.horizontalHeader();
    header.setHighlightSections(false);
    QStyle& style = *table.style();
    // A caption shares its section with the sort arrow, which the style takes from its width.
    const auto caption = [&](int column) {
        QStyleOptionHeader option;
        option.initFrom(&header);
        option.orientation = Qt::Horizontal;
        option.text = m_interfaces->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int margin = style.pixelMetric(QStyle::PM_HeaderMargin, &option, &header);
        return style.sizeFromContents(QStyle::CT_HeaderSection, &option, {}, &header).width() +
               header.sizeHint().height() / 2 + 2 * margin;
    };
    const auto fit = [&](int column, const QStringList& texts) {
        header.resizeSection(column, std::max(TInterfacesModel::ColumnWidthFor(table, texts), caption(column)));
    };
    fit(TInterfacesModel::Caption, {QStringLiteral("255.255.255.255"), tr("All connected")});
    QStringList amounts; // the widest amount of each unit
    for (std::uint64_t unit = 1; unit <= (std::uint64_t{1} << 40); unit <<= 10)
        amounts << Text(BytesToStr(unit * 1023 + unit * 99 / 100));
    for (int column = TInterfacesModel::InPerSec; column <= TInterfacesModel::TotalOut; ++column)
        fit(column, amounts);
    fit(TInterfacesModel::State,
        {Text(TTraffic::ShortStatusText(false, false)), Text(TTraffic::ShortStatusText(true, false))});
    m_stateWidth = header.sectionSize(TInterfacesModel::State);
    header.resizeSection(TInterfacesModel::Description, 160);
}

// The view and the sorting hear of the rows that changed only: an idle second repaints
// nothing and sorts nothing.
void TInterfacesPage::Show()
{
    Build();
    if (!m_interfaces)
        return;
    if (!m_interfaces->Refresh())
        m_interfaces->ValuesChanged();
}

void TInterfacesPage::CaptionsChanged()
{
    if (m_interfaces)
        m_interfaces->CaptionsChanged();
}

void TInterfacesPage::tvInterfacesActivated(const QModelIndex& index)
{
    if (!m_interfaces)
        return;
    if (const TTraffic* record = m_interfaces->RecordAt(m_interfacesSort->mapToSource(index).row()))
        Q_EMIT RecordActivated(record);
}

// The state takes what the caption and figures leave of the view with its scroll bar, so
// that they stand in view together and the description, last, is all that scrolls.
void TInterfacesPage::FillStateColumn()
{
    QTableView& table = *m_ui->tvInterfaces;
    QHeaderView& header = *table.horizontalHeader();
    const int room = table.width() - 2 * table.frameWidth() -
                     table.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &table);
    int others = 0;
    for (int column = 0; column < TInterfacesModel::Description; ++column)
        if (column != TInterfacesModel::State)
            others += header.sectionSize(column);
    header.resizeSection(TInterfacesModel::State, std::max(m_stateWidth, room - others));
}

// Enter on the table opens the current row and ends there: the view would pass it on to
// the window, whose default button is Exit.
bool TInterfacesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_ui)
        return QWidget::eventFilter(watched, event);
    if (watched == m_ui->tvInterfaces && event->type() == QEvent::Resize)
        FillStateColumn();
    if (watched != m_ui->tvInterfaces || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    if (const QModelIndex current = m_ui->tvInterfaces->currentIndex(); current.isValid())
        Guarded(this, &TInterfacesPage::tvInterfacesActivated)(current);
    return true;
}
