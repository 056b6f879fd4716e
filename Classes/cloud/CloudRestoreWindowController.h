#pragma once
// The sheet that restores from a backup. Left, the catalogue's backups as a
// tree: the selected backup opens and shows its playlists and folders as its
// children, every other backup stays closed. Right, the songs of the chosen
// playlists with whether each can be restored, both lists filtered by a
// field. The restore itself runs in the catalogue and the song library; the
// sheet shows its progress and ends with a results alert.
//
// Everything here runs on the main thread. Steps the sheet defers (the tree
// rebuilt after a change of the open backup, a closed backup selected in
// place of expanding it, restore reports, alert buttons) hold the window
// weakly and do nothing once it is gone.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupPlaylist.h"

#include "CVLSplitView.h"
#include "CVLTableViews.h"
#include "Controllers.h"

#include <QCheckBox>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QModelIndex>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CVLKVOManager;
class PractyxCloudRestoreStats;
class PractyxCloudSyncController;
class QStandardItem;
class QStandardItemModel;
class QWidget;

namespace cloudrestorewindow {
class SongsModel;
class SongsFilter;
class BackupsModel;
} // namespace cloudrestorewindow

class CloudRestoreWindowController : public pf::ui::WindowController {
public:
    // Row heights of the outline.
    static constexpr int kBackupRowHeight = 35;
    static constexpr int kPlaylistRowHeight = 20;
    static inline const QString kLastPlayedCellIdentifier = QStringLiteral("LastPlayedCell");
    static inline const QString kRestorableCellIdentifier = QStringLiteral("RestorableCell");
    static inline const QString kResultsTitle = QStringLiteral("Practyx Config Import Results");

    // None: the program's shared catalogue.
    explicit CloudRestoreWindowController(std::shared_ptr<PractyxCloudSyncController> cloud = nullptr);
    ~CloudRestoreWindowController() override;

    // ---- state ----
    [[nodiscard]] const PractyxCloudBackupDataRef &backupData() const { return m_backupData; }
    // Opens the backup (none closes it); only a real change acts.
    void setBackupData(const PractyxCloudBackupDataRef &backup);
    [[nodiscard]] const QList<PractyxCloudBackupDataRef> &backupsTreeContent() const { return m_treeContent; }
    [[nodiscard]] const QList<PractyxCloudBackupPlaylistRef> &selectedPlaylists() const { return m_selectedPlaylists; }
    [[nodiscard]] const QString &selectedPlaylistName() const { return m_selectedPlaylistName; }
    [[nodiscard]] const QList<PractyxCloudBackupItemRef> &backupItems() const { return m_backupItems; }
    [[nodiscard]] bool backupItemsAllowSelection() const { return m_allowSelection; }
    void setBackupItemsAllowSelection(bool allow);
    [[nodiscard]] bool folderIsSelected() const { return m_folderIsSelected; }
    [[nodiscard]] bool restoreEqualizerPresets() const { return m_restoreEqualizerPresets; }
    void setRestoreEqualizerPresets(bool restore);
    [[nodiscard]] const QString &equalizerPresetRestoreTitle() const { return m_equalizerTitle; }
    [[nodiscard]] const QString &restoreMessage() const { return m_restoreMessage; }
    [[nodiscard]] QString openButtonTitle() const;
    [[nodiscard]] bool canDeleteBackups() const { return m_canDeleteBackups; }
    [[nodiscard]] bool hideRemoveExtraSongs() const { return m_hideRemoveExtraSongs; }
    [[nodiscard]] bool restoreInProgress() const { return m_restoreInProgress; }
    // The songs selected in the table, in the table's order.
    [[nodiscard]] QList<PractyxCloudBackupItemRef> selectedBackupItems() const;

    // ---- actions ----
    void openButtonPressed();
    void restoreAllButtonPressed();
    void deleteBackupButtonPressed();
    void cancelButtonPressed();
    void selectAllBackupItemsButtonPressed();
    void selectNoneBackupItemsButtonPressed();
    void updateBackupsFilterPredicate();
    void updateSongsFilterPredicate();

    // ---- steps ----
    void backupDataSelectionChanged();
    void updateRestoreButtonState();
    void updateEqualizerCheckmark();
    void updateBackupsTreeContent();
    void clearSongsFilter();
    void restoreEqualizerPresetsOnly();
    // A report of the running restore, on the main thread.
    void restoreProgress(float percentDone, bool complete, const QString &resultsString);
    void updateProgressIndicatorWithPercentDone(float percentDone);
    void presentResultsWithTitle(const QString &title, const QString &message);
    void cleanupBindingsBeforeClosing();
    void cancelModalSheet();
    void stopModalSheet();

    // ---- the sync folder ----
    // Sets the folder backups go to (empty: this computer only): this
    // computer's backups move into a chosen folder; stopping leaves the
    // folder's files where they are.
    void chooseSyncFolder(const QString &path);
    [[nodiscard]] QString syncFolderText() const;

    // ---- the outline ----
    // Whether the tree's row stands for a backup, for which backup or
    // playlist, and where the outline shows a backup.
    [[nodiscard]] QModelIndex indexOfBackup(const PractyxCloudBackupDataRef &backup) const;
    [[nodiscard]] QModelIndex indexOfPlaylist(const PractyxCloudBackupPlaylistRef &playlist) const;
    void selectNodes(const QModelIndexList &indexes);

    // ---- the controls ----
    CVLMacOutlineView *backupsOutlineView() const { return m_outline; }
    CVLMacTableView *backupItemsTableView() const { return m_table; }
    CVLSplitView *backupsSplitView() const { return m_split; }
    QLineEdit *backupsFilterSearchField() const { return m_backupsFilter; }
    QLineEdit *songsFilterSearchField() const { return m_songsFilter; }
    QCheckBox *equalizerPresetRestoreCheckBox() const { return m_equalizerBox; }
    QCheckBox *autoImportCheckBox() const { return m_autoImportBox; }
    QCheckBox *removeExtraSongsCheckBox() const { return m_removeExtraBox; }
    QProgressBar *progressIndicator() const { return m_progress; }
    QPushButton *openButton() const { return m_openButton; }
    QPushButton *restoreAllButton() const { return m_restoreAllButton; }
    QPushButton *deleteBackupButton() const { return m_deleteButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *descriptionTextField() const { return m_description; }
    QLabel *restoreMessageField() const { return m_messageLabel; }
    QWidget *backupItemsObscuringView() const { return m_obscuring; }
    QLabel *syncFolderField() const { return m_syncFolderLabel; }
    QPushButton *chooseSyncFolderButton() const { return m_chooseFolderButton; }
    QPushButton *stopSyncingButton() const { return m_stopSyncingButton; }
    // Asks for a folder; tests answer it. None: the platform's folder panel.
    void setFolderChooser(std::function<QString()> chooser) { m_folderChooser = std::move(chooser); }

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    PractyxCloudSyncController &cloud() const;
    QWidget *buildBackupsPane(QWidget *parent);
    QWidget *buildSongsPane(QWidget *parent);
    QWidget *buildSyncFolderRow(QWidget *parent);
    void rearrangeTree();
    void runRestore(const QList<PractyxCloudBackupPlaylistRef> &playlists,
                    const QList<PractyxCloudBackupItemRef> &items);
    void outlineExpanded(const QModelIndex &index);
    void outlineCollapsed(const QModelIndex &index);
    void setSongs(const QList<PractyxCloudBackupItemRef> &items);
    void updateSyncFolderRow();
    void laterIfOpen(std::function<void()> step);
    void updateControlsForRestore();
    void noteSelectionOrder(const QItemSelection &added, const QItemSelection &removed);
    [[nodiscard]] QModelIndexList selectedNodes() const;

    std::shared_ptr<PractyxCloudSyncController> m_cloud;
    PractyxCloudBackupDataRef m_backupData;
    QList<PractyxCloudBackupDataRef> m_treeContent;
    QString m_backupsFilterText;
    QList<PractyxCloudBackupPlaylistRef> m_selectedPlaylists;
    QString m_selectedPlaylistName;
    QList<PractyxCloudBackupItemRef> m_backupItems;
    bool m_allowSelection = false;
    bool m_folderIsSelected = false;
    bool m_restoreEqualizerPresets = true;
    QString m_equalizerTitle;
    QString m_restoreMessage;
    bool m_canDeleteBackups = false;
    bool m_hideRemoveExtraSongs = true;
    bool m_restoreInProgress = false;
    bool m_closing = false;
    bool m_restoreEnabled = false;
    // The backup a running restore reads, kept should the window close it.
    PractyxCloudBackupDataRef m_restoringBackup;
    std::shared_ptr<CVLKVOManager> m_kvo;
    QList<quintptr> m_selectionOrder; // the outline's chosen nodes, first chosen first
    std::function<QString()> m_folderChooser;

    cloudrestorewindow::BackupsModel *m_backupsModel = nullptr;
    cloudrestorewindow::SongsModel *m_songsModel = nullptr;
    cloudrestorewindow::SongsFilter *m_songsProxy = nullptr;
    QPointer<CVLSplitView> m_split;
    QPointer<CVLMacOutlineView> m_outline;
    QPointer<CVLMacTableView> m_table;
    QPointer<QLineEdit> m_backupsFilter;
    QPointer<QLineEdit> m_songsFilter;
    QPointer<QCheckBox> m_equalizerBox;
    QPointer<QCheckBox> m_autoImportBox;
    QPointer<QCheckBox> m_removeExtraBox;
    QPointer<QProgressBar> m_progress;
    QPointer<QPushButton> m_openButton;
    QPointer<QPushButton> m_restoreAllButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QLabel> m_description;
    QPointer<QLabel> m_messageLabel;
    QPointer<QLabel> m_playlistNameLabel;
    QPointer<QWidget> m_obscuring;
    QPointer<QLabel> m_syncFolderLabel;
    QPointer<QPushButton> m_chooseFolderButton;
    QPointer<QPushButton> m_stopSyncingButton;
};
