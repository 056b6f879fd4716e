#pragma once

// Puts a question to the user and reports the button pressed. The program
// talks to the presenter installed process-wide; the default one shows a
// window-modal message box on the registered main window, and tests install a
// scripted presenter that answers as the test says.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QDialog;

namespace pf {

struct AlertRequest {
    QString title;   // the headline
    QString message; // the informative text
    // Button titles in the order they are added; the first is the default
    // button. Button i answers the code kFirstButtonCode + i.
    QStringList buttons;
    // The button Escape (or closing the window) presses; -1: none, and the
    // alert then waits for a button.
    int cancelButton = -1;
    bool showsSuppression = false;
    QString suppressionTitle; // empty: the usual "Do not show this message again"
    bool suppressionInitiallyChecked = false;
    QPointer<QWidget> window; // the window the alert belongs to; none: free-standing
    // An input field starting with this text; none: no field.
    std::optional<QString> inputText;
    // Hears the input field's text after every edit, so that a caller can
    // follow it keystroke by keystroke.
    std::function<void(const QString &text)> inputEdited;

    static constexpr int kFirstButtonCode = 1000;
};

// The answers of panels and sheets.
inline constexpr int kModalResponseCancel = 0;
inline constexpr int kModalResponseOK = 1;
inline constexpr int kModalResponseContinue = -1002;

// A panel that lets the user pick existing files or folders.
struct OpenPanelRequest {
    QString title;   // the window title
    QString message; // shown above the file list; empty: none
    QString prompt;  // the accept button's title; empty: the dialog's own
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    // MIME type names of the files listed; empty: every file.
    QStringList allowedMimeTypes;
    // File extensions listed besides those types, for the program's own
    // files that no MIME type names.
    QStringList allowedExtensions;
    QString directory;        // the folder it opens in; empty: the dialog's choice
    QPointer<QWidget> window; // the window it is a sheet on; none: the main window
    // Widgets of the caller's own, placed below the file list; the panel
    // hands them back (unparented) when it closes.
    QPointer<QWidget> accessory;
};

// A panel that asks where to save a new file. Its owner may change the
// allowed types while it is up (a format menu in the accessory); a shown
// panel follows at once.
class SavePanel {
public:
    QString title;
    QString message;        // shown below the file list; empty: none
    QString directory;      // the folder it opens in; empty: the dialog's choice
    QString nameFieldValue; // the proposed file name
    // Widgets of the caller's own, placed in the panel below the file list;
    // the panel does not own them.
    QPointer<QWidget> accessory;
    QPointer<QWidget> window; // the window it is a sheet on; none: the main window

    QStringList allowedMimeTypes() const { return m_allowedMimeTypes; }
    // MIME type names; the first type's first extension becomes the default suffix.
    void setAllowedMimeTypes(const QStringList &types);
    // File extensions, for the program's own types that no MIME type names
    // (used when no MIME types are set); the first is the default suffix.
    QStringList allowedFileExtensions() const { return m_allowedFileExtensions; }
    void setAllowedFileExtensions(const QStringList &extensions);
    // Set by the presenter that shows the panel: hears every change of the types.
    std::function<void()> allowedTypesChanged;

private:
    QStringList m_allowedMimeTypes;
    QStringList m_allowedFileExtensions;
};

// Called once, on the main thread: kModalResponseOK with the chosen URLs, or
// kModalResponseCancel with none.
using OpenPanelCompletion = std::function<void(int response, const QList<QUrl> &urls)>;
// Called once, on the main thread: kModalResponseOK with the file's URL, or
// kModalResponseCancel with an empty one.
using SavePanelCompletion = std::function<void(int response, const QUrl &url)>;
// Called once, on the main thread, with the code the sheet was ended with.
using SheetCompletion = std::function<void(int response)>;

// Called once, on the main thread, with the pressed button's code, the
// state of the suppression box and the input field's text (empty without a
// field) at the moment of the press.
using AlertCompletion = std::function<void(int code, bool suppressionChecked, const QString &inputText)>;

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and returns at once: no nested event loop.
    virtual void present(const AlertRequest &request, AlertCompletion completion) = 0;
    // Shows an open panel and returns at once.
    virtual void presentOpenPanel(const OpenPanelRequest &request, OpenPanelCompletion completion) = 0;
    // Shows a save panel and returns at once; the panel stays alive until the completion ran.
    virtual void presentSavePanel(const std::shared_ptr<SavePanel> &panel, SavePanelCompletion completion) = 0;
    // Puts `sheet` (a top-level widget the caller keeps alive until the
    // completion ran) window-modal on `parent`, else on the main window, and
    // returns at once. The sheet stays up until endSheet.
    virtual void beginSheet(QWidget *sheet, QWidget *parent, SheetCompletion completion) = 0;
    // Takes the sheet down and runs its completion with `response`; nothing
    // when the sheet is not up.
    virtual void endSheet(QWidget *sheet, int response) = 0;

    // The presenter in use (the message-box one unless another was installed).
    static std::shared_ptr<AlertPresenter> current();
    // Installs a presenter (none: the message-box one); answers the previous one
    // so that a test can put it back.
    static std::shared_ptr<AlertPresenter> install(std::shared_ptr<AlertPresenter> presenter);
};

// Alerts: a window-modal dialog, opened with open() so the caller's event
// loop keeps running; parented to the request's window, else to the
// registered main window, else application-modal. Its buttons stand in the
// request's order (never regrouped by role), the first is the default one
// (Return). Open panels are window-modal, non-native QFileDialogs opened the
// same way; a sheet is a window-modal dialog window on its parent (a dialog's
// own rejection, as by Escape, ends it with kModalResponseCancel).
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest &request, AlertCompletion completion) override;
    void presentOpenPanel(const OpenPanelRequest &request, OpenPanelCompletion completion) override;
    void presentSavePanel(const std::shared_ptr<SavePanel> &panel, SavePanelCompletion completion) override;
    void beginSheet(QWidget *sheet, QWidget *parent, SheetCompletion completion) override;
    void endSheet(QWidget *sheet, int response) override;
    // The alert window present() opens, built but not shown (the gallery shows it in place).
    static QDialog *buildAlertDialog(const AlertRequest &request, AlertCompletion completion, QWidget *parent);

    static void setMainWindow(QWidget *window);
    static QWidget *mainWindow();
};

// Records every alert; the test presses a button when it likes, or sets an
// answer that is given as soon as an alert arrives.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    struct Shown {
        AlertRequest request;
        bool answered = false;
        int code = 0;
        bool suppressionChecked = false;
        QString inputText; // what the field holds (at the press, once answered)
    };

    void present(const AlertRequest &request, AlertCompletion completion) override;

    // Presses button `index` (0-based, in the request's order) of the alert
    // shown `alert`-th (0-based; -1: the latest unanswered). `typed` is what
    // the user typed into the input field over its starting text. Answers
    // false when there is no such alert or button, or it was answered already.
    bool press(int index, bool tickSuppression = false, int alert = -1,
               const std::optional<QString> &typed = std::nullopt);
    // The user edits the input field of alert `alert` (-1: the latest
    // unanswered) to `text`: the request hears it as after a keystroke, and a
    // later press without `typed` reports it. False without such a field.
    bool type(const QString &text, int alert = -1);
    // From now on every new alert is answered at once with this button.
    void answerImmediately(int index, bool tickSuppression = false);
    void stopAnsweringImmediately();

    std::vector<Shown> shown() const;
    int pendingCount() const;

    // Open panels are recorded and answered when the test says.
    struct PanelShown {
        OpenPanelRequest request;
        bool answered = false;
        int response = 0;
        QList<QUrl> urls;
    };
    void presentOpenPanel(const OpenPanelRequest &request, OpenPanelCompletion completion) override;
    // Answers the panel shown `panel`-th (-1: the latest unanswered); false
    // when there is no such panel or it was answered already.
    bool answerOpenPanel(int response, const QList<QUrl> &urls = {}, int panel = -1);
    std::vector<PanelShown> openPanels() const;

    // Save panels are recorded and answered when the test says.
    struct SavePanelShown {
        std::shared_ptr<SavePanel> panel;
        bool answered = false;
        int response = 0;
        QUrl url;
    };
    void presentSavePanel(const std::shared_ptr<SavePanel> &panel, SavePanelCompletion completion) override;
    // Answers the save panel shown `panel`-th (-1: the latest unanswered);
    // false when there is no such panel or it was answered already.
    bool answerSavePanel(int response, const QUrl &url = {}, int panel = -1);
    std::vector<SavePanelShown> savePanels() const;

    // Sheets are recorded, never shown; whoever ends them (the sheet's own
    // buttons, or the test) calls endSheet.
    struct SheetShown {
        QPointer<QWidget> sheet;
        QPointer<QWidget> parent; // as asked, else the main window
        bool ended = false;
        int response = 0;
    };
    void beginSheet(QWidget *sheet, QWidget *parent, SheetCompletion completion) override;
    void endSheet(QWidget *sheet, int response) override;
    std::vector<SheetShown> sheets() const;
    // The latest sheet still up; none when none is.
    QWidget *currentSheet() const;

private:
    int unansweredIndex(int alert) const;

    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::vector<AlertCompletion> m_completions;
    int m_autoIndex = -1;
    bool m_autoSuppress = false;
    std::vector<PanelShown> m_panels;
    std::vector<OpenPanelCompletion> m_panelCompletions;
    std::vector<SavePanelShown> m_savePanels;
    std::vector<SavePanelCompletion> m_savePanelCompletions;
    std::vector<SheetShown> m_sheets;
    std::vector<SheetCompletion> m_sheetCompletions;
};

} // namespace pf
