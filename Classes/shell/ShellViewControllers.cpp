/*
 * Ties the base controller's view loading to a subclass's buildView() and passes the song list
 * mode's view, refresh and saved state through to the library browser.
 */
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
