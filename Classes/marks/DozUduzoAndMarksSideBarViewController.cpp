#include "DozUduzoAndMarksSideBarViewController.h"

#include "AnimationContext.h"
#include "CVLLayoutConstraint.h"
#include "MacMarksTableViewController.h"
#include "MainWindowViewsSupport.h"

#include <QAbstractItemView>

using MainWindowViewsSupport::text;

DozUduzoAndMarksSideBarViewController::DozUduzoAndMarksSideBarViewController() = default;

DozUduzoAndMarksSideBarViewController::DozUduzoAndMarksSideBarViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

DozUduzoAndMarksSideBarViewController::~DozUduzoAndMarksSideBarViewController() = default;

bool DozUduzoAndMarksSideBarViewController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == QLatin1String("marksVisible") || key == QLatin1String("upNextVisible"))
        return false;
    return MacAudioBaseViewController::automaticallyNotifiesObserversForKey(key);
}

std::shared_ptr<MacMarksTableViewController> DozUduzoAndMarksSideBarViewController::marksTableViewController()
{
    if (!m_marksTableViewController) {
        m_marksTableViewController = std::make_shared<MacMarksTableViewController>(audioPlaybackController());
        m_marksTableViewController->setAppController(appController());
        m_marksTableViewController->setCd(cd());
    }
    return m_marksTableViewController;
}

std::shared_ptr<pf::ui::ViewController> DozUduzoAndMarksSideBarViewController::upNextQueueViewController()
{
    if (!m_upNextMade) {
        m_upNextMade = true;
        if (m_upNextFactory)
            m_upNext = m_upNextFactory();
    }
    return m_upNext.controller;
}

void DozUduzoAndMarksSideBarViewController::setOuterContainerViewWidthConstraint(CVLLayoutConstraint *constraint)
{
    m_outerWidth = constraint;
    if (m_outerWidth && didLoadView())
        m_outerWidth->setConstant(m_requiredWidth);
}

void DozUduzoAndMarksSideBarViewController::setOuterContainerViewLeadingConstraint(CVLLayoutConstraint *constraint)
{
    m_outerLeading = constraint;
}

QWidget *DozUduzoAndMarksSideBarViewController::makeContainer(QWidget *view, const char *name, double width,
                                                              QPointer<CVLLayoutConstraint> &leading)
{
    using A = CVLLayoutConstraint::Attribute;
    using R = CVLLayoutConstraint::Relation;
    auto *container = new QWidget(view);
    container->setObjectName(QString::fromLatin1(name));
    CVLLayout::addConstraint(view, new CVLLayoutConstraint(container, A::Top, R::Equal, 0));
    CVLLayout::addConstraint(view, new CVLLayoutConstraint(container, A::Bottom, R::Equal, 0));
    CVLLayout::addConstraint(container, new CVLLayoutConstraint(container, A::Width, R::Equal, width));
    leading = new CVLLayoutConstraint(container, A::Left, R::Equal, 0);
    CVLLayout::addConstraint(view, leading);
    return container;
}

void DozUduzoAndMarksSideBarViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("sideBar"));
    view->setAccessibleName(text("Side Bar"));
    // The marks pane first, so that a hidden one slides under the up-next pane.
    m_marksContainer = makeContainer(view, "marksContainerView", kMarksPaneWidth, m_marksLeading);
    m_upNextContainer = makeContainer(view, "upNextContainerView", kUpNextPaneWidth, m_upNextLeading);
}

void DozUduzoAndMarksSideBarViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    QWidget *marks = marksTableViewController()->view();
    marks->setParent(m_marksContainer);
    CVLLayout::pinToAllEdges(marks);
    if (const auto upNext = upNextQueueViewController()) {
        QWidget *queue = upNext->view();
        queue->setParent(m_upNextContainer);
        CVLLayout::pinToAllEdges(queue);
        if (m_upNext.setShowPlaylistSummary)
            m_upNext.setShowPlaylistSummary(true);
    }
    if (!m_outerWidth) {
        m_outerWidth = new CVLLayoutConstraint(view(), CVLLayoutConstraint::Attribute::Width,
                                               CVLLayoutConstraint::Relation::Equal, 0);
        CVLLayout::addConstraint(view(), m_outerWidth);
    }
    for (const char *key : {"marksVisible", "upNextVisible"}) {
        const QString name = QString::fromLatin1(key);
        willChangeValueForKey(name);
        (key[0] == 'm' ? m_marksVisible : m_upNextVisible) = false;
        didChangeValueForKey(name);
    }
    adjustViewsAnimated(false);
}

void DozUduzoAndMarksSideBarViewController::adjustViewsAnimated(bool animated)
{
    if (!didLoadView())
        return;
    QWidget *super = view()->parentWidget();
    if (animated && super)
        CVLLayout::layoutSubtreeIfNeeded(super);
    double upNextLeading = 0;
    double x = 0;
    if (m_upNextVisible) {
        x = kUpNextPaneWidth + 1;
    } else {
        upNextLeading = -1 - kUpNextPaneWidth;
    }
    m_upNextContainer->setVisible(m_upNextVisible);
    double marksLeading = x;
    if (m_marksVisible)
        x += kMarksPaneWidth + 1;
    else
        marksLeading = x - kMarksPaneWidth;
    m_marksContainer->setVisible(m_marksVisible);
    const auto apply = [&](bool slide) {
        const std::pair<CVLLayoutConstraint *, double> moves[] = {
            {m_upNextLeading, upNextLeading}, {m_marksLeading, marksLeading}, {m_outerWidth, x}};
        for (const auto &[constraint, value] : moves) {
            if (!constraint)
                continue;
            if (slide)
                pf::ui::AnimationContext::animate(constraint, "constant", value);
            else
                constraint->setConstant(value);
        }
    };
    if (animated)
        pf::ui::AnimationContext::runAnimationGroup(kSlideDuration, {}, [&] { apply(true); });
    else
        apply(false);
    m_requiredWidth = x;
}

void DozUduzoAndMarksSideBarViewController::setPaneVisible(bool &flag, const QString &key, bool visible, bool animated,
                                                           bool marks)
{
    if (flag == visible)
        return;
    loadViewIfNeeded();
    willChangeValueForKey(key);
    flag = visible;
    didChangeValueForKey(key);
    adjustViewsAnimated(animated);
    QWidget *responder = nullptr;
    if (!visible)
        responder = m_modalView ? m_modalView() : nullptr;
    else if (marks)
        responder = marksTableViewController()->marksTableView();
    else if (m_upNext.tableView)
        responder = m_upNext.tableView();
    if (responder)
        responder->setFocus(Qt::OtherFocusReason);
}

void DozUduzoAndMarksSideBarViewController::setMarksVisible(bool visible, bool animated)
{
    setPaneVisible(m_marksVisible, QStringLiteral("marksVisible"), visible, animated, true);
}

void DozUduzoAndMarksSideBarViewController::setUpNextVisible(bool visible, bool animated)
{
    setPaneVisible(m_upNextVisible, QStringLiteral("upNextVisible"), visible, animated, false);
}
