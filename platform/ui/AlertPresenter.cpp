#include "AlertPresenter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

namespace pf {

namespace {

std::mutex g_presenterMutex;
std::shared_ptr<AlertPresenter> g_presenter;
QPointer<QWidget> g_mainWindow;

// What a sheet that is up carries: its completion, until it ends. A child of
// the sheet, so it goes with it.
class SheetSession : public QObject {
public:
    SheetSession(QWidget *sheet, SheetCompletion completion) : QObject(sheet), completion(std::move(completion)) {}
    SheetCompletion completion;
};

SheetSession *sessionOf(QWidget *sheet)
{
    return sheet ? sheet->findChild<SheetSession *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void endSheetSession(QWidget *sheet, int response)
{
    SheetSession *session = sessionOf(sheet);
    if (!session)
        return;
    SheetCompletion completion = std::move(session->completion);
    // It may be the receiver of the signal that ends the sheet: deleted later.
    session->setParent(nullptr);
    session->deleteLater();
    sheet->hide();
    if (completion)
        completion(response);
}

// One filter of every pattern of the allowed types, so that all of them list at once.
QString nameFilterForMimeTypes(const QStringList &mimeTypes)
{
    QMimeDatabase database;
    QStringList patterns;
    for (const QString &name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        for (const QString &pattern : type.globPatterns()) {
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    return patterns.join(QLatin1Char(' '));
}

} // namespace

std::shared_ptr<AlertPresenter> AlertPresenter::current()
{
    std::lock_guard lock(g_presenterMutex);
    if (!g_presenter)
        g_presenter = std::make_shared<MessageBoxAlertPresenter>();
    return g_presenter;
}

std::shared_ptr<AlertPresenter> AlertPresenter::install(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(g_presenterMutex);
    auto previous = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return previous;
}

void MessageBoxAlertPresenter::setMainWindow(QWidget *window) { g_mainWindow = window; }

QWidget *MessageBoxAlertPresenter::mainWindow() { return g_mainWindow.data(); }

void MessageBoxAlertPresenter::present(const AlertRequest &request, AlertCompletion completion)
{
    QWidget *parent = request.window ? request.window.data() : g_mainWindow.data();
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setText(request.title);
    box->setInformativeText(request.message);
    QList<QAbstractButton *> buttons;
    for (const QString &title : request.buttons) {
        // Every button closes the box; the code is its place in the request.
        QAbstractButton *button = box->addButton(title, QMessageBox::AcceptRole);
        buttons.append(button);
    }
    if (!buttons.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    if (request.showsSuppression) {
        auto *check = new QCheckBox(request.suppressionTitle.isEmpty()
                                        ? QMessageBox::tr("Do not show this message again")
                                        : request.suppressionTitle);
        check->setChecked(request.suppressionInitiallyChecked);
        box->setCheckBox(check);
    }
    QLineEdit *input = nullptr;
    if (request.inputText) {
        input = new QLineEdit(*request.inputText);
        input->setMinimumWidth(200);
        // The box lays its parts out on a grid: the field goes under the text.
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addWidget(input, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, input, completion](int) {
        const int index = buttons.indexOf(box->clickedButton());
        const bool checked = box->checkBox() && box->checkBox()->isChecked();
        // Closing the box without a button (Escape with no escape button)
        // presses nothing.
        if (index >= 0 && completion)
            completion(AlertRequest::kFirstButtonCode + index, checked, input ? input->text() : QString());
    });
    box->open();
}

void MessageBoxAlertPresenter::presentOpenPanel(const OpenPanelRequest &request, OpenPanelCompletion completion)
{
    QWidget *parent = request.window ? request.window.data() : g_mainWindow.data();
    auto *dialog = new QFileDialog(parent, request.title, request.directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The message goes into the dialog's own layout, which a native dialog lacks.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A file dialog picks files or folders, not both: files win, and folders
    // can still be opened to reach them.
    if (request.canChooseDirectories && !request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QString filter = nameFilterForMimeTypes(request.allowedMimeTypes); !filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.message.isEmpty()) {
        auto *label = new QLabel(request.message);
        label->setWordWrap(true);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        if (!completion)
            return;
        if (result == QDialog::Accepted)
            completion(kModalResponseOK, dialog->selectedUrls());
        else
            completion(kModalResponseCancel, {});
    });
    dialog->open();
}

void MessageBoxAlertPresenter::beginSheet(QWidget *sheet, QWidget *parent, SheetCompletion completion)
{
    if (!sheet || sessionOf(sheet))
        return;
    QWidget *owner = parent ? parent : g_mainWindow.data();
    if (owner && sheet->parentWidget() != owner)
        sheet->setParent(owner, sheet->windowFlags() | Qt::Dialog);
    else
        sheet->setWindowFlags(sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    new SheetSession(sheet, std::move(completion));
    if (auto *dialog = qobject_cast<QDialog *>(sheet)) {
        QPointer<QWidget> guarded(sheet);
        QObject::connect(dialog, &QDialog::rejected, sessionOf(sheet),
                         [guarded] { endSheetSession(guarded.data(), kModalResponseCancel); });
    }
    sheet->show();
    sheet->raise();
}

void MessageBoxAlertPresenter::endSheet(QWidget *sheet, int response) { endSheetSession(sheet, response); }

void ScriptedAlertPresenter::present(const AlertRequest &request, AlertCompletion completion)
{
    int autoIndex;
    bool autoSuppress;
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({request, false, 0, false});
        m_completions.push_back(std::move(completion));
        autoIndex = m_autoIndex;
        autoSuppress = m_autoSuppress;
    }
    if (autoIndex >= 0)
        press(autoIndex, autoSuppress);
}

bool ScriptedAlertPresenter::press(int index, bool tickSuppression, int alert, const std::optional<QString> &typed)
{
    AlertCompletion completion;
    int code;
    bool checked;
    QString text;
    {
        std::lock_guard lock(m_mutex);
        if (alert < 0) {
            for (int i = int(m_shown.size()) - 1; i >= 0; --i) {
                if (!m_shown[size_t(i)].answered) {
                    alert = i;
                    break;
                }
            }
        }
        if (alert < 0 || alert >= int(m_shown.size()))
            return false;
        Shown &shown = m_shown[size_t(alert)];
        if (shown.answered || index < 0 || index >= shown.request.buttons.size())
            return false;
        shown.answered = true;
        shown.code = AlertRequest::kFirstButtonCode + index;
        // The box is ticked by the user, on top of its initial state.
        shown.suppressionChecked = shown.request.showsSuppression
                                   && (tickSuppression || shown.request.suppressionInitiallyChecked);
        if (shown.request.inputText)
            shown.inputText = typed.value_or(*shown.request.inputText);
        code = shown.code;
        checked = shown.suppressionChecked;
        text = shown.inputText;
        completion = std::move(m_completions[size_t(alert)]);
    }
    if (completion)
        completion(code, checked, text);
    return true;
}

void ScriptedAlertPresenter::answerImmediately(int index, bool tickSuppression)
{
    std::lock_guard lock(m_mutex);
    m_autoIndex = index;
    m_autoSuppress = tickSuppression;
}

void ScriptedAlertPresenter::stopAnsweringImmediately()
{
    std::lock_guard lock(m_mutex);
    m_autoIndex = -1;
}

std::vector<ScriptedAlertPresenter::Shown> ScriptedAlertPresenter::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int ScriptedAlertPresenter::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Shown &shown : m_shown)
        count += shown.answered ? 0 : 1;
    return count;
}

void ScriptedAlertPresenter::presentOpenPanel(const OpenPanelRequest &request, OpenPanelCompletion completion)
{
    std::lock_guard lock(m_mutex);
    m_panels.push_back({request, false, 0, {}});
    m_panelCompletions.push_back(std::move(completion));
}

bool ScriptedAlertPresenter::answerOpenPanel(int response, const QList<QUrl> &urls, int panel)
{
    OpenPanelCompletion completion;
    {
        std::lock_guard lock(m_mutex);
        if (panel < 0) {
            for (int i = int(m_panels.size()) - 1; i >= 0 && panel < 0; --i)
                panel = m_panels[size_t(i)].answered ? -1 : i;
        }
        if (panel < 0 || panel >= int(m_panels.size()) || m_panels[size_t(panel)].answered)
            return false;
        PanelShown &shown = m_panels[size_t(panel)];
        shown.answered = true;
        shown.response = response;
        shown.urls = response == kModalResponseOK ? urls : QList<QUrl>();
        completion = std::move(m_panelCompletions[size_t(panel)]);
    }
    if (completion)
        completion(response, response == kModalResponseOK ? urls : QList<QUrl>());
    return true;
}

std::vector<ScriptedAlertPresenter::PanelShown> ScriptedAlertPresenter::openPanels() const
{
    std::lock_guard lock(m_mutex);
    return m_panels;
}

void ScriptedAlertPresenter::beginSheet(QWidget *sheet, QWidget *parent, SheetCompletion completion)
{
    std::lock_guard lock(m_mutex);
    m_sheets.push_back({sheet, parent ? parent : g_mainWindow.data(), false, 0});
    m_sheetCompletions.push_back(std::move(completion));
}

void ScriptedAlertPresenter::endSheet(QWidget *sheet, int response)
{
    SheetCompletion completion;
    {
        std::lock_guard lock(m_mutex);
        size_t i = m_sheets.size();
        while (i > 0 && (m_sheets[i - 1].ended || m_sheets[i - 1].sheet.data() != sheet))
            --i;
        if (i == 0 || !sheet)
            return;
        m_sheets[i - 1].ended = true;
        m_sheets[i - 1].response = response;
        completion = std::move(m_sheetCompletions[i - 1]);
    }
    if (completion)
        completion(response);
}

std::vector<ScriptedAlertPresenter::SheetShown> ScriptedAlertPresenter::sheets() const
{
    std::lock_guard lock(m_mutex);
    return m_sheets;
}

QWidget *ScriptedAlertPresenter::currentSheet() const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it) {
        if (!it->ended && it->sheet)
            return it->sheet.data();
    }
    return nullptr;
}

} // namespace pf
