#pragma once
// The strip beside the main window's centre with two panes side by side: the
// up-next queue first, then the marks list. Either, both or neither shows;
// the strip is as wide as what shows, and a pane slides in and out. The
// window gives it the width constraint of its container, toggles the panes,
// and restores the two flags. Main thread only.
#include "CVLLayoutConstraint.h"
#include "MacAudioBaseViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

class MacMarksTableViewController;
class QAbstractItemView;

class DozUduzoAndMarksSideBarViewController : public MacAudioBaseViewController {
public:
    // The pane widths: the strip slides whole panes, it never squeezes one.
    static constexpr double kUpNextPaneWidth = 260;
    static constexpr double kMarksPaneWidth = 340;
    static constexpr double kSlideDuration = 0.1;

    // The up-next queue lives above this layer; the window hands in a way to
    // make it and the two things the strip asks of it.
    struct UpNextPane {
        std::shared_ptr<pf::ui::ViewController> controller;
        std::function<void(bool)> setShowPlaylistSummary;
        std::function<QAbstractItemView *()> tableView;
    };

    DozUduzoAndMarksSideBarViewController();
    explicit DozUduzoAndMarksSideBarViewController(Playback playback);
    ~DozUduzoAndMarksSideBarViewController() override;

    // Set before the view loads; without one the up-next pane stays empty.
    void setUpNextQueueFactory(std::function<UpNextPane()> factory) { m_upNextFactory = std::move(factory); }
    // The view the keyboard goes to when a pane hides (the main area's current view).
    void setModalViewProvider(std::function<QWidget *()> provider) { m_modalView = std::move(provider); }

    [[nodiscard]] std::shared_ptr<MacMarksTableViewController> marksTableViewController();
    [[nodiscard]] std::shared_ptr<pf::ui::ViewController> upNextQueueViewController();

    [[nodiscard]] bool marksVisible() const { return m_marksVisible; }
    [[nodiscard]] bool upNextVisible() const { return m_upNextVisible; }
    [[nodiscard]] bool isSomethingVisible() const { return m_marksVisible || m_upNextVisible; }
    [[nodiscard]] double requiredWidth() const { return m_requiredWidth; }
    void setMarksVisible(bool visible) { setMarksVisible(visible, true); }
    void setUpNextVisible(bool visible) { setUpNextVisible(visible, true); }
    void setMarksVisible(bool visible, bool animated);
    void setUpNextVisible(bool visible, bool animated);

    // The constraints of the strip's container in the window; the width one
    // takes the strip's total width. Without one the strip sizes its own view.
    void setOuterContainerViewWidthConstraint(CVLLayoutConstraint *constraint);
    void setOuterContainerViewLeadingConstraint(CVLLayoutConstraint *constraint);
    [[nodiscard]] CVLLayoutConstraint *outerContainerViewWidthConstraint() const { return m_outerWidth; }

    void adjustViewsAnimated(bool animated);

    [[nodiscard]] QWidget *upNextContainerView() const { return m_upNextContainer; }
    [[nodiscard]] QWidget *marksContainerView() const { return m_marksContainer; }
    [[nodiscard]] CVLLayoutConstraint *upNextContainerViewLeadingConstraint() const { return m_upNextLeading; }
    [[nodiscard]] CVLLayoutConstraint *marksContainerViewLeadingConstraint() const { return m_marksLeading; }

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void setPaneVisible(bool &flag, const QString &key, bool visible, bool animated, bool marks);
    QWidget *makeContainer(QWidget *view, const char *name, double width, QPointer<CVLLayoutConstraint> &leading);

    std::function<UpNextPane()> m_upNextFactory;
    std::function<QWidget *()> m_modalView;
    std::shared_ptr<MacMarksTableViewController> m_marksTableViewController;
    UpNextPane m_upNext;
    bool m_upNextMade = false;
    bool m_marksVisible = false;
    bool m_upNextVisible = false;
    double m_requiredWidth = 0;
    QPointer<QWidget> m_upNextContainer, m_marksContainer;
    QPointer<CVLLayoutConstraint> m_upNextLeading, m_marksLeading;
    QPointer<CVLLayoutConstraint> m_outerWidth, m_outerLeading;
};
