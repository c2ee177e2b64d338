#include "ui/LocaleTexts.h"

#include <QDateTime>

TFormatSettings FormatSettingsFrom(const QLocale& locale)
{
    TFormatSettings settings;
    settings.ThousandSeparator = locale.groupSeparator().toStdString();
    settings.DecimalSeparator = locale.decimalPoint().toStdString();
    return settings;
}

namespace {

// Qt's long time format carries the time zone ("t"), which a clock reading does not: each
// run of t, in parentheses or brackets or not, with the blanks around it, becomes one blank.
// Scanned by hand: a regular expression would load its engine for this alone.
QString LongTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const qsizetype n = format.size();
    QString result;
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && format[j].isSpace())
            ++j;
        const QChar open = j < n ? format[j] : QChar();
        const QChar close = open == QLatin1Char('(')   ? QLatin1Char(')')
                            : open == QLatin1Char('[') ? QLatin1Char(']')
                                                       : QChar();
        if (!close.isNull())
            ++j;
        if (j < n && format[j] == QLatin1Char('t')) {
            while (j < n && format[j] == QLatin1Char('t'))
                ++j;
            if (!close.isNull() && j < n && format[j] == close)
                ++j;
            while (j < n && format[j].isSpace())
                ++j;
            result += QLatin1Char(' ');
            i = j;
        } else {
            result += format[i++];
        }
    }
    return result.trimmed();
}

} // namespace

QString DateTimeText(std::chrono::system_clock::time_point when, const QLocale& locale)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::LocalTime);
    QString text = locale.toString(local.date(), QLocale::ShortFormat);
    const QTime time = local.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    return text;
}
