/*
 * Keeps one waveform handle in step with a mark object through two key-value observations. A type
 * report passes through handleTypeForMarkType and sets the handle's shape; a label report becomes
 * text drawing data and a redraw request to the delegate. That drawing data is handed to the
 * handle block the next time the cell is painted. setLoopMarkB has to come before setAudioMark,
 * because a reported type is turned into a shape at once.
 */
#include "MacAudioMarkLineSliderCell.h"

#include "CVLKeyValueObserver.h"
#include "DispatchQueue.h"
#include "NSColor_AppColors.h"

#include <QFont>
#include <QGuiApplication>

namespace {
namespace macaudiomarklineslidercell {

const QString kAudioMarkType = QStringLiteral("audioMarkType");
const QString kAudioMarkShortLabel = QStringLiteral("audioMarkShortLabel");

// Mark types as the store numbers them.
constexpr int kLoopMark = 1;
constexpr int kSkipMark = 3;

// A nil or missing new value becomes an invalid QVariant, which toUInt reads as 0 and toString as
// empty text, so the two observers need no null test of their own.
QVariant newValue(const QVariantMap &change)
{
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    return pf::isNilOrNull(value) ? QVariant() : value;
}

} // namespace macaudiomarklineslidercell
} // namespace

MacAudioMarkLineSliderCell::MacAudioMarkLineSliderCell() = default;

MacAudioMarkLineSliderCell::~MacAudioMarkLineSliderCell()
{
    // Goes past setAudioMark, so only the observations and the held mark are dropped and the
    // represented object is left alone.
    doSetAudioMark(nullptr);
}

// Type 1 gives LoopMarkStart, or LoopMarkEnd when loopMarkB is set. Any number other than 1 and 3,
// including the 0 held before a report, falls through to PositionMark.
int MacAudioMarkLineSliderCell::handleTypeForMarkType(int markType, bool loopMarkB)
{
    using namespace macaudiomarklineslidercell;
    namespace LSD = PractyxLineSliderDrawing;
    if (markType == kLoopMark)
        return loopMarkB ? LSD::LoopMarkEnd : LSD::LoopMarkStart;
    if (markType == kSkipMark)
        return LSD::SkipMark;
    return LSD::PositionMark;
}

void MacAudioMarkLineSliderCell::setAudioMark(const pf::ObjectRef &mark)
{
    setRepresentedObject(mark);
    doSetAudioMark(mark);
}

void MacAudioMarkLineSliderCell::doSetAudioMark(const pf::ObjectRef &mark)
{
    using namespace macaudiomarklineslidercell;
    // The old pair of observations goes before the mark is replaced; otherwise the previous mark
    // would go on changing this cell.
    if (m_markTypeKvo)
        m_markTypeKvo->removeObservation();
    if (m_markShortLabelKvo)
        m_markShortLabelKvo->removeObservation();
    m_markTypeKvo.reset();
    m_markShortLabelKvo.reset();
    m_audioMark = mark;
    if (!mark)
        return;
    const auto options = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    // A change reported off the main thread arrives later: the cell is reached
    // through the observer the delivery hands over, which is none once the cell is gone.
    m_markTypeKvo = CVLKeyValueObserver::addKvoWithObject(
        mark, this, kAudioMarkType, options, CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto *cell = dynamic_cast<MacAudioMarkLineSliderCell *>(observer.get()))
                cell->setAudioMarkType(int(newValue(change).toUInt()));
        });
    m_markShortLabelKvo = CVLKeyValueObserver::addKvoWithObject(
        mark, this, kAudioMarkShortLabel, options, CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto *cell = dynamic_cast<MacAudioMarkLineSliderCell *>(observer.get()))
                cell->shortLabelChanged(newValue(change).toString());
        });
}

void MacAudioMarkLineSliderCell::setAudioMarkType(int type)
{
    // m_loopMarkB is read only past this test, so changing it later does not alter the shape until
    // a different type is reported.
    if (type == m_audioMarkType)
        return;
    m_audioMarkType = type;
    setHandleType(handleTypeForMarkType(type, m_loopMarkB));
}

void MacAudioMarkLineSliderCell::shortLabelChanged(const QString &label)
{
    using namespace NSColor_AppColors;
    QFont font = QGuiApplication::font();
    // A width of 9 still takes the small text, 10 the large. The width is read only when a label
    // is reported, so a later resize keeps the old text data until the next report.
    if (handleSize().width() > kNarrowHandleWidth) {
        font.setPointSizeF(20);
        m_extraDrawingData = PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(
            label, font, audioMarkLargeFontColor(), -4);
    } else {
        font.setPointSizeF(9);
        m_extraDrawingData = PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(
            label, font, audioMarkSmallFontColor(), -2);
    }
    m_shortLabelNeedsUpdate = true;
    if (delegate())
        delegate()->macLineSliderCellNeedsRedraw(this);
}

void MacAudioMarkLineSliderCell::drawSliderWithContext(QPainter &painter, const QRectF &handleRect,
                                                       const QRectF &lineRect, double handleWidth, double lineWidth)
{
    // The line is painted first so that the handle lies over it. Either block may be unset, and
    // the handle block gets a null pointer until a label has been reported.
    if (drawLineBlock())
        drawLineBlock()(painter, nullptr, lineWidth, lineRect);
    if (drawHandleBlock())
        drawHandleBlock()(painter, m_extraDrawingData.get(), handleWidth, handleRect);
}
