#pragma once
// The common base of the main window's two waveforms, the overview and the
// zoomed view. It owns the geometry model and the overlay control laid over
// the drawing view, feeds the model from the playback controller (peaks,
// duration, loop, marks, position), answers the drawing view's questions,
// turns wheel and touchpad scrolling over the waveform into scrubbing, takes
// loop drags on the seconds ruler, and owns the right-click menus of the
// background, the two loop handles and the marks.
//
// Scrolling phases: Qt's scroll phases stand for the gesture's bits (begin,
// change, end). A mouse wheel has no phase: each of its events is a begin, a
// change and an end of its own, so a wheel scrubs in steps.
// Main thread only.
#include "MacAudioBaseViewController.h"
#include "MacScrollableWaveformView.h"
#include "MacWaveformControl.h"
#include "PractyxSecondsRulerView.h"
#include "WaveFormScrollViewHelper.h"

#include <QMenu>
#include <QPointF>
#include <QPointer>

#include <memory>

class CVLAudioMark;
class CVLKVOManager;
class MacMarksEditorWindowController;
class QAction;
struct CVLScrollingEvent;

class MacBaseWaveformViewController : public MacAudioBaseViewController,
                                      public CVLScrollableWaveFormDataSource,
                                      public CVLScrollableWaveFormDynamicDataSource,
                                      public CVLWaveFormScrollViewHelperDelegateProtocol,
                                      public MacWaveformControlDelegate,
                                      public PractyxSecondsRulerViewDelegate {
public:
    // The gesture bits the scrubbing reads.
    enum ScrollPhaseBits : int { kPhaseBegan = 1, kPhaseChanged = 4, kPhaseEnded = 8, kPhaseCancelled = 16 };
    // Points one wheel notch stands for, where the device gives no pixel delta.
    static constexpr double kPointsPerWheelNotch = 10;
    // The overview scrubs at a quarter of the finger's travel.
    static constexpr double kFittedScrollFactor = 0.25;
    static constexpr double kZoomedSecondsPerPoint = WaveFormScrollViewHelper::kInitialSecondsPerPoint;

    using MacAudioBaseViewController::MacAudioBaseViewController;
    ~MacBaseWaveformViewController() override;

    const std::shared_ptr<WaveFormScrollViewHelper> &helper() const { return m_helper; }
    MacScrollableWaveformView *waveFormView() const { return m_waveFormView; }
    // Made on first use over the drawing view.
    MacWaveformControl *waveFormControl();

    qint64 waveformDrawingType() const { return m_waveformDrawingType; }
    void setWaveformDrawingType(qint64 type);

    // ---- data sources of the drawing view ----
    QByteArray dataForWaveFormDisplay(quint64 *numSamples, QWidget *view) override;
    double maxDataValueForYScale(QWidget *view) override;
    double drawingOffset(QWidget *view) override;
    qint64 scrollableWaveformDrawingType() override { return m_waveformDrawingType; }
    bool loopEnabled(QWidget *view) override;
    double loopStartOffset(QWidget *view) override;
    double loopEndOffset(QWidget *view) override;
    std::optional<double> scrollOffset(QWidget *) override { return 0.0; }

    // ---- the model's delegate: the base answers, the subclasses override the rest ----
    void refreshDataSourceForAllViews(bool) override {}
    void refreshDisplayForAllViews(bool) override {}
    void refreshLoopOffsetsForAllViews(bool) override {}
    void refreshAudioMarks() override {}
    void refreshForDurationUpdate() override { refreshControls(); }
    void refreshForWaveFormDataUpdate() override {}
    void updateFitDataToBounds(bool) override {}
    void updateForSecondsPerPointChange(double) override { refreshDataSourceForAllViews(true); }
    void updateForDrawingOffsetChange() override {}
    void updateCenterOffset(double, bool) override {}
    double drawingWidth() override { return 0; }

    // ---- feeding ----
    void refreshControls();
    void updateWaveformData();
    virtual void updateForMildChange();
    virtual void updateDisplayForMild(const Song &song, int importStatus, float progress);
    virtual void updateForStatusChange(int status);
    virtual void mediaItemCurrentPositionChangedTo(double position);
    virtual void hideWaveFormViewAnimated(bool) {}
    virtual void showWaveFormViewAnimated(bool) {}
    // Whether the player is exporting (its position reports are then ignored).
    virtual bool playerIsExporting();

    // One scroll event over the waveform, as the drawing view recorded it.
    void handleScrollingEvent(const CVLScrollingEvent &event);

    // ---- menus ----
    QMenu *loopAContextMenu();
    QMenu *loopBContextMenu();
    QMenu *waveformBackgroundContextMenu();
    QMenu *addMarkSubMenu();
    QMenu *audioMarkContextMenu();
    QMenu *labelMenu();
    void addPresetMarkLabelsToMenu(QMenu *menu);
    void menuNeedsUpdate(QMenu *menu);
    void audioMarkLabelMenuSelected(QAction *item);
    void editMarkMenuItemSelected(QAction *item);
    void deleteMarkMenuItemSelected(QAction *item);
    std::shared_ptr<CVLAudioMark> rightClickedMark() const { return m_rightClickedMark.lock(); }
    double rightClickedAtTime() const { return m_rightClickedAtTime; }
    QPointF rightClickLocationInWindow() const { return m_rightClickLocationInWindow; }
    std::shared_ptr<MacMarksEditorWindowController> marksEditorWindowController();

    // ---- the overlay's delegate ----
    void macWaveformControlUserDidStartLeftDragWithEvent(QMouseEvent *event) override;
    void macWaveformControlUserDidLeftDragWithEvent(QMouseEvent *) override {}
    void macWaveformControlUserDidRightClickOnLoopPositionAatLocation(QPointF location) override;
    void macWaveformControlUserDidRightClickOnLoopPositionBatLocation(QPointF location) override;
    void macWaveformControlUserDidRightClickOnMark(const pf::ObjectRef &mark, double time, QPointF location) override;
    void macWaveformControlUserDidRightClickOnBackgroundAtLocation(QPointF location, double time) override;

    // ---- the ruler's delegate: a loop drawn with the mouse ----
    void practyxRulerMouseDownAtTime(double downTime, double draggedToTime, QMouseEvent *event) override;
    void practyxRulerMouseDownAtTimeUpAtTime(double downTime, double upTime) override;
    void practyxRulerDidDoubleClickAtTime(double time) override;
    bool practyxRulerShouldShowCursor() override;

protected:
    // Builds the subclass's widgets (which make the drawing view through
    // makeWaveFormView), then the overlay, the bridges and the observations.
    void loadView() override;
    MacScrollableWaveformView *makeWaveFormView(QWidget *parent);
    // Shows a menu at a screen point; tests record instead.
    virtual void popUpMenu(QMenu *menu, QPointF screenLocation);
    void registerNotificationsForWeakSelf(pf::NotificationCenter &center) override;
    void deregisterNotificationsForParentSelf(pf::NotificationCenter &center) override;
    QPointF lastLeftClickDragPoint() const { return m_lastLeftClickDragPoint; }
    void setLastLeftClickDragPoint(QPointF point) { m_lastLeftClickDragPoint = point; }
    const std::shared_ptr<CVLKVOManager> &kvo() const { return m_kvo; }
    // The player's scrub state (1 Play, 2 Scrubbing, 3 Scrolling).
    void setUserScrubAction(quint64 action);
    bool playerUserIsScrubbing();

private:
    QMenu *contextMenuForLoopIsLoopB(bool loopB);
    QAction *addChainItem(QMenu *menu, const char *title, const char *action);
    std::shared_ptr<CVLAudioMark> markForItem(QAction *item);
    void retagMarkMenu(qint64 index);

    std::shared_ptr<WaveFormScrollViewHelper> m_helper;
    QPointer<MacScrollableWaveformView> m_waveFormView;
    QPointer<MacWaveformControl> m_waveFormControl;
    qint64 m_waveformDrawingType = 0;
    std::shared_ptr<CVLKVOManager> m_kvo;
    std::shared_ptr<pf::Object> m_statusObserver;
    std::unique_ptr<QMenu> m_loopAContextMenu, m_loopBContextMenu, m_backgroundMenu, m_markMenu;
    QPointer<QMenu> m_addMarkSubMenu, m_labelMenu;
    std::weak_ptr<CVLAudioMark> m_rightClickedMark;
    double m_rightClickedAtTime = 0;
    QPointF m_rightClickLocationInWindow;
    QPointF m_lastLeftClickDragPoint;
    std::shared_ptr<MacMarksEditorWindowController> m_marksEditorWindowController;
};
