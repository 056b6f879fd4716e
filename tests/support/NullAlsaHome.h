#pragma once
// A private HOME whose .asoundrc turns ALSA's default PCM into a null sink,
// so that PortAudio has an output device without sound hardware. A test
// binary defines one instance at namespace scope: it must be in place before
// main(), so that PortAudio's first look at ALSA sees it.
#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pftest {

class NullAlsaHome {
public:
    NullAlsaHome()
    {
        char tmpl[] = "/tmp/pf-audio-home.XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        m_path = tmpl;
        const std::string rc = m_path + "/.asoundrc";
        if (FILE *f = std::fopen(rc.c_str(), "w")) {
            std::fputs("pcm.!default { type null }\nctl.!default { type hw card 0 }\n", f);
            std::fclose(f);
        }
        setenv("HOME", m_path.c_str(), 1);
        // Keep PortAudio from trying to start a sound server.
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    ~NullAlsaHome()
    {
        if (!m_path.empty())
            QDir(QString::fromStdString(m_path)).removeRecursively();
    }
    NullAlsaHome(const NullAlsaHome &) = delete;
    NullAlsaHome &operator=(const NullAlsaHome &) = delete;

private:
    std::string m_path;
};

} // namespace pftest
