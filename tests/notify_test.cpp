// The desktop notice on Linux: a call to org.freedesktop.Notifications on the session bus,
// heard here by a stand-in service on a private bus (dbus-run-session).

#include "app/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTest>
#include <QVariantMap>

// Tests that desktop::Notify sends its notice to the freedesktop notification interface on the
// session bus. TNotifications exports its Notify slot over D-Bus and records each call as one
// pipe-joined string. NotifyTest registers it under the well-known service name, calls
// desktop::Notify, then waits for the record to appear. A second test checks that desktop::Notify
// returns within a second when no service answers. Both tests skip when no session bus is
// connected.
class TNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList heard;

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        // Only app, icon, summary, body and timeout are recorded, so replaces, actions and hints
        // go unchecked.
        heard << QStringList{app, icon, summary, body, QString::number(timeout)}.join(QLatin1Char('|'));
        // The reply id is the number of calls heard so far, so the first notice gets id 1.
        return static_cast<uint>(heard.size());
    }
};

class NotifyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noticeReachesTheNotificationService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus: run under dbus-run-session");
        TNotifications service;
        // ExportAllSlots exposes Notify as a D-Bus method at this object path.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        desktop::Notify(QStringLiteral("VELKOR | Web Monitor"),
                        QStringLiteral("This month's usage has reached its limit."));
        // QTRY_COMPARE keeps the event loop running until the call is delivered or the default
        // timeout passes.
        QTRY_COMPARE(service.heard.size(), 1);
        // The expected record shows the title sent as both app name and summary, the icon as
        // webmonitor, and a timeout of -1.
        QCOMPARE(service.heard.front(), QStringLiteral("VELKOR | Web Monitor|webmonitor|VELKOR | Web Monitor|"
                                                       "This month's usage has reached its limit.|-1"));
        // Releases the name so the next test runs with no service to answer.
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // Without anyone to hear it, the notice is dropped and the program goes on at once.
    void noServiceCostsNoWait()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run under dbus-run-session");
        QElapsedTimer clock;
        clock.start();
        desktop::Notify(QStringLiteral("title"), QStringLiteral("text"));
        QVERIFY(clock.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(NotifyTest)

#include "notify_test.moc"
