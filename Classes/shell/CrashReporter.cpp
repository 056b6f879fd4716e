/*
 * Installs the crash reporter at launch and later offers the user the report a crashed run left.
 * takeReportToOffer picks a path and records its name as offered, offerReport asks about it, and
 * reportWindow builds the window if the user wants to see it. The file name kept in the user
 * defaults is the only state these steps share, and it carries over from one run to the next.
 */
#include "CrashReporter.h"

#include "AlertPresenter.h"
#include "CVLApplication.h"
#include "CVLFileManager.h"
#include "CVLUUID.h"
#include "CrashLog.h"
#include "Log.h"
#include "ShellTexts.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using ShellTexts::text;

void CrashReporter::setupCrashReporterOrUncaughtExceptionHandler()
{
    const auto uuid = CVLUUID::sharedAppUUID();
    // A missing identifier gives an empty string, so the reporter is installed either way.
    const QString user = uuid ? uuid->asShortString().value_or(QString()) : QString();
    pf::crash::install(crashFolder(), user);
    pf::log("setupCrashReporterOrUncaughtExceptionHandler", QStringLiteral("Starting."));
    allowExceptionsOnMainThreadForMacOS();
}

void CrashReporter::allowExceptionsOnMainThreadForMacOS()
{
    pf::UserDefaults::standardUserDefaults()->registerDefaults(
        {{QStringLiteral("NSApplicationCrashOnExceptions"), true}});
}

void CrashReporter::logEvent(const QString &name)
{
    if (CVLApplication::isRelease())
        return;
    logEvent(name, {});
}

// Does nothing with the event, so the one-argument form has no effect in a debug build either.
void CrashReporter::logEvent(const QString &, const QVariantMap &) {}

void CrashReporter::forceCrash()
{
    logEvent(QStringLiteral("intentionally crash"));
    const QString report = pf::crash::writeTestReport();
    pf::log("forceCrash", report.isEmpty() ? QStringLiteral("No test report written")
                                           : QStringLiteral("Test report written: %1").arg(report));
}

QString CrashReporter::crashFolder()
{
    return CVLFileManager::programDataDirectory() + QStringLiteral("/Crashes");
}

QString CrashReporter::takeReportToOffer()
{
    const QStringList reports = pf::crash::reports(crashFolder());
    if (reports.isEmpty())
        return {};
    // The list must come sorted, oldest first. With two new reports only the later is offered; the
    // earlier one then sorts below the stored name and is passed over from then on.
    const QString newest = reports.last();
    const QString name = QFileInfo(newest).fileName();
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // Names sort by their time: an older or the same report was offered already.
    if (name <= defaults->stringForKey(kLastOfferedReportKey))
        return {};
    (void)defaults->setObject(name, kLastOfferedReportKey); // unsaved, the report is offered once more
    // Written out now rather than at some later save, so that another crash in this run does not
    // bring the same offer back.
    defaults->synchronize();
    return newest;
}

void CrashReporter::offerReport(const QString &path, QWidget *parent)
{
    pf::log("offerReport", QStringLiteral("Offering crash report %1").arg(QFileInfo(path).fileName()));
    pf::AlertRequest request;
    request.title = text("Practyx quit unexpectedly");
    request.message = text("A report of what happened was saved on this computer. Nothing was sent anywhere.");
    request.buttons = {text("Show Report"), text("Ignore")};
    // Index of Ignore in the list above, so dismissing the alert counts as ignoring.
    request.cancelButton = 1;
    request.window = parent;
    pf::AlertPresenter::current()->present(request, [path, parent](int code, bool, const QString &) {
        if (code == pf::AlertRequest::kFirstButtonCode)
            reportWindow(path, parent)->show();
    });
}

QWidget *CrashReporter::reportWindow(const QString &path, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    // The window frees itself when closed, so a caller shows it and need not delete it, even
    // without a parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text("Crash Report"));
    dialog->resize(640, 480);
    auto *layout = new QVBoxLayout(dialog);
    auto *report = new QPlainTextEdit(dialog);
    report->setReadOnly(true);
    report->setAccessibleName(text("Crash Report"));
    QFile file(path);
    // Reads at most 4 MiB, which bounds the text the window has to lay out. If the file cannot be
    // opened, the window still appears, with no text.
    if (file.open(QIODevice::ReadOnly))
        report->setPlainText(QString::fromUtf8(file.read(4 * 1024 * 1024)));
    layout->addWidget(report);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *copy = buttons->addButton(text("Copy"), QDialogButtonBox::ActionRole);
    QPushButton *show = buttons->addButton(text("Show in Folder"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(copy, &QPushButton::clicked, report,
                     [report] { QGuiApplication::clipboard()->setText(report->toPlainText()); });
    QObject::connect(show, &QPushButton::clicked, dialog,
                     [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())); });
    // The standard Close button has the reject role, so it arrives here; close() then triggers the
    // deletion set above.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    return dialog;
}
