#pragma once
// The waveform handle of one stored mark. It follows the mark's type, which
// picks the handle's shape (a Loop mark's two handles, a Skip mark's, or a
// Position mark's), and its short label, which it draws on the handle: large
// on the zoomed waveform's wide handles, small on the overview's narrow ones.
// The mark is any object answering "audioMarkType" and "audioMarkShortLabel"
// (the stored mark does). Main thread only.
#include "MacLineSliderCell.h"

#include <memory>

class CVLKeyValueObserver;

class MacAudioMarkLineSliderCell : public MacLineSliderCell {
public:
    // Handles at most this wide carry the small label.
    static constexpr double kNarrowHandleWidth = 9;

    MacAudioMarkLineSliderCell();
    ~MacAudioMarkLineSliderCell() override;

    // Set before the mark is handed over: this cell is a Loop mark's end handle.
    bool loopMarkB() const { return m_loopMarkB; }
    void setLoopMarkB(bool b) { m_loopMarkB = b; }

    const pf::ObjectRef &audioMark() const { return m_audioMark; }
    // Also the represented object; observes the mark's type and short label
    // (both heard at once). None stops both observations.
    void setAudioMark(const pf::ObjectRef &mark);

    // 1 Loop, 2 Position, 3 Skip; 0 until the mark first reports.
    int audioMarkType() const { return m_audioMarkType; }
    void setAudioMarkType(int type);
    // The handle type a mark type asks for.
    [[nodiscard]] static int handleTypeForMarkType(int markType, bool loopMarkB);

    const std::shared_ptr<PractyxLineSliderExtraDrawingData> &extraDrawingData() const { return m_extraDrawingData; }
    // Set when the label changed; the owner clears it once it has redrawn.
    bool shortLabelNeedsUpdate() const { return m_shortLabelNeedsUpdate; }
    void setShortLabelNeedsUpdate(bool needs) { m_shortLabelNeedsUpdate = needs; }

protected:
    void drawSliderWithContext(QPainter &painter, const QRectF &handleRect, const QRectF &lineRect, double handleWidth,
                               double lineWidth) override;

private:
    void doSetAudioMark(const pf::ObjectRef &mark);
    void shortLabelChanged(const QString &label);

    pf::ObjectRef m_audioMark;
    bool m_loopMarkB = false;
    int m_audioMarkType = 0;
    std::shared_ptr<PractyxLineSliderExtraDrawingData> m_extraDrawingData;
    bool m_shortLabelNeedsUpdate = false;
    std::shared_ptr<CVLKeyValueObserver> m_markTypeKvo;
    std::shared_ptr<CVLKeyValueObserver> m_markShortLabelKvo;
};
