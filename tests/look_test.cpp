// Both windows as a person sees them: every text fits its place with its widest values,
// every text stands out from its background under a light and a dark desktop palette,
// and the main window keeps the form's geometry.

#include "ifstats/IPHelper.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/FakeUsageClock.h"
#include "support/Widgets.h"
#include "traffic/TrafficUnit.h"
#include "ui/InterfacesModel.h"
#include "ui/LabeledEdit.h"
#include "ui/LimitDialog.h"
#include "ui/LocaleTexts.h"
#include "ui/Look.h"
#include "ui/MainFormUnit.h"
#include "ui/PathText.h"
#include "ui/TabSet.h"
#include "ui/UsageChart.h"
#include "ui/unit_screen.h"
#include "usage/UsageKeeper.h"
#include "usage/UsageStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using fakerows::Addr;
using fakerows::Row;
using widgets::Find;

// The desktop theme this run was started under ("gtk3-dark", "qt6ct-dark"), or empty.
QString Theme;

using Clock = std::chrono::system_clock;

const std::vector<QLocale> Locales{QLocale(QLocale::English, QLocale::UnitedStates),
                                   QLocale(QLocale::German, QLocale::Germany),
                                   QLocale(QLocale::Russian, QLocale::Russia)};

// The widest text of each kind the fields show in use, in every locale above.
QStringList ByteTexts()
{
    QStringList texts;
    for (const QLocale& locale : Locales) {
        const TFormatSettings settings = FormatSettingsFrom(locale);
        for (std::uint64_t unit = 1; unit <= (std::uint64_t{1} << 40); unit <<= 10)
            texts << QString::fromStdString(BytesToStr(unit * 1023 + unit * 99 / 100, settings));
    }
    return texts;
}

QStringList RateTexts()
{
    QStringList texts;
    for (const QLocale& locale : Locales)
        for (std::uint64_t value : {999ull, 999'999ull, 100'000'000ull, 999'999'999ull, 999'999'999'999ull})
            texts << QString::fromStdString(BitsPerSecToStr(value, FormatSettingsFrom(locale)));
    return texts;
}

QStringList MacTexts()
{
    QStringList texts;
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        texts << QString::fromStdString(MacAddrToStr({b, b, b, b, b, b}, 6));
    }
    return texts;
}

QStringList DateTexts()
{
    QStringList texts;
    for (const QLocale& locale : Locales)
        for (const char* when : {"2026-12-31T23:58:58", "2026-10-28T10:58:58", "2026-05-08T08:08:08"})
            texts << DateTimeText(
                Clock::from_time_t(QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate).toSecsSinceEpoch()),
                locale);
    return texts;
}

QStringList StatusTexts()
{
    QStringList texts{QStringLiteral("Connected, Running"), QStringLiteral("Not connected, Not running"),
                      QStringLiteral("Connected, Not running")};
    for (std::uint32_t error : {ERROR_INVALID_DATA, ERROR_INSUFFICIENT_BUFFER, ERROR_GEN_FAILURE, 4'000'000'000u})
        texts << QStringLiteral("Interface table unavailable: ") + QString::fromStdString(TableErrorText(error));
    return texts;
}

// Room for text inside a field: its contents less its text margins and QLineEdit's own
// two pixels a side.
int TextRoom(const QLineEdit* field)
{
    const QMargins margins = field->textMargins();
    return field->contentsRect().width() - margins.left() - margins.right() - 4;
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& colour)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In a rendered area that holds one text: the background is its commonest colour, the
// text's own colour the one that stands out from it most.
double TextContrast(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    if (counts.empty())
        return 0;
    const QColor background = QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    double best = 1;
    for (const auto& [pixel, count] : counts)
        best = std::max(best, Contrast(background, QColor::fromRgb(pixel)));
    return best;
}

QPalette DarkPalette()
{
    QPalette dark;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(53, 53, 53));
        dark.setColor(group, QPalette::WindowText, QColor(238, 238, 238));
        dark.setColor(group, QPalette::Base, QColor(35, 35, 35));
        dark.setColor(group, QPalette::AlternateBase, QColor(53, 53, 53));
        dark.setColor(group, QPalette::Text, QColor(238, 238, 238));
        dark.setColor(group, QPalette::Button, QColor(53, 53, 53));
        dark.setColor(group, QPalette::ButtonText, QColor(238, 238, 238));
        dark.setColor(group, QPalette::Light, QColor(80, 80, 80));
        dark.setColor(group, QPalette::Midlight, QColor(70, 70, 70));
        dark.setColor(group, QPalette::Mid, QColor(40, 40, 40));
        dark.setColor(group, QPalette::Dark, QColor(20, 20, 20));
        dark.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return dark;
}

// A paint device that keeps every text drawn on it as drawn: what a view really shows, with
// whatever its delegate and style cut from it.
class TTextRecorder : public QPaintDevice {
public:
    explicit TTextRecorder(QSize size) : m_size(size), m_engine(this) {}
    ~TTextRecorder() override = default;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TTextRecorder* owner) : m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { m_owner->texts << item.text(); }
        Type type() const override { return User; }

    private:
        TTextRecorder* m_owner;
    };

    QSize m_size;
    mutable Engine m_engine;
};

} // namespace

class LookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowsDrawInTheCarriedFaces();
    void listsKeepTheirFormsFontOverTheThemes();
    void everyTextFits();
    void interfacesCellsShowWhole_data();
    void interfacesCellsShowWhole();
    void textsStandOut_data();
    void textsStandOut();
    void formGeometry();
    void usagePageTextsWhole_data();
    void usagePageTextsWhole();
    void programStyleDrawsAsFusion_data();
    void programStyleDrawsAsFusion();
    void pageControlFrameDrawsAsFusion();

private:
    void MakeWindows();

    std::unique_ptr<TMainForm> main;
    std::unique_ptr<Tform_monitoring> compact;
    QPalette saved;
};

void LookTest::init()
{
    saved = QApplication::palette();
    FormatSettings = TFormatSettings{};
}

void LookTest::cleanup()
{
    compact.reset();
    form_monitoring = nullptr;
    main.reset();
    MainForm = nullptr;
    QApplication::setPalette(saved);
}

void LookTest::MakeWindows()
{
    main = std::make_unique<TMainForm>();
    MainForm = main.get();
    Find<QTimer>(main.get(), "Timer")->stop();
    compact = std::make_unique<Tform_monitoring>();
    form_monitoring = compact.get();
    Find<QTimer>(compact.get(), "Timer1")->stop();
    main->show();
    compact->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QVERIFY(QTest::qWaitForWindowExposed(compact.get()));
    // A page makes its widgets when first opened: each is opened once, ending on Monitor.
    auto* pages = Find<QTabWidget>(main.get(), "pc");
    for (int page = pages->count() - 1; page >= 0; --page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents(); // laid out, as it is before it is drawn
    }
}

void LookTest::windowsDrawInTheCarriedFaces()
{
    MakeWindows();
    // Every text of both windows, whatever the machine has installed.
    for (QWidget* window : {static_cast<QWidget*>(main.get()), static_cast<QWidget*>(compact.get())})
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            const QFontInfo face(widget->font());
            QVERIFY2(face.family() == QLatin1String("Liberation Sans"),
                     qPrintable(widget->objectName() + QLatin1String(": ") + face.family()));
        }
    QFont bold = look::ValueFont();
    bold.setBold(true);
    QVERIFY(QFontInfo(bold).bold());

    // The narrow face keeps Liberation Sans Narrow's advances, which the fields are sized for.
    const QString widest = QStringLiteral("1,023.99 TB");
    const qreal narrow = QFontMetricsF(look::ValueFont()).horizontalAdvance(widest);
    const qreal regular = QFontMetricsF(look::SansFont(12)).horizontalAdvance(widest);
    QVERIFY2(narrow > 0.80 * regular && narrow < 0.84 * regular,
             qPrintable(QStringLiteral("%1 / %2").arg(narrow).arg(regular)));
}

// A desktop theme that gives item views a font of their own, as Windows' gives its icon
// title face (which Wine may lack, drawing a serif face of the host's instead): the tables'
// headers and the drop-down lists, which open in windows of their own, keep their forms' face.
void LookTest::listsKeepTheirFormsFontOverTheThemes()
{
    const QFont themes = QApplication::font("QAbstractItemView");
    const auto restore = qScopeGuard([&] { QApplication::setFont(themes, "QAbstractItemView"); });
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPixelSize(15);
    QApplication::setFont(serif, "QAbstractItemView");

    // A store kept, so that the scope list has its items.
    QTemporaryDir folder;
    const TSystemUsageClock clock;
    TUsageKeeper keeper(std::filesystem::path(folder.path().toStdString()) / "usage.sqlite", std::chrono::minutes{1},
                        clock);
    QVERIFY(keeper.SetKeeping(true));
    // The faces asked for: a machine may have no other face to show the difference.
    MakeWindows();
    main->SetUsageKeeper(&keeper, nullptr);
    const auto forget = qScopeGuard([&] { main->SetUsageKeeper(nullptr, nullptr); });
    Find<QTabWidget>(main.get(), "pc")->setCurrentWidget(Find<QWidget>(main.get(), "tsUsage"));
    main->TimerTimer();
    for (const char* name : {"tvInterfaces", "twMonths"}) {
        const QHeaderView& header = *Find<QTableView>(main.get(), name)->horizontalHeader();
        QCOMPARE(header.font().family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(header.viewport()->font().family(), QStringLiteral("Liberation Sans"));
    }
    auto* scope = Find<QComboBox>(main.get(), "cbUsageScope");
    scope->showPopup();
    QTRY_VERIFY(scope->view()->isVisible());
    // The list's rows are drawn on its viewport, in the viewport's face.
    QCOMPARE(scope->view()->viewport()->font().family(), QStringLiteral("Liberation Sans"));
    scope->hidePopup();

    // A dialog keeps the desktop's font, and its list opens in the same.
    TLimitDialog dialog(std::nullopt, {});
    auto* unit = Find<QComboBox>(&dialog, "cbLimitUnit");
    QCOMPARE(unit->view()->viewport()->font().family(), unit->font().family());
    QVERIFY(unit->font().family() != serif.family());
}

void LookTest::everyTextFits()
{
    MakeWindows();
    QStringList misfits;
    const auto check = [&misfits](const QWidget* widget, const QString& text, int need, int room) {
        if (need > room)
            misfits << QStringLiteral("%1 \"%2\": %3 px in %4").arg(widget->objectName(), text).arg(need).arg(room);
    };

    // Each field with the widest texts it shows.
    const QStringList bytes = ByteTexts();
    std::map<QString, QStringList> values = {{QStringLiteral("ledMACAddress"), MacTexts()},
                                             {QStringLiteral("ledSpeed"), RateTexts()},
                                             {QStringLiteral("ledStartedAt"), DateTexts()},
                                             {QStringLiteral("ledActiveFor"), {QStringLiteral("1193046:28:15")}},
                                             {QStringLiteral("ledOctInSec"), bytes},
                                             {QStringLiteral("ledPeakINSec"), bytes},
                                             {QStringLiteral("ledAvgINSec"), bytes},
                                             {QStringLiteral("ledTotalIN"), bytes},
                                             {QStringLiteral("ledOctOUTSec"), bytes},
                                             {QStringLiteral("ledPeakOUTSec"), bytes},
                                             {QStringLiteral("ledAvgOUTSec"), bytes},
                                             {QStringLiteral("ledTotalOUT"), bytes}};
    // The Usage page's periods, each IN, OUT and both.
    for (const char* period : {"Today", "Yesterday", "ThisMonth", "LastMonth"})
        for (const char* column : {"IN", "OUT", "Both"})
            values[QStringLiteral("led%1%2").arg(QLatin1String(period), QLatin1String(column))] = bytes;
    int fields = 0;
    for (QWidget* window : {static_cast<QWidget*>(main.get()), static_cast<QWidget*>(compact.get())})
        for (const TLabeledEdit* field : window->findChildren<TLabeledEdit*>()) {
            if (field->objectName() == QLatin1String("ledAdapterDescription"))
                continue; // a long description is cut on purpose, and shown whole in its hint
            const auto texts = values.find(field->objectName());
            QVERIFY2(texts != values.end(), qPrintable(field->objectName()));
            ++fields;
            const QFontMetrics metrics(field->font());
            for (const QString& text : texts->second)
                check(field, text, metrics.horizontalAdvance(text), TextRoom(field));
            // A field's label ends at least 4 px before the next label in its row begins.
            const QLabel* label = field->EditLabel();
            for (const TLabeledEdit* other :
                 field->parentWidget()->findChildren<TLabeledEdit*>(QString(), Qt::FindDirectChildrenOnly))
                if (other->y() == field->y() && other->x() > field->x())
                    check(label, label->text(), label->geometry().right() + 1 + 4, other->x());
        }
    QCOMPARE(fields, 26);

    // The status line with its longest texts.
    const auto* status = Find<QLabel>(main.get(), "StatusText");
    for (const QString& text : StatusTexts())
        check(status, text, QFontMetrics(status->font()).horizontalAdvance(text), status->contentsRect().width());

    // Every other label, button and caption as the form gives it.
    for (QWidget* window : {static_cast<QWidget*>(main.get()), static_cast<QWidget*>(compact.get())}) {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label == status || label->text().isEmpty())
                continue;
            const QFontMetrics metrics(label->font());
            if (label->wordWrap())
                check(label, label->text(),
                      metrics.boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text()).height(),
                      label->contentsRect().height());
            else
                check(label, label->text(), metrics.horizontalAdvance(label->text()), label->contentsRect().width());
            check(label, label->text(), metrics.height(), label->contentsRect().height() + 1);
        }
        for (const QPushButton* button : window->findChildren<QPushButton*>()) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            check(button, button->text(), QFontMetrics(button->font()).horizontalAdvance(button->text()) + margin,
                  button->width());
        }
        for (const QGroupBox* group : window->findChildren<QGroupBox*>()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect caption =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            check(group, group->title(), caption.right() + 1, group->width());
        }
    }

    // The Interfaces page: every caption beside its sort arrow, and the caption, state and
    // four figures in view beside a scroll bar.
    fake::Platform platform;
    for (std::uint32_t index = 1; index <= 40; ++index) {
        platform.links.rows.push_back(Row(index));
        platform.addresses.rows.push_back(Addr(index, 255, 255, 255, 255));
    }
    main->TimerTimer();
    auto* pages = Find<QTabWidget>(main.get(), "pc");
    pages->setCurrentWidget(Find<QWidget>(main.get(), "tsInterfaces"));
    auto* table = Find<QTableView>(main.get(), "tvInterfaces");
    QTRY_VERIFY(table->verticalScrollBar()->isVisible());
    QHeaderView& header = *table->horizontalHeader();
    table->sortByColumn(TInterfacesModel::Caption, Qt::AscendingOrder);
    for (int section = 0; section < header.count(); ++section) {
        QStyleOptionHeader option;
        option.initFrom(&header);
        option.rect = QRect(0, 0, header.sectionSize(section), header.height());
        option.sortIndicator = QStyleOptionHeader::SortUp;
        option.orientation = Qt::Horizontal;
        const int room = header.style()->subElementRect(QStyle::SE_HeaderLabel, &option, &header).width();
        const QString caption = header.model()->headerData(section, Qt::Horizontal).toString();
        for (const QString& line : caption.split(QLatin1Char('\n')))
            check(&header, line, QFontMetrics(header.font()).horizontalAdvance(line), room);
    }
    // Its cells as the view draws them: interfacesCellsShowWhole.
    check(table, QStringLiteral("OUT TOTAL column"),
          header.sectionViewportPosition(TInterfacesModel::TotalOut) + header.sectionSize(TInterfacesModel::TotalOut),
          table->viewport()->width());

    // The check box's caption, and "mini" above it without covering it.
    const auto* onTop = Find<QCheckBox>(main.get(), "cbOnTop");
    QStyleOptionButton option;
    option.initFrom(onTop);
    option.text = onTop->text();
    const QRect caption = onTop->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, onTop);
    const QFontMetrics metrics(onTop->font());
    check(onTop, onTop->text(), caption.left() + metrics.horizontalAdvance(onTop->text()), onTop->width());
    const int captionTop = onTop->y() + (onTop->height() - metrics.height()) / 2;
    const auto* mini = Find<QPushButton>(main.get(), "b_mon");
    check(mini, mini->text(), mini->geometry().bottom() + 1, captionTop);

    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

void LookTest::interfacesCellsShowWhole_data()
{
    QTest::addColumn<QLocale>("locale");
    for (const QLocale& locale : Locales)
        QTest::newRow(qPrintable(locale.name())) << locale;
}

// Every cell of the Interfaces table as the view draws it at the page's own column widths,
// the bold sum row included, with each unit's widest amounts in the locale's separators
// (ru_RU groups with a no-break space, de_DE with "." before a decimal ","): no text cut.
void LookTest::interfacesCellsShowWhole()
{
    QFETCH(QLocale, locale);
    FormatSettings = FormatSettingsFrom(locale);
    // Counting, frozen without an address, and gone: every caption and state there is.
    fake::Platform platform;
    platform.addresses.rows = {Addr(1, 255, 255, 255, 255)};
    platform.links.rows = {Row(1), Row(2), Row(3)};
    MakeWindows();
    main->TimerTimer();
    auto* tabs = Find<TTabSet>(main.get(), "TrafficTabs");
    tabs->Object<TTraffic>(1)->Freeze();
    Find<QTabWidget>(main.get(), "pc")->setCurrentWidget(Find<QWidget>(main.get(), "tsInterfaces"));
    auto* table = Find<QTableView>(main.get(), "tvInterfaces");
    const QAbstractItemModel& rows = *table->model();

    std::uint64_t counter = 0;
    QStringList cut, missing;
    int drawn = 0;
    for (std::uint64_t unit = 1; unit <= (std::uint64_t{1} << 40); unit <<= 10)
        for (const std::uint64_t amount :
             {unit * 1'000, unit * 1'009 + unit * 9 / 100, unit * 1'023 + unit * 99 / 100}) {
            // The amount a second and in total, in the row and in the sum.
            tabs->Object<TTraffic>(0)->ClearCounters();
            counter += amount;
            platform.links.rows = {Row(1, counter, counter), Row(2)};
            main->TimerTimer();
            QCOMPARE(rows.index(0, TInterfacesModel::TotalOut).data().toString(),
                     QString::fromStdString(BytesToStr(amount)));
            QCOMPARE(rows.index(3, TInterfacesModel::InPerSec).data().toString(),
                     QString::fromStdString(BytesToStr(amount)));
            QApplication::processEvents();

            TTextRecorder device(table->viewport()->size());
            table->viewport()->render(&device);
            for (const QString& text : device.texts)
                if (text.contains(QChar(0x2026)))
                    cut << text;
            for (int row = 0; row < rows.rowCount(); ++row)
                for (int column = 0; column < TInterfacesModel::Description; ++column) {
                    const QString text = rows.index(row, column).data().toString();
                    if (text.isEmpty())
                        continue;
                    ++drawn;
                    if (!device.texts.contains(text))
                        missing << text;
                }
        }
    // Each caption beside the sort arrow.
    QHeaderView& header = *table->horizontalHeader();
    for (int column = 0; column < TInterfacesModel::Columns; ++column) {
        table->sortByColumn(column, Qt::DescendingOrder);
        TTextRecorder device(header.size());
        header.render(&device);
        for (const QString& text : device.texts)
            if (text.contains(QChar(0x2026)))
                cut << text;
        QVERIFY(device.texts.join(QString()).contains(QStringLiteral("TOTAL")));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut: ") + cut.join(QStringLiteral(" | "))));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not drawn: ") + missing.join(QStringLiteral(" | "))));
    QVERIFY(drawn > 15 * 4 * 3);
}

void LookTest::usagePageTextsWhole_data()
{
    QTest::addColumn<QLocale>("locale");
    for (const QLocale& locale : Locales)
        QTest::newRow(qPrintable(locale.name())) << locale;
}

// The Usage page with its widest figures in each locale: every text the page writes is drawn
// whole (a month's dates with their year, the limit's line on one line, the forecast, the
// charts' labels and scale, the views' tabs); where a text must be cut (a long interface name
// or path), it is cut in the middle and whole in the tool tip; and every frame lies whole
// inside the page.
void LookTest::usagePageTextsWhole()
{
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    FormatSettings = FormatSettingsFrom(locale);
    QTemporaryDir folder;
    const std::filesystem::path file = PathOf(folder.filePath(QStringLiteral("usage.sqlite")));
    const std::string longName = "Intel(R) Ethernet Connection (17) I219-LM with a description longer than any field";
    {
        // A year and more of the widest amounts a field shows, in billing months from the 15th.
        TUsageStore store(file, TUsageStore::TOpen::Create);
        QVERIFY(store.IsWritable());
        QVERIFY(store.SetMonthStartDay(15));
        QVERIFY(store.SetMonthlyLimit(std::uint64_t{999'999} * 1'000'000'000'000));
        TFakeUsageClock clock;
        clock.UseLocalTime = true;
        clock.Time = std::chrono::system_clock::now() - std::chrono::days{400};
        TUsageMeter meter(clock);
        std::vector<TUsageRow> rows{{"enp3s0/00-1A-2B-3C-4D-5E", longName, 1, 0, 0, 64, true, 0},
                                    {"wlp2s0/00-1A-2B-3C-4D-5F", "Wi-Fi", 2, 0, 0, 64, true, 0}};
        meter.Poll(rows, true);
        meter.Reconcile(std::nullopt);
        for (int day = 0; day < 400; ++day) {
            clock.Time += std::chrono::days{1};
            for (TUsageRow& row : rows) {
                row.InOctets += 36'000'000'000'000;
                row.OutOctets += 35'000'000'000'000;
            }
            meter.Poll(rows, true);
            QVERIFY(store.Flush(meter));
        }
    }
    const TSystemUsageClock clock;
    TUsageKeeper keeper(file, std::chrono::minutes{1}, clock);
    MakeWindows();
    main->SetUsageKeeper(&keeper, nullptr);
    auto* pages = Find<QTabWidget>(main.get(), "pc");
    pages->setCurrentWidget(Find<QWidget>(main.get(), "tsUsage"));
    QWidget* page = Find<QWidget>(main.get(), "usagePage");
    main->TimerTimer();
    QCoreApplication::processEvents();

    QStringList misfits;
    const auto fits = [&](const QWidget* widget, const QString& text, int need, int room) {
        if (need > room)
            misfits << QStringLiteral("%1 \"%2\": %3 px in %4").arg(widget->objectName(), text).arg(need).arg(room);
    };
    // The one-line texts the page writes.
    for (const char* name : {"lblLimit"}) {
        const auto* label = Find<QLabel>(page, name);
        QVERIFY2(!label->text().isEmpty(), name);
        fits(label, label->text(), label->fontMetrics().horizontalAdvance(label->text()),
             label->contentsRect().width());
    }
    // The forecast's lines, each whole on a line of its own.
    const auto* forecast = Find<QLabel>(page, "lblForecast");
    QVERIFY(forecast->text().contains(QStringLiteral("At this pace")));
    for (const QString& line : forecast->text().split(QLatin1Char('\n')))
        fits(forecast, line, forecast->fontMetrics().horizontalAdvance(line), forecast->contentsRect().width());
    fits(forecast, forecast->text(),
         forecast->fontMetrics().boundingRect(forecast->contentsRect(), Qt::TextWordWrap, forecast->text()).height(),
         forecast->contentsRect().height());
    // Every month's row as the table draws it, scrolled to each.
    auto* months = Find<QTableWidget>(page, "twMonths");
    QCOMPARE(months->rowCount(), 12);
    auto* views = Find<QTabWidget>(page, "usageViews");
    views->setCurrentWidget(Find<QWidget>(page, "tsMonths"));
    QCoreApplication::processEvents();
    QStringList notDrawn;
    for (int row = 0; row < months->rowCount(); ++row) {
        months->scrollToItem(months->item(row, 0));
        QCoreApplication::processEvents();
        TTextRecorder device(months->viewport()->size());
        months->viewport()->render(&device);
        for (int column = 0; column < 3; ++column)
            if (!device.texts.contains(months->item(row, column)->text()))
                notDrawn << months->item(row, column)->text();
    }
    // Each with its year: the oldest, eleven billing months back, began last year.
    QVERIFY2(months->item(11, 0)->text().contains(QString::number(QDate::currentDate().year() - 1).right(2)),
             qPrintable(months->item(11, 0)->text()));
    // The views' tabs, and each chart's labels inside it, apart from each other.
    TTextRecorder tabs(views->tabBar()->size());
    views->tabBar()->render(&tabs);
    for (int tab = 0; tab < views->count(); ++tab)
        if (!tabs.texts.contains(views->tabText(tab)))
            notDrawn << views->tabText(tab);
    for (const char* name : {"chartDays", "chartHours"}) {
        const auto* chart = Find<TUsageChart>(page, name);
        const auto labels = chart->DrawnLabels();
        QVERIFY2(labels.size() >= 4, name);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (!chart->rect().contains(labels[i].second))
                misfits
                    << QStringLiteral("%1 label \"%2\" outside the chart").arg(QLatin1String(name), labels[i].first);
            if (i > 0 && labels[i - 1].second.right() >= labels[i].second.left())
                misfits << QStringLiteral("%1 labels \"%2\" and \"%3\" overlap")
                               .arg(QLatin1String(name), labels[i - 1].first, labels[i].first);
        }
        const QRect plot = chart->PlotArea();
        for (const std::uint64_t value : chart->Grid())
            fits(chart, chart->GridLabel(value), chart->fontMetrics().horizontalAdvance(chart->GridLabel(value)),
                 plot.left() - 4);
    }
    // A name too long for the scope list is cut in the middle and whole in its tool tip.
    auto* scope = Find<QComboBox>(page, "cbUsageScope");
    bool longOne = false;
    for (int item = 0; item < scope->count(); ++item) {
        const QString shown = scope->itemText(item);
        const QString whole = scope->itemData(item, Qt::ToolTipRole).toString();
        fits(scope, shown, scope->fontMetrics().horizontalAdvance(shown), scope->width() - 20);
        if (whole.contains(QString::fromStdString(longName))) {
            longOne = true;
            QVERIFY2(shown.contains(QChar(0x2026)) && shown.startsWith(QStringLiteral("enp3s0")), qPrintable(shown));
        }
    }
    QVERIFY(longOne);
    // Every frame whole: each view inside its tab, the tabs inside the body, the body inside
    // the page.
    for (QWidget* view :
         std::initializer_list<QWidget*>{Find<QWidget>(page, "chartDays"), Find<QWidget>(page, "chartHours"), months})
        if (!view->parentWidget()->rect().contains(view->geometry()))
            misfits << view->objectName() + QStringLiteral(" reaches out of its tab");
    for (QWidget* part : std::initializer_list<QWidget*>{views, Find<QWidget>(page, "usageBody")})
        if (!part->parentWidget()->rect().contains(part->geometry()))
            misfits << part->objectName() + QStringLiteral(" reaches out of its place");
    QVERIFY2(notDrawn.isEmpty(),
             qPrintable(QStringLiteral("not drawn whole: ") + notDrawn.join(QStringLiteral(" | "))));
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("\n"))));
    main->SetUsageKeeper(nullptr, nullptr);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void LookTest::textsStandOut_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow(Theme.isEmpty() ? "light" : qPrintable(Theme)) << false;
    QTest::newRow("dark palette") << true;
}

// Rendered, each text against its own background on every page: 4.5 : 1 at least, 3 : 1
// for the texts the form itself colours red, blue or green.
void LookTest::textsStandOut()
{
    QFETCH(bool, dark);
    // A run under a dark desktop theme proves nothing where the theme did not take.
    if (!Theme.isEmpty() && !dark && QApplication::palette().color(QPalette::Window).lightness() >= 128)
        QSKIP(qPrintable(QStringLiteral("the desktop theme %1 is not in effect (not installed, or no display for it): "
                                        "nothing to measure under it")
                             .arg(Theme)));
    if (dark)
        QApplication::setPalette(DarkPalette());
    // A record that counts, one without an address, and one that left the table.
    fake::Platform platform;
    platform.addresses.rows = {Addr(1), Addr(3, 255, 255, 255, 255)};
    platform.links.rows = {Row(1, 1'000, 2'000), Row(2), Row(3, 5'000, 0)};
    MakeWindows();
    main->TimerTimer();
    platform.links.rows = {Row(1, 9'000, 4'000), Row(2)};
    main->TimerTimer();
    auto* tabs = Find<TTabSet>(main.get(), "TrafficTabs");
    tabs->setTabIndex(0);
    for (const char* field : {"ledAdapterDescription", "ledMACAddress", "ledSpeed", "ledStartedAt", "ledActiveFor",
                              "ledOctInSec", "ledTotalIN", "ledOctOUTSec", "ledTotalOUT"})
        Find<QLineEdit>(main.get(), field)->setText(QStringLiteral("88,888.88 WB"));
    Find<QLabel>(main.get(), "StatusText")->setText(QStringLiteral("Not connected, Not running"));
    for (const char* field : {"ledTotalIN", "ledTotalOUT"})
        Find<QLineEdit>(compact.get(), field)->setText(QStringLiteral("888.88 MB"));

    QStringList faint;
    const auto measureWindow = [&](QWidget* window, const QString& name) {
        QApplication::processEvents(); // the page just shown lays out first
        const QImage image = window->grab().toImage();
        if (qEnvironmentVariableIsSet("LOOK_TEST_SAVE"))
            image.save(QStringLiteral("/tmp/look-%1-%2-%3.png").arg(name, QTest::currentDataTag()).arg(dark));
        const auto measure = [&](const QWidget* widget, QRect area, double needed, const QString& what) {
            area = QRect(widget->mapTo(window, area.topLeft()), area.size()).intersected(image.rect());
            const double contrast = TextContrast(image, area);
            if (contrast < needed)
                faint << QStringLiteral("%1 %2: %3").arg(name, what).arg(contrast, 0, 'f', 2);
        };
        for (const QLineEdit* field : window->findChildren<QLineEdit*>()) {
            if (field->text().isEmpty() || !field->isVisible())
                continue;
            const auto* labelled = qobject_cast<const TLabeledEdit*>(field);
            const bool coloured = labelled && labelled->textColor() != look::WindowText;
            measure(field, field->rect().adjusted(2, 2, -2, -2), coloured ? 3.0 : 4.5, field->objectName());
        }
        const bool coloured = window == compact.get();
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->isVisible())
                measure(label, label->rect(), coloured ? 3.0 : 4.5, label->objectName() + label->text().left(12));
        // A disabled button is greyed on purpose.
        for (const QPushButton* button : window->findChildren<QPushButton*>())
            if (button->isVisible() && button->isEnabled())
                measure(button, button->rect().adjusted(4, 4, -4, -4), coloured ? 3.0 : 4.5, button->objectName());
        for (const QTabBar* bar : window->findChildren<QTabBar*>())
            for (int i = 0; bar->isVisible() && i < bar->count(); ++i)
                measure(bar, bar->tabRect(i).adjusted(4, 3, -4, -3), 4.5, bar->tabText(i));
        for (const QTableView* table : window->findChildren<QTableView*>()) {
            if (!table->isVisible())
                continue;
            // The columns in view whole, and the cells that hold a text.
            const QHeaderView* header = table->horizontalHeader();
            for (int column = 0; column < header->count(); ++column) {
                const int x = header->sectionViewportPosition(column);
                if (x + header->sectionSize(column) > table->viewport()->width())
                    continue;
                measure(header, QRect(x + 2, 2, header->sectionSize(column) - 4, header->height() - 4), 4.5,
                        QStringLiteral("header %1").arg(column));
                for (int row = 0; row < table->model()->rowCount(); ++row) {
                    const QModelIndex cell = table->model()->index(row, column);
                    if (!cell.data().toString().isEmpty())
                        measure(table->viewport(), table->visualRect(cell).adjusted(1, 1, -1, -1), 4.5,
                                QStringLiteral("cell %1,%2").arg(row).arg(column));
                }
            }
        }
    };

    // Each page of the main window, the Interfaces page once with a row selected.
    auto* pages = Find<QTabWidget>(main.get(), "pc");
    for (const char* page : {"tsTraffic", "tsHistory", "tsInterfaces", "tsAbout"}) {
        pages->setCurrentWidget(Find<QWidget>(main.get(), page));
        measureWindow(main.get(), QString::fromLatin1(page));
    }
    auto* table = Find<QTableView>(main.get(), "tvInterfaces");
    pages->setCurrentWidget(Find<QWidget>(main.get(), "tsInterfaces"));
    table->selectRow(2);
    measureWindow(main.get(), QStringLiteral("selected"));
    measureWindow(compact.get(), QStringLiteral("compact"));
    const QImage bar = tabs->grab().toImage();
    for (int i = 0; i < tabs->count(); ++i)
        if (const double contrast = TextContrast(bar, tabs->tabRect(i).adjusted(3, 2, -3, -3)); contrast < 4.5)
            faint << QStringLiteral("tab %1: %2").arg(i).arg(contrast, 0, 'f', 2);
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
}

void LookTest::formGeometry()
{
    MakeWindows();
    auto* pages = Find<QTabWidget>(main.get(), "pc");
    QCOMPARE(pages->geometry(), QRect(5, 5, 481, 325));
    QCOMPARE(Find<QWidget>(main.get(), "tsTraffic")->size(), QSize(473, 297));
    QCOMPARE(Find<QWidget>(main.get(), "TrafficTabs")->geometry(), QRect(0, 276, 473, 21));
    QCOMPARE(Find<QWidget>(main.get(), "GroupBox")->geometry(), QRect(0, 0, 473, 276));
    const auto* status = Find<QLabel>(main.get(), "StatusText");
    QCOMPARE(status->geometry(), QRect(2, 257, 469, 17));
    QCOMPARE(status->alignment(), Qt::AlignLeft | Qt::AlignTop);

    const auto* about = Find<QLabel>(main.get(), "Label1");
    QCOMPARE(about->pos(), QPoint(320, 144));
    QCOMPARE(about->size(), about->sizeHint());
    const auto* panel = Find<QFrame>(main.get(), "Panel3");
    QCOMPARE(panel->frameShape(), QFrame::Box);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
    QCOMPARE(panel->lineWidth(), 1);

    // Without the bottom bar, the about page grows to 473 x 343.
    pages->setCurrentWidget(Find<QWidget>(main.get(), "tsAbout"));
    QTRY_COMPARE(Find<QWidget>(main.get(), "tsAbout")->size(), QSize(473, 343));
    QCOMPARE(panel->size(), QSize(473, 343));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // LOOK_TEST_THEME runs the test under a dark desktop theme; GTK's needs an X display.
    Theme = qEnvironmentVariable("LOOK_TEST_THEME");
    QTemporaryDir config;
    if (Theme == QLatin1String("gtk3-dark")) {
        // GTK ends the process where it finds no display; without one the case skips.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qWarning("no X display for GTK");
        else
            qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        qputenv("GTK_THEME", "Adwaita:dark");
    } else if (Theme == QLatin1String("qt6ct-dark")) {
        // qt6ct's own dark scheme, as its settings dialog writes it.
        QFile settings(config.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
        QDir(config.path()).mkpath(QStringLiteral("qt6ct"));
        if (!settings.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(settings.fileName()));
        settings.write("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\n"
                       "style=Fusion\n");
        settings.close();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    } else if (!Theme.isEmpty()) {
        qFatal("unknown LOOK_TEST_THEME %s", qPrintable(Theme));
    }
    QApplication app(argc, argv);
    // The program's own style, whatever the platform's default (Windows has its own).
    QApplication::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    LookTest test;
    return QTest::qExec(&test, argc, argv);
}

// The application's style draws group boxes, captioned or not, pixel for pixel as Fusion.
void LookTest::programStyleDrawsAsFusion_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("captioned") << QStringLiteral("From last reset:") << QSize(160, 90);
    QTest::newRow("bare") << QString() << QSize(160, 90);
    // Taller than the bands the frame is drawn in, each band's edge against the next.
    QTest::newRow("tall") << QStringLiteral("From last reset:") << QSize(160, 260);
}

void LookTest::programStyleDrawsAsFusion()
{
    QFETCH(QString, title);
    QFETCH(QSize, size);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> program(look::ProgramStyle());
    QGroupBox box(title);
    box.resize(size);
    QImage drawn[2];
    for (int i = 0; i < 2; ++i) {
        box.setStyle(i == 0 ? fusion.get() : program.get());
        drawn[i] = box.grab().toImage();
    }
    QVERIFY(!drawn[0].isNull());
    QCOMPARE(drawn[1], drawn[0]);
}

void LookTest::pageControlFrameDrawsAsFusion()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget owner;
    QStyle* pageControl = look::PageControlStyle(&owner);
    QStyleOptionTabWidgetFrame frame;
    frame.rect = QRect(0, 0, 481, 325); // the main window's page control
    frame.palette = look::FormPalette();
    frame.state = QStyle::State_Enabled;
    frame.shape = QTabBar::RoundedNorth;
    // At a desktop's double scale too, where each band has half the rows.
    for (const qreal ratio : {1.0, 2.0}) {
        QImage drawn[2];
        for (int i = 0; i < 2; ++i) {
            drawn[i] = QImage(frame.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            drawn[i].setDevicePixelRatio(ratio);
            drawn[i].fill(Qt::transparent);
            QPainter painter(&drawn[i]);
            (i == 0 ? fusion.get() : pageControl)->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter);
        }
        QCOMPARE(drawn[1], drawn[0]);
    }
}

#include "look_test.moc"
