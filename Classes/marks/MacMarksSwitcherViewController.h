#pragma once
// Shows the editor of one mark at a time and steps through the current
// song's rows in their sorted order. Two mark editors take turns, so the old
// mark's editor slides out while the new one slides in; the Segue row has an
// editor of its own. Editing is live (the editors write into the rows), so
// there is no cancel: OK only ends editing. With buttons it sits in the marks
// editor window; without, under the marks list. Main thread only.
#include "CVLMacUIView.h"
#include "MacAudioBaseViewController.h"

#include <QPointer>
#include <QPushButton>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class CVLAudioMarkProxy;
class CVLKVOManager;
class MacMarksEditorViewController;
class MacSegueEditorViewController;

class MacMarksSwitcherProtocol {
public:
    virtual ~MacMarksSwitcherProtocol();
    // Whether the host can be closed from the switcher (OK shows only then).
    [[nodiscard]] virtual bool implementsClose() const { return true; }
    virtual void close() {}
};

class MacMarksSwitcherViewController : public MacAudioBaseViewController {
public:
    using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr qint64 kNoSelection = -2;
    static constexpr int kButtonBarHeight = 31;
    static constexpr double kSlideDuration = 0.2;
    static constexpr double kLabelFocusDelay = 0.3;

    // One editor's place: its container, how far it sits from the visible
    // area's left edge, whether it is parked past the right edge, and the
    // number of the slide it last took part in.
    struct Record {
        QString name;
        QPointer<CVLMacUIView> view;
        double leading = 0;
        bool leftEdgeInstalled = false;
        std::shared_ptr<MacAudioBaseViewController> editor;
        std::optional<quint64> animation;
    };

    MacMarksSwitcherViewController();
    explicit MacMarksSwitcherViewController(Playback playback);
    ~MacMarksSwitcherViewController() override;

    void setDelegate(const std::weak_ptr<MacMarksSwitcherProtocol> &delegate);
    bool showButtons() const { return m_showButtons; }
    void setShowButtons(bool show);
    bool okButtonHidden() const { return m_okButtonHidden; }
    bool nextButtonEnabled() const { return m_nextEnabled; }
    bool previousButtonEnabled() const { return m_previousEnabled; }

    Proxy selectedAudioMarkProxy() const { return m_proxy; }
    void setSelectedAudioMarkProxy(const Proxy &proxy) { setSelectedAudioMarkProxy(proxy, false); }
    void setSelectedAudioMarkProxy(const Proxy &proxy, bool animated);
    QString title() const { return m_title; }
    // Runs at each change of the title (the window shows it).
    void setTitleChangedBlock(std::function<void(const QString &)> block) { m_titleChanged = std::move(block); }

    QList<Proxy> sortedAudioMarkProxyArray() const { return m_list; }
    qint64 selectionIndex() const { return m_selectionIndex; }
    void setSelectionIndex(qint64 index) { setSelectionIndex(index, true); }
    void setSelectionIndex(qint64 index, bool animated);
    qint64 prevSelectionIndex() const { return m_prevSelectionIndex; }
    qint64 maxSelectionIndex() const { return m_maxSelectionIndex; }
    quint64 selectionAnimationIndex() const { return m_selectionAnimationIndex; }

    std::shared_ptr<MacMarksEditorViewController> evenMarksEditor();
    std::shared_ptr<MacMarksEditorViewController> oddMarksEditor();
    std::shared_ptr<MacSegueEditorViewController> segueEditor();
    const Record &evenRecord() const { return m_records[kEven]; }
    const Record &oddRecord() const { return m_records[kOdd]; }
    const Record &segueRecord() const { return m_records[kSegue]; }
    const Record *onScreenRecord() const { return m_onScreen; }
    QWidget *editorContainerView() const { return m_area; }

    void previousButtonPressed();
    void nextButtonPressed();
    void okButtonPressed();
    QPushButton *previousButton() const { return m_previousButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *okButton() const { return m_okButton; }

    // Re-places the containers after the visible area changed size.
    void placeRecords();

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    enum RecordIndex { kEven = 0, kOdd = 1, kSegue = 2 };

    void setupMacMarksSwitcherViewController();
    void sortedListChanged();
    void setMaxSelectionIndex(qint64 index);
    void setupButtonEnabled();
    void setupShowButtons();
    void setupTitle();
    void setTitle(const QString &title);
    void updateSelectionIndexAnimated(bool animated);
    void resetSelectionIndex();
    void setupForSelectionIndexAnimated(bool animated);
    Record *viewWithConstraintsForSelection();
    void moveViewWithConstraints(Record *record, bool offScreen, bool toFromRight, bool animated);
    void completeMoveViewWithConstraints(Record *record, bool offScreen, bool animated);
    void park(Record &record);
    void place(Record &record, bool animated);
    MacMarksEditorViewController *markEditorOf(const Record &record) const;
    qint64 indexOf(const Proxy &proxy) const;
    void clearFocus();

    std::shared_ptr<CVLKVOManager> m_kvo, m_proxyKvo;
    std::weak_ptr<MacMarksSwitcherProtocol> m_delegate;
    bool m_showButtons = false;
    bool m_okButtonHidden = true;
    bool m_nextEnabled = false, m_previousEnabled = false;
    Proxy m_proxy;
    QString m_selectedAudioMarkType;
    QString m_title;
    std::function<void(const QString &)> m_titleChanged;
    QList<Proxy> m_list;
    qint64 m_selectionIndex = kNoSelection;
    qint64 m_prevSelectionIndex = kNoSelection;
    qint64 m_maxSelectionIndex = -1;
    quint64 m_selectionAnimationIndex = 0;
    quint64 m_evenOddCounter = 0;
    std::shared_ptr<MacMarksEditorViewController> m_even, m_odd;
    std::shared_ptr<MacSegueEditorViewController> m_segue;
    std::array<Record, 3> m_records;
    Record *m_onScreen = nullptr;
    QPointer<QWidget> m_area, m_buttonBar;
    QPointer<QPushButton> m_previousButton, m_nextButton, m_okButton;
};
