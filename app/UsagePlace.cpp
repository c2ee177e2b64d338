#include "app/UsagePlace.h"

#include "usage/UsageKeeper.h"

#include <QStandardPaths>

QString UsageStoreFile()
{
    // No data folder (no home): nowhere to keep, rather than a folder at the root.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/webmonitor/usage.sqlite");
}

std::chrono::milliseconds UsageWriteInterval()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariable("WEBMONITOR_USAGE_FLUSH_MS").trimmed().toLongLong(&ok);
    if (!ok || ms <= 0 || ms > TUsageKeeper::MaxWriteInterval.count())
        return TUsageKeeper::MaxWriteInterval;
    return std::chrono::milliseconds{ms};
}
