#include "AlertPresenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace pf {

namespace {

std::mutex g_presenterMutex;
std::shared_ptr<AlertPresenter> g_presenter;
QPointer<QWidget> g_mainWindow;

// What a sheet that is up carries: its completion, until it ends. A child of
// the sheet, so it goes with it.
class SheetSession : public QObject {
public:
    SheetSession(QWidget *sheet, SheetCompletion completion) : QObject(sheet), completion(std::move(completion))
    {
        setObjectName(kName);
    }
    SheetCompletion completion;
    static inline const QString kName = QStringLiteral("practyxSheetSession");
};

SheetSession *sessionOf(QWidget *sheet)
{
    // By name: without a meta-object of its own, findChild<SheetSession *>
    // would take any child (the sheet's layout, a button) for the session.
    if (!sheet)
        return nullptr;
    return dynamic_cast<SheetSession *>(sheet->findChild<QObject *>(SheetSession::kName, Qt::FindDirectChildrenOnly));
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

// The name with `suffix` in place of an extension of `known`, or after it when the
// name has none of those: a dot inside a name ("0.75x") is part of the name.
QString nameWithExtension(const QString &name, const QString &suffix, const QStringList &known)
{
    QString base = name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && known.contains(name.mid(dot + 1), Qt::CaseInsensitive))
        base.truncate(dot);
    return suffix.isEmpty() ? base : base + u'.' + suffix;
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

void MessageBoxAlertPresenter::setMainWindow(QWidget *window)
{
    g_mainWindow = window;
}

QWidget *MessageBoxAlertPresenter::mainWindow()
{
    return g_mainWindow.data();
}

namespace {

// The alert window: headline, text, the optional field and check box, and the
// buttons in one row in the order given.
class AlertDialog : public QDialog {
public:
    AlertDialog(const AlertRequest &request, AlertCompletion completion, QWidget *parent)
        : QDialog(parent), m_cancelButton(request.cancelButton), m_completion(std::move(completion))
    {
        setObjectName(QStringLiteral("alert"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        setWindowTitle(request.title);
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // Titles and messages often quote names the user or a file chose:
        // shown as written, never read as markup.
        auto *title = new QLabel(request.title);
        title->setObjectName(QStringLiteral("alertTitle"));
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setWordWrap(true);
        title->setMinimumWidth(260);
        title->setMaximumWidth(420);
        layout->addWidget(title);
        if (!request.message.isEmpty()) {
            auto *message = new QLabel(request.message);
            message->setObjectName(QStringLiteral("alertMessage"));
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            message->setMinimumWidth(260);
            message->setMaximumWidth(420);
            layout->addWidget(message);
        }
        if (request.inputText) {
            m_input = new QLineEdit(*request.inputText);
            m_input->setMinimumWidth(200);
            if (request.inputEdited)
                connect(m_input, &QLineEdit::textChanged, this, request.inputEdited);
            layout->addWidget(m_input);
        }
        if (request.showsSuppression) {
            m_check =
                new QCheckBox(request.suppressionTitle.isEmpty()
                                  ? QCoreApplication::translate("AlertPresenter", "Do not show this message again")
                                  : request.suppressionTitle);
            m_check->setChecked(request.suppressionInitiallyChecked);
            layout->addWidget(m_check);
        }
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (int i = 0; i < request.buttons.size(); ++i) {
            auto *button = new QPushButton(request.buttons[i]);
            // Return always presses the first button, wherever the focus is.
            button->setAutoDefault(false);
            button->setDefault(i == 0);
            connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
            m_buttons.append(button);
            row->addWidget(button);
        }
        layout->addLayout(row);
        if (m_input)
            m_input->setFocus();
        else if (!m_buttons.isEmpty())
            m_buttons.first()->setFocus();
    }

    // Escape and the window's close button press the cancel button; without
    // one the alert stays until a button is pressed.
    void reject() override
    {
        if (m_cancelButton >= 0 && m_cancelButton < m_buttons.size())
            m_buttons[m_cancelButton]->click();
    }

private:
    void press(int index)
    {
        if (m_pressed)
            return;
        m_pressed = true;
        const bool checked = m_check && m_check->isChecked();
        const QString text = m_input ? m_input->text() : QString();
        // The window goes first, so that a callback putting up the next alert
        // finds the parent free.
        done(AlertRequest::kFirstButtonCode + index);
        if (m_completion)
            m_completion(AlertRequest::kFirstButtonCode + index, checked, text);
    }

    int m_cancelButton;
    AlertCompletion m_completion;
    QList<QPushButton *> m_buttons;
    QLineEdit *m_input = nullptr;
    QCheckBox *m_check = nullptr;
    bool m_pressed = false;
};

} // namespace

namespace {

// The window a new alert, panel or sheet is modal on: the one asked for,
// else the main window. A hidden one (a window closed, a panel taken down)
// would hide the dialog with it while the dialog still blocks what it is
// modal on: the main window stands in, and with no window shown the dialog
// stands alone.
QWidget *shownOwner(QWidget *wanted)
{
    QWidget *owner = wanted ? wanted : g_mainWindow.data();
    if (owner && !owner->isVisible() && owner != g_mainWindow.data())
        owner = g_mainWindow.data();
    return owner && owner->isVisible() ? owner : nullptr;
}

} // namespace

namespace {

// A question asked before the sheet came up (whether to replace a file comes
// before the import's progress) must be answered first: a window-modal sheet
// shown over it would block it, so that neither it nor Quit could be
// answered. The sheet shows once no alert is up on its window, if it has not
// been ended by then.
void showSheetWhenUnblocking(QWidget *sheet, QWidget *owner)
{
    if (!sheet || !sessionOf(sheet))
        return;
    if (owner) {
        for (auto *alert : owner->findChildren<QDialog *>(QStringLiteral("alert"), Qt::FindDirectChildrenOnly)) {
            if (!alert->isVisible())
                continue;
            QPointer<QWidget> guardedSheet(sheet), guardedOwner(owner);
            QObject::connect(alert, &QObject::destroyed, sessionOf(sheet), [guardedSheet, guardedOwner] {
                if (guardedSheet)
                    showSheetWhenUnblocking(guardedSheet.data(), guardedOwner.data());
            });
            return;
        }
    }
    sheet->show();
    sheet->raise();
}

} // namespace

QDialog *MessageBoxAlertPresenter::buildAlertDialog(const AlertRequest &request, AlertCompletion completion,
                                                    QWidget *parent)
{
    return new AlertDialog(request, std::move(completion), parent);
}

void MessageBoxAlertPresenter::present(const AlertRequest &request, AlertCompletion completion)
{
    QWidget *parent = shownOwner(request.window);
    QDialog *dialog = buildAlertDialog(request, std::move(completion), parent);
    // open() would make it window-modal even without a window to be modal on.
    if (parent)
        dialog->open();
    else
        dialog->show();
}

void SavePanel::setAllowedMimeTypes(const QStringList &types)
{
    m_allowedMimeTypes = types;
    if (allowedTypesChanged)
        allowedTypesChanged();
}

void SavePanel::setAllowedFileExtensions(const QStringList &extensions)
{
    m_allowedFileExtensions = extensions;
    if (allowedTypesChanged)
        allowedTypesChanged();
}

void MessageBoxAlertPresenter::presentSavePanel(const std::shared_ptr<SavePanel> &panel, SavePanelCompletion completion)
{
    QWidget *parent = panel->window ? panel->window.data() : g_mainWindow.data();
    auto *dialog = new QFileDialog(parent, panel->title, panel->directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The accessory and the message go into the dialog's own layout, which a native dialog lacks.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QPointer<QFileDialog> guarded(dialog);
    std::weak_ptr<SavePanel> weakPanel = panel;
    // Every extension the panel has offered: only these are a name's extension.
    auto offered = std::make_shared<QStringList>();
    const auto applyTypes = [guarded, weakPanel, offered] {
        const auto p = weakPanel.lock();
        if (!guarded || !p)
            return;
        // A new filter makes the dialog replace whatever follows the name's last dot,
        // and "Song 0.75x Loop" would lose its end: the name is put right after it.
        auto *nameField = guarded->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = nameField ? nameField->text() : QString();
        QString suffix;
        const QStringList types = p->allowedMimeTypes();
        if (!types.isEmpty()) {
            if (const QString filter = nameFilterForMimeTypes(types); !filter.isEmpty())
                guarded->setNameFilter(filter);
            const QMimeDatabase database;
            for (const QString &name : types)
                *offered += database.mimeTypeForName(name).suffixes();
            const QMimeType type = database.mimeTypeForName(types.value(0));
            suffix = type.isValid() ? type.preferredSuffix() : QString();
        } else if (const QStringList extensions = p->allowedFileExtensions(); !extensions.isEmpty()) {
            QStringList patterns;
            for (const QString &e : extensions)
                patterns << QStringLiteral("*.") + e;
            guarded->setNameFilter(patterns.join(QLatin1Char(' ')));
            *offered += extensions;
            suffix = extensions.first();
        }
        guarded->setDefaultSuffix(suffix);
        if (nameField && !typed.isEmpty())
            nameField->setText(nameWithExtension(typed, suffix, *offered));
    };
    applyTypes();
    panel->allowedTypesChanged = applyTypes;
    if (!panel->nameFieldValue.isEmpty())
        dialog->selectFile(nameWithExtension(panel->nameFieldValue, dialog->defaultSuffix(), *offered));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        if (!panel->message.isEmpty()) {
            auto *label = new QLabel(panel->message);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        if (panel->accessory)
            grid->addWidget(panel->accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The dialog goes before the caller's accessory would: hand it back first.
    QPointer<QWidget> accessory = panel->accessory;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, panel, accessory, completion](int result) {
        panel->allowedTypesChanged = nullptr;
        if (accessory) {
            accessory->hide();
            accessory->setParent(nullptr);
        }
        const QList<QUrl> urls = dialog->selectedUrls();
        if (!completion)
            return;
        if (result == QDialog::Accepted && !urls.isEmpty())
            completion(kModalResponseOK, urls.first());
        else
            completion(kModalResponseCancel, QUrl());
    });
    dialog->open();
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
    QString filter = nameFilterForMimeTypes(request.allowedMimeTypes);
    for (const QString &extension : request.allowedExtensions)
        filter += (filter.isEmpty() ? QStringLiteral("*.") : QStringLiteral(" *.")) + extension;
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        if (!request.message.isEmpty()) {
            auto *label = new QLabel(request.message);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        if (request.accessory)
            grid->addWidget(request.accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The dialog goes before the caller's accessory would: hand it back first.
    QPointer<QWidget> accessory = request.accessory;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, accessory, completion](int result) {
        if (accessory) {
            accessory->hide();
            accessory->setParent(nullptr);
        }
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
    QWidget *owner = shownOwner(parent);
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
    showSheetWhenUnblocking(sheet, owner);
}

void MessageBoxAlertPresenter::endSheet(QWidget *sheet, int response)
{
    endSheetSession(sheet, response);
}

void ScriptedAlertPresenter::present(const AlertRequest &request, AlertCompletion completion)
{
    int autoIndex;
    bool autoSuppress;
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({request, false, 0, false, request.inputText.value_or(QString())});
        m_completions.push_back(std::move(completion));
        autoIndex = m_autoIndex;
        autoSuppress = m_autoSuppress;
    }
    if (autoIndex >= 0)
        press(autoIndex, autoSuppress);
}

int ScriptedAlertPresenter::unansweredIndex(int alert) const
{
    if (alert < 0) {
        for (int i = int(m_shown.size()) - 1; i >= 0; --i) {
            if (!m_shown[size_t(i)].answered)
                return i;
        }
    }
    return alert;
}

bool ScriptedAlertPresenter::type(const QString &text, int alert)
{
    std::function<void(const QString &)> edited;
    {
        std::lock_guard lock(m_mutex);
        alert = unansweredIndex(alert);
        if (alert < 0 || alert >= int(m_shown.size()))
            return false;
        Shown &shown = m_shown[size_t(alert)];
        if (shown.answered || !shown.request.inputText)
            return false;
        shown.inputText = text;
        edited = shown.request.inputEdited;
    }
    if (edited)
        edited(text);
    return true;
}

bool ScriptedAlertPresenter::press(int index, bool tickSuppression, int alert, const std::optional<QString> &typed)
{
    if (typed) {
        {
            std::lock_guard lock(m_mutex);
            alert = unansweredIndex(alert);
        }
        type(*typed, alert);
    }
    AlertCompletion completion;
    int code;
    bool checked;
    QString text;
    {
        std::lock_guard lock(m_mutex);
        alert = unansweredIndex(alert);
        if (alert < 0 || alert >= int(m_shown.size()))
            return false;
        Shown &shown = m_shown[size_t(alert)];
        if (shown.answered || index < 0 || index >= shown.request.buttons.size())
            return false;
        shown.answered = true;
        shown.code = AlertRequest::kFirstButtonCode + index;
        // The box is ticked by the user, on top of its initial state.
        shown.suppressionChecked =
            shown.request.showsSuppression && (tickSuppression || shown.request.suppressionInitiallyChecked);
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

void ScriptedAlertPresenter::presentSavePanel(const std::shared_ptr<SavePanel> &panel, SavePanelCompletion completion)
{
    std::lock_guard lock(m_mutex);
    m_savePanels.push_back({panel, false, 0, {}});
    m_savePanelCompletions.push_back(std::move(completion));
}

bool ScriptedAlertPresenter::answerSavePanel(int response, const QUrl &url, int panel)
{
    SavePanelCompletion completion;
    {
        std::lock_guard lock(m_mutex);
        if (panel < 0) {
            for (int i = int(m_savePanels.size()) - 1; i >= 0 && panel < 0; --i)
                panel = m_savePanels[size_t(i)].answered ? -1 : i;
        }
        if (panel < 0 || panel >= int(m_savePanels.size()) || m_savePanels[size_t(panel)].answered)
            return false;
        SavePanelShown &shown = m_savePanels[size_t(panel)];
        shown.answered = true;
        shown.response = response;
        shown.url = response == kModalResponseOK ? url : QUrl();
        completion = std::move(m_savePanelCompletions[size_t(panel)]);
    }
    if (completion)
        completion(response, response == kModalResponseOK ? url : QUrl());
    return true;
}

std::vector<ScriptedAlertPresenter::SavePanelShown> ScriptedAlertPresenter::savePanels() const
{
    std::lock_guard lock(m_mutex);
    return m_savePanels;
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
