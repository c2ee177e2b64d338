/*
 * Keeps the caption every error box shares, starting as ApplicationTitle until SetApplicationTitle
 * replaces it, and shows errors, including the exception being handled, in a modal box under it.
 */
#include "ui/ErrorReport.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <exception>

namespace {

QString& Title()
{
    static QString title = QString::fromUtf8(ApplicationTitle);
    return title;
}

} // namespace

QString ApplicationTitleText()
{
    return Title();
}

void SetApplicationTitle(const QString& title)
{
    Title() = title;
}

void ShowApplicationError(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ApplicationError"));
    box.exec();
}

QString CurrentExceptionText()
{
    try {
        // Rethrows the exception being handled so the catch clauses can tell its type; with no
        // exception active, this ends the program.
        throw;
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QCoreApplication::translate("ErrorReport", "Unknown error");
    }
}

void ReportCurrentException(QWidget* parent)
{
    ShowApplicationError(parent, CurrentExceptionText());
}
