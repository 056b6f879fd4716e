#include "AudioPlaybackController_Timers.h"

#include "Assert.h"
#include "DispatchQueue.h"

#include <QTimer>

#include <cmath>

namespace {

class QtPlaybackTimer final : public PlaybackTimer {
public:
    QtPlaybackTimer(double seconds, bool repeats, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeats);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(int(std::lround(seconds * 1000.0)));
        // The work captures nothing of this object: it may drop the last
        // reference to the timer while it runs.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start();
    }
    ~QtPlaybackTimer() override
    {
        m_timer->stop();
        // Perhaps inside its own timeout: deleted once control is back in the loop.
        m_timer->deleteLater();
    }
    void invalidate() override { m_timer->stop(); }

private:
    QTimer *m_timer;
};

} // namespace

std::shared_ptr<PlaybackTimer> makeMainThreadPlaybackTimer(double seconds, bool repeats, std::function<void()> fire)
{
    // A timer made elsewhere still fires, on the thread that made it.
    (void)PF_ASSERT(pf::DispatchQueue::isMainThread(), "playback timers are made on the main thread");
    return std::make_shared<QtPlaybackTimer>(seconds, repeats, std::move(fire));
}
