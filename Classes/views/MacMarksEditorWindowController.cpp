/*
 * Builds a window around one marks switcher and keeps a weak selection usable before and after
 * that window exists. A mark set early waits in m_proxy; loadWindow creates the container and
 * switcher, then windowDidLoad wires the switcher and hands it that mark. From then on the
 * switcher's selection wins and m_proxy follows it.
 */
#include "MacMarksEditorWindowController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMarkProxy.h"
#include "MainWindowViewsSupport.h"

#include <QVBoxLayout>
#include <QWidget>

using MainWindowViewsSupport::text;

MacMarksEditorWindowController::MacMarksEditorWindowController() = default;

// Clearing the flag records that a controller was passed in, so loadWindow gives the switcher this
// one, even if it is null.
MacMarksEditorWindowController::MacMarksEditorWindowController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback)), m_sharedPlayback(false)
{
}

MacMarksEditorWindowController::~MacMarksEditorWindowController() = default;

std::shared_ptr<CVLAudioMarkProxy> MacMarksEditorWindowController::selectedAudioMarkProxy()
{
    // Stepping inside the switcher leaves m_proxy untouched, so it is refreshed on each read.
    if (m_switcher)
        m_proxy = m_switcher->selectedAudioMarkProxy();
    // Null when no mark was set or its owner has released it.
    return m_proxy.lock();
}

void MacMarksEditorWindowController::setSelectedAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy)
{
    m_proxy = proxy;
    if (m_switcher)
        m_switcher->setSelectedAudioMarkProxy(proxy);
}

void MacMarksEditorWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("marksEditorWindow"));
    window->setAccessibleName(text("Audio Mark Editor"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new QWidget(window);
    m_container->setObjectName(QStringLiteral("editorContainerView"));
    layout->addWidget(m_container);
    m_switcher = m_sharedPlayback ? std::make_shared<MacMarksSwitcherViewController>()
                                  : std::make_shared<MacMarksSwitcherViewController>(m_playback);
    window->setWindowTitle(m_switcher->title());
    setWindow(window);
}

void MacMarksEditorWindowController::windowDidLoad()
{
    pf::ui::WindowController::windowDidLoad();
    m_switcher->setShowButtons(true);
    // shared_from_this requires that a shared_ptr already owns this controller when the window
    // loads.
    m_switcher->setDelegate(std::static_pointer_cast<MacMarksEditorWindowController>(shared_from_this()));
    QPointer<QWidget> window = this->window();
    m_switcher->setTitleChangedBlock([window](const QString &title) {
        if (window)
            window->setWindowTitle(title);
    });
    m_switcher->setSelectedAudioMarkProxy(m_proxy.lock());
    auto *pinned = new QVBoxLayout(m_container);
    pinned->setContentsMargins(0, 0, 0, 0);
    pinned->addWidget(m_switcher->view());
    // Each dimension is raised separately: a hint of 600 by 400 gives 600 by 520.
    window->resize(window->sizeHint().expandedTo(QSize(460, 520)));
}

void MacMarksEditorWindowController::close()
{
    pf::ui::WindowController::close();
}
