#include "ShellViewControllers.h"

#include "DozUduzoOutlineViewController.h"

ShellViewController::~ShellViewController()
{
    m_kvo->removeAllKvos();
}

void ShellViewController::loadView()
{
    setView(buildView());
}

// ---- the song list ----

QWidget *SongListModeChild::modeView()
{
    return m_browser->view();
}

void SongListModeChild::refresh()
{
    m_browser->refresh();
}

void SongListModeChild::encodeRestorableState(QVariantMap &state)
{
    m_browser->encodeRestorableState(state);
}

void SongListModeChild::restoreState(const QVariantMap &state)
{
    m_browser->restoreState(state);
}

// ---- side bar ----

QWidget *DozUduzoAndMarksSideBarViewController::buildView()
{
    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("sideBar"));
    side->setMaximumWidth(0);
    return side;
}

void DozUduzoAndMarksSideBarViewController::setMarksVisible(bool visible, bool)
{
    m_marksVisible = visible;
}

void DozUduzoAndMarksSideBarViewController::setUpNextVisible(bool visible, bool)
{
    m_upNextVisible = visible;
}
