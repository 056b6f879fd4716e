#pragma once
// The least panes of the equalizer and stereo-separation modes, shown until
// the full views take their place: the bypass switches of the music and the
// input equalizer with each one's settings line, and the stereo-separation
// bypass of the current song's own parameters. Also the song list's
// placeholder, for a window whose controller hands in no list. Main thread only.
#include "MacAudioBaseViewController.h"
#include "MacPractyxModeViewController.h"

#include <QPointer>

class QCheckBox;
class QLabel;

class MacEqualizerBypassPane : public MacAudioBaseViewController, public MacModeChild {
public:
    explicit MacEqualizerBypassPane(Playback playback);
    QWidget *modeView() override { return view(); }
    // 0 music, 1 input.
    QCheckBox *bypassSwitch(int which);
    QLabel *detailsLabel(int which);
    // Shows the equalizers' states as the controllers hold them now.
    void refresh() override;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    QPointer<QCheckBox> m_switches[2];
    QPointer<QLabel> m_details[2];
};

class MacStereoSeparationBypassPane : public MacAudioBaseViewController, public MacModeChild {
public:
    explicit MacStereoSeparationBypassPane(Playback playback);
    QWidget *modeView() override { return view(); }
    QCheckBox *bypassSwitch();
    void refresh() override;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    QPointer<QCheckBox> m_switch;
};

class MacSongListPlaceholder : public MacModeChild {
public:
    ~MacSongListPlaceholder() override;
    QWidget *modeView() override;

private:
    QPointer<QLabel> m_label;
};
