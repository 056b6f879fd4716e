#pragma once
// The marks list of the side bar: the current song's rows (the Segue row
// first while Segue is on) in one column, kept in step with the mark the user
// last chose, with jumps on clicks, the arrow, Space and Delete keys, the
// confirmation before deleting, the editor window on a row, row heights from
// the notes and Segue changes, and the collapsible Segue pane under the list.
// It also mirrors the configuration's label presets for the rows' label combo
// boxes. Main thread only.
#include "CVLMacUIView.h"
#include "MacAudioBaseViewController.h"
#include "MacMarksTableCellView.h"
#include "MacMarksTableView.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>

class CVLAudioMark;
class CVLAudioMarkLabel;
class CVLAudioMarkProxy;
class CVLArrayController;
class CVLKVOManager;
class CVLLayoutConstraint;
class MacMarksEditorWindowController;
class MacMarksSwitcherViewController;
class QCheckBox;
class QMenu;

namespace pf {
class KeyWatch;
}

class MacMarksTableViewController : public MacAudioBaseViewController,
                                    public MacMarksTableViewProtocol,
                                    public MacMarksTableViewHost,
                                    public CVLMacTableViewKeyPressProtocol {
public:
    using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
    using Mark = std::shared_ptr<CVLAudioMark>;
    using Label = std::shared_ptr<CVLAudioMarkLabel>;
    using Editors = std::function<QList<std::shared_ptr<MacMarksEditorWindowController>>()>;

    static constexpr double kReselectDelay = 0.25;
    static constexpr double kSegueSlideDuration = 0.2;
    static constexpr double kSegueRowHeight = 50;
    static constexpr double kPlainRowHeight = 58;
    static constexpr double kNoteEditingRowHeight = 104;
    static constexpr double kMinimumRowHeight = 42;
    static constexpr double kNoteWidthInset = 33;
    static constexpr double kNoteHeightLimit = 600;
    static constexpr double kNoteRowExtra = 47;
    static constexpr double kSegueChangeRowHeight = 11;
    static constexpr double kSegueChangesExtra = 6;
    static constexpr quint64 kAutoPlayBit = 1;
    static constexpr quint64 kPlayNextBit = 2;

    MacMarksTableViewController();
    explicit MacMarksTableViewController(Playback playback);
    ~MacMarksTableViewController() override;

    // ---- seams the application fills ----
    // The other marks editor windows (the waveforms') that follow the current mark.
    void setOtherMarksEditors(Editors editors) { m_otherEditors = std::move(editors); }
    // Replaces QApplication::beep for the whole process; empty restores it.
    static void setBeeper(std::function<void()> beeper);

    // ---- parts ----
    [[nodiscard]] MacMarksTableView *marksTableView();
    [[nodiscard]] MacMarksTableModel *marksModel() const { return m_model; }
    // Its content is the playback controller's rows; its selection the list's.
    [[nodiscard]] const std::shared_ptr<CVLArrayController> &marksArrayController() const
    {
        return m_marksArrayController;
    }
    [[nodiscard]] MacMarksTableCellView *editorCell() const { return m_editorCell; }
    [[nodiscard]] int editorCellRow() const { return m_editorRow; }
    [[nodiscard]] QPushButton *deleteMarkButton() const { return m_deleteMarkButton; }
    [[nodiscard]] QAbstractButton *segueEditorButton() const { return m_segueButton; }
    [[nodiscard]] CVLMacUIView *segueEditorView() const { return m_segueEditorView; }
    [[nodiscard]] QWidget *segueContainerView() const { return m_segueContainerView; }
    [[nodiscard]] double segueEditorHeight() const { return m_segueEditorHeight; }
    [[nodiscard]] std::shared_ptr<MacMarksEditorWindowController> marksEditorWindowController();
    [[nodiscard]] std::shared_ptr<MacMarksSwitcherViewController> segueSwitcherViewController();
    // The selected rows, in list order.
    [[nodiscard]] QList<int> selectedRows() const;
    [[nodiscard]] QList<Proxy> selectedProxies() const;
    void selectRows(const QList<int> &rows);

    // ---- what the application asks ----
    void showMarksEditorForAudioMark(const Mark &mark);

    // ---- selection, jumps, keys, deletion ----
    void selectCurrentAudiomarkAndScroll(bool scroll);
    void scrollToAudioMark(const Mark &mark);
    void scrollRowToVisible(int row, bool animated);
    // The row a proxy takes by its sorted index; -1 for none.
    [[nodiscard]] int rowForAudioMarkProxy(const Proxy &proxy) const;
    void tableViewAction();
    [[nodiscard]] bool tableViewShouldSelectRow(int row) override;
    // Up and down arrows; `firstResponder` is the widget with the keyboard focus.
    void handleKeyboardEquivalentWithArrowKey(QKeyEvent *event, QWidget *firstResponder);
    // Space: true when it was taken (the answer to type-selecting is always no).
    bool tableViewShouldTypeSelect(QKeyEvent *event);
    // Nil `sender` is the Delete key.
    void deleteMarkButtonPressed(const QVariant &sender);
    void deleteMenuItemSelected() { deleteMarkButtonPressed(QStringLiteral("menu")); }
    void editMenuItemSelected();
    // The context menu's items: only with a clicked row.
    [[nodiscard]] bool validateMenuItem() const;
    [[nodiscard]] QMenu *contextMenu();
    bool cvlDeleteSelectionFromTableView(QAbstractItemView *view) override;

    // ---- heights ----
    [[nodiscard]] double tableViewHeightOfRow(int row) override;
    void tableViewNoteHeightOfRowsWithIndexesChangedNotAnimated(const QList<int> &rows);

    // ---- the cells' table ----
    [[nodiscard]] Proxy noteEditingMarkProxy() const override { return m_noteEditingMarkProxy.lock(); }
    void setNoteEditingMarkProxy(const Proxy &proxy) override;
    void tableViewRowHeightChangeForAudioMarkProxy(const Proxy &proxy) override;

    // ---- the Segue pane ----
    [[nodiscard]] bool showSegueEditor() const { return m_showSegueEditor; }
    void setShowSegueEditor(bool show) { setShowSegueEditor(show, true); }
    void setShowSegueEditor(bool show, bool animated);
    void doShowSegueEditorAnimated(bool animated);
    [[nodiscard]] bool didAutomaticallyShowSegueEditor() const { return m_didAutomaticallyShowSegueEditor; }
    [[nodiscard]] bool useAnimation() const { return true; }
    void segueChanged();

    // ---- the selection mode's two bits ----
    [[nodiscard]] bool autoPlayEnabled() const { return m_autoPlayEnabled; }
    [[nodiscard]] bool playNextEnabled() const { return m_playNextEnabled; }
    void setAutoPlayEnabled(bool on);
    void setPlayNextEnabled(bool on);
    void setupMarkSelectionMode();

    // ---- the label presets ----
    [[nodiscard]] const QList<Label> &audioMarkLabels() const { return m_audioMarkLabels; }
    [[nodiscard]] const QStringList &presetLabels() const { return m_presetLabels; }
    void replaceAllAudioMarkLabels();
    void insertAudioMarkLabel(const Label &label, qsizetype index);
    void removeAudioMarkLabel(const Label &label);
    void setupPresetLabels();
    void doSetupPresetLabels();

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void setupMacMarksTableViewController();
    void setupCdKVO();
    void audioMarkLabelsChanged(const QVariantMap &change);
    void observePlayback();
    void arrangedObjectsChanged();
    void proxyChanged(CVLAudioMarkProxy &proxy);
    void flushChangedRows();
    void userSelectionChanged();
    void reselectLater();
    void handToEditors(const Proxy &proxy, bool everyEditor);
    [[nodiscard]] Proxy firstSelectedProxy() const;
    [[nodiscard]] double measuredRowHeight(const Proxy &proxy) const;
    void setModeBit(bool &stored, const QString &key, bool on, quint64 bit);
    void buildBottomBar(QWidget *view);
    void buildSeguePane(QWidget *view);
    void placeEditorCell();
    void chooseEditorRow();

    // MacMarksTableViewHost
    void tableViewPointerOverRow(int row) override;
    void tableViewRowsMoved() override;
    void tableViewContextMenu(QPoint viewportPosition) override;
    [[nodiscard]] bool tableViewHandleKey(QKeyEvent *event) override;

    std::shared_ptr<CVLKVOManager> m_kvoManager, m_cdKvoManager;
    std::shared_ptr<pf::KeyWatch> m_rowWatch;
    std::shared_ptr<CVLArrayController> m_marksArrayController;
    Editors m_otherEditors;
    std::weak_ptr<CVLAudioMarkProxy> m_noteEditingMarkProxy;
    std::weak_ptr<CVLAudioMark> m_pendingEditorMark;
    bool m_skipNextSelection = false;
    std::shared_ptr<MacMarksEditorWindowController> m_marksEditorWindowController;
    std::shared_ptr<MacMarksSwitcherViewController> m_segueSwitcherViewController;
    double m_segueEditorHeight = -1.0;
    bool m_showSegueEditor = false;
    bool m_didAutomaticallyShowSegueEditor = false;
    bool m_autoPlayEnabled = false;
    bool m_playNextEnabled = false;
    QList<Label> m_audioMarkLabels;
    QStringList m_presetLabels;
    QList<double> m_heights; // per row; below 0: not measured yet
    QList<int> m_changedRows;
    bool m_flushScheduled = false;
    int m_pointerRow = -1;
    int m_measuredWidth = -1; // the list's width the notes were measured at
    int m_editorRow = -1;

    QPointer<MacMarksTableView> m_table;
    QPointer<MacMarksTableModel> m_model;
    QPointer<MacMarksSelectionModel> m_selection;
    QPointer<MacMarksRowDelegate> m_delegate;
    QPointer<MacMarksTableCellView> m_editorCell;
    QPointer<QWidget> m_bottomMenuView;
    QPointer<QPushButton> m_deleteMarkButton;
    QPointer<QAbstractButton> m_segueButton;
    QPointer<QCheckBox> m_autoPlayButton, m_playNextButton;
    QPointer<CVLMacUIView> m_segueEditorView;
    QPointer<QWidget> m_segueContainerView;
    QPointer<CVLLayoutConstraint> m_segueEditorHeightConstraint, m_segueContainerHeightConstraint;
    QPointer<QMenu> m_contextMenu;
    // Lets queued follow-ups find out that the controller is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
