#pragma once
// One row of the marks list: a stored mark (or, first, the Segue starting
// values) with what the row shows of the playback controller's state: the pan
// modes, whether the mark plays next, the selection mode and whether it is the
// secondary selection. The controller keeps the rows up to date; a list built
// again reuses the rows of marks it already had.
#include "Object.h"

#include <QList>
#include <memory>

class AudioPlaybackController;
class CVLAudioMark;
class CVLPlaybackParams;

class CVLAudioMarkProxy : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<CVLAudioMarkProxy>;
    using Mark = std::shared_ptr<CVLAudioMark>;

    // What a row shows of its controller.
    struct Shown {
        std::shared_ptr<AudioPlaybackController> controller;
        int mediaPanMode = 0, inputPanMode = 0;
        Mark upNext, secondarySelect;
        quint64 markSelectionMode = 0;
    };

    // The rows for `sortedMarks`, led by a Segue row when `segueParams` is given;
    // rows of `current` whose mark (or Segue set) is still listed are reused
    // and, when `reused` is given, also listed there. New rows start out
    // showing `shown`; reused rows are left as they are.
    [[nodiscard]] static QList<Ref> proxyArrayForSegueParams(const std::shared_ptr<CVLPlaybackParams> &segueParams,
                                                             const QList<Mark> &sortedMarks, const QList<Ref> &current,
                                                             const Shown &shown, QList<Ref> *reused = nullptr);

    // Shows `shown`, through the setters (each announcing).
    void show(const Shown &shown);

    [[nodiscard]] Mark audioMark() const { return m_audioMark; }
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> segueParams() const { return m_segueParams; }
    [[nodiscard]] bool isSegueRow() const { return m_segueParams != nullptr; }

    [[nodiscard]] int mediaPanMode() const { return m_mediaPanMode; }
    void setMediaPanMode(int mode) { changeValue(u"mediaPanMode", m_mediaPanMode, mode); }
    [[nodiscard]] int inputPanMode() const { return m_inputPanMode; }
    void setInputPanMode(int mode) { changeValue(u"inputPanMode", m_inputPanMode, mode); }
    [[nodiscard]] bool isUpNext() const { return m_isUpNext; }
    void audioMarkUpNextChanged(const Mark &upNext);
    [[nodiscard]] quint64 markSelectionMode() const { return m_markSelectionMode; }
    void setMarkSelectionMode(quint64 mode) { changeValue(u"markSelectionMode", m_markSelectionMode, mode); }
    [[nodiscard]] bool secondarySelected() const { return m_secondarySelected; }
    // Reads the selection from the controller the row belongs to.
    void setupSecondarySelection();
    // The same with the controller's selection read once by a caller that
    // sets up all its rows.
    void setupSecondarySelection(const Mark &secondarySelect);
    void setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
    {
        m_controller = controller;
    }

private:
    Mark m_audioMark;
    std::shared_ptr<CVLPlaybackParams> m_segueParams;
    std::weak_ptr<AudioPlaybackController> m_controller;
    int m_mediaPanMode = 0, m_inputPanMode = 0;
    bool m_isUpNext = false, m_secondarySelected = false;
    quint64 m_markSelectionMode = 0;
};
