#include "AlertPresenter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace pf {

namespace {

std::mutex g_presenterMutex;
std::shared_ptr<AlertPresenter> g_presenter;
QPointer<QWidget> g_mainWindow;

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

} // namespace pf
