/*
 * Holds the value, range, look and rectangles of one handle, and draws it on request. A drag
 * enters at moveToValue(), is clamped, and goes to the bound model if there is one; the model's
 * report then comes back through the binding to setCurrentValue(), which notifies observers and
 * runs the action. Without a binding the drag reaches setCurrentValue() directly. Drawing is
 * separate: the owner places the two rectangles, and the blocks chosen by setHandleType() paint
 * them.
 */
#include "MacLineSliderCell.h"

#include "CVLBindingManager.h"
#include "CVLControlBindings.h"

#include <QPainter>

#include <cmath>

const pf::KeyTable &MacLineSliderCell::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(Keys::currentValue, &MacLineSliderCell::currentValue, &MacLineSliderCell::setCurrentValue)
            .add(Keys::minValue, &MacLineSliderCell::minValue, &MacLineSliderCell::setMinValue)
            .add(Keys::maxValue, &MacLineSliderCell::maxValue, &MacLineSliderCell::setMaxValue);
    return table;
}

MacLineSliderCell::MacLineSliderCell()
    : m_bindingManager(
          CVLBindingManager::bindingManagerForOwner(*this, {Keys::currentValue, Keys::minValue, Keys::maxValue}))
{
    // The playheads follow the position many times a second: the value goes
    // straight to the setter the key table names, which announces it by hand
    // (validation being the default, and final).
    m_bindingManager->setDoubleSetter(Keys::currentValue, [this](double value) { setCurrentValue(value); });
}

MacLineSliderCell::~MacLineSliderCell()
{
    // The manager's closures hold this cell by reference.
    m_bindingManager->unbindAll();
}

bool MacLineSliderCell::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // setCurrentValue() sends the will and did notices itself; automatic ones on top would
    // announce a change twice.
    if (key == Keys::currentValue)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

void MacLineSliderCell::setCurrentValue(double value)
{
    // NaN never equals itself; a NaN stored is not announced again and again.
    if (value == m_currentValue || (std::isnan(value) && std::isnan(m_currentValue)))
        return;
    // Observers must be told before and after the store, in this order, to see the old and the new
    // value. The action comes last and runs for changes reported by the model too, not just for
    // drags.
    willChangeValueForKey(Keys::currentValue);
    m_currentValue = value;
    didChangeValueForKey(Keys::currentValue);
    if (m_action)
        m_action(*this);
}

void MacLineSliderCell::moveToValue(double value)
{
    // The minimum is tested first and wins for a value below it, even if the range is reversed:
    // with minimum 10 and maximum 5, 7 becomes 10. Until a range is set both ends are 0, so every
    // finite drag gives 0.
    if (value < m_minValue)
        value = m_minValue;
    else if (value > m_maxValue)
        value = m_maxValue;
    doSetCurrentValue(value);
}

void MacLineSliderCell::doSetCurrentValue(double value)
{
    // The model keeps single precision for what the handles write.
    if (!CVLControlBindings::writeBackThroughInfo(infoForBinding(Keys::currentValue), QVariant(float(value))))
        setCurrentValue(value);
}

bool MacLineSliderCell::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                             const QVariantMap &options)
{
    return m_bindingManager->bind(binding, object, keyPath, options);
}

bool MacLineSliderCell::unbind(const QString &binding)
{
    return m_bindingManager->unbind(binding);
}

std::optional<QVariantMap> MacLineSliderCell::infoForBinding(const QString &binding) const
{
    return m_bindingManager->infoForBinding(binding);
}

QStringList MacLineSliderCell::exposedBindings() const
{
    return m_bindingManager->exposedBindingsWithSuperBindings({});
}

void MacLineSliderCell::unbindAll()
{
    m_bindingManager->unbindAll();
}

pf::Status MacLineSliderCell::validateValueForKey(QVariant &value, const QString &key)
{
    return pf::Object::validateValueForKey(value, key);
}

pf::Status MacLineSliderCell::setNilValueForKey(const QString &key)
{
    // A number has no nil, so the three bound keys take 0 instead; another key is ignored and the
    // same default status is returned.
    if (key == Keys::currentValue)
        setCurrentValue(0);
    else if (key == Keys::minValue)
        setMinValue(0);
    else if (key == Keys::maxValue)
        setMaxValue(0);
    return {};
}

void MacLineSliderCell::setHandleType(int type)
{
    // The type also replaces the anchor, so a custom setHandlePosition() has to come after this
    // call. Setting the same type again still asks for a redraw.
    m_handleType = type;
    m_drawHandleBlock = PractyxLineSliderDrawing::handleDrawingBlockForType(type);
    m_drawLineBlock = PractyxLineSliderDrawing::lineDrawingBlockForType(type);
    m_handlePosition = PractyxLineSliderDrawing::handlePositionForType(type);
    if (m_delegate)
        m_delegate->macLineSliderCellNeedsRedraw(this);
}

QRectF MacLineSliderCell::unionOf(const QRectF &a, const QRectF &b)
{
    // QRectF::united drops an empty side; a zero-width line still marks where to redraw.
    const double left = std::min(a.left(), b.left());
    // A handle at (45, 0) of 10 by 10 and a line at (50, 0) of 0 by 100 give (45, 0) of 10 by 100.
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

void MacLineSliderCell::setHandleRect(const QRectF &rect)
{
    if (rect == m_handleRect)
        return;
    m_handleRect = rect;
    m_dirtyAreaRect = unionOf(m_handleRect, m_lineRect);
}

void MacLineSliderCell::setLineRect(const QRectF &rect)
{
    if (rect == m_lineRect)
        return;
    m_lineRect = rect;
    m_dirtyAreaRect = unionOf(m_handleRect, m_lineRect);
}

namespace {
namespace maclineslidercell {
// QRectF's == compares with a tolerance and is false for NaN: bit-for-bit here.
bool same(const QRectF &a, const QRectF &b)
{
    // NaN counts as equal to NaN, otherwise a cell that cannot be placed would report a change on
    // every layout.
    const auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return eq(a.x(), b.x()) && eq(a.y(), b.y()) && eq(a.width(), b.width()) && eq(a.height(), b.height());
}
bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
} // namespace maclineslidercell
} // namespace

QRectF MacLineSliderCell::setHandleRectAndLineRect(const QRectF &handle, const QRectF &line)
{
    using namespace maclineslidercell;
    const bool handleChanged = !same(handle, m_handleRect);
    const bool lineChanged = !same(line, m_lineRect);
    if (!handleChanged && !lineChanged)
        return QRectF();
    // The result covers the new places only. An owner that must also repaint where the cell was
    // has to read dirtyAreaRect() before this call.
    m_handleRect = handle;
    m_lineRect = line;
    m_dirtyAreaRect = unionOf(m_handleRect, m_lineRect);
    return m_dirtyAreaRect;
}

void MacLineSliderCell::drawSlider(QPainter &painter)
{
    using namespace maclineslidercell;
    if (!finite(m_handleRect) || !finite(m_lineRect))
        return;
    // With the default widths a highlighted cell draws its handle at 2.5 instead of 1.5 and its
    // line at 1.5 instead of 1.0.
    const double handleWidth = m_highlighted ? m_strokeWidthHandleHighlighted : m_strokeWidthHandleNormal;
    const double lineWidth = m_highlighted ? m_strokeWidthLineHighlighted : m_strokeWidthLineNormal;
    drawSliderWithContext(painter, m_handleRect, m_lineRect, handleWidth, lineWidth);
}

void MacLineSliderCell::drawSliderWithContext(QPainter &painter, const QRectF &handleRect, const QRectF &lineRect,
                                              double handleWidth, double lineWidth)
{
    // Both blocks are empty until setHandleType() is called, and an empty one is skipped. The null
    // argument takes the place of a label record, which this base class does not have.
    if (m_drawLineBlock)
        m_drawLineBlock(painter, nullptr, lineWidth, lineRect);
    if (m_drawHandleBlock)
        m_drawHandleBlock(painter, nullptr, handleWidth, handleRect);
}
