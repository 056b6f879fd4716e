#include "CVLAudioMarkProxy.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLPlaybackParams.h"

const pf::KeyTable &CVLAudioMarkProxy::classKeyTable()
{
    using C = CVLAudioMarkProxy;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
        .add("audioMark", &C::audioMark)
        .add("segueParams", &C::segueParams)
        .add("isSegueRow", &C::isSegueRow)
        .add("mediaPanMode", &C::mediaPanMode, &C::setMediaPanMode)
        .add("inputPanMode", &C::inputPanMode, &C::setInputPanMode)
        .add("isUpNext", &C::isUpNext)
        .add("markSelectionMode", &C::markSelectionMode, &C::setMarkSelectionMode)
        .add("secondarySelected", &C::secondarySelected);
    return table;
}

QList<CVLAudioMarkProxy::Ref> CVLAudioMarkProxy::proxyArrayForSegueParams(
    const std::shared_ptr<CVLPlaybackParams> &segueParams, const QList<Mark> &sortedMarks, const QList<Ref> &current)
{
    QList<Ref> rows;
    rows.reserve(sortedMarks.size() + 1);
    const auto reuse = [&](auto match) -> Ref {
        for (const Ref &row : current)
            if (row && match(*row))
                return row;
        return nullptr;
    };
    if (segueParams) {
        Ref row = reuse([&](const CVLAudioMarkProxy &p) { return p.m_segueParams == segueParams; });
        if (!row) {
            row = std::make_shared<CVLAudioMarkProxy>();
            row->m_segueParams = segueParams;
        }
        rows.append(row);
    }
    // Reuse by mark: index the current rows once rather than search per mark.
    QHash<const CVLAudioMark *, Ref> byMark;
    for (const Ref &row : current)
        if (row && row->m_audioMark)
            byMark.insert(row->m_audioMark.get(), row);
    for (const Mark &mark : sortedMarks) {
        Ref row = byMark.value(mark.get());
        if (!row) {
            row = std::make_shared<CVLAudioMarkProxy>();
            row->m_audioMark = mark;
        }
        rows.append(row);
    }
    return rows;
}

void CVLAudioMarkProxy::audioMarkUpNextChanged(const Mark &upNext)
{
    const bool upNextNow = m_audioMark && upNext == m_audioMark;
    changeValue(u"isUpNext", m_isUpNext, upNextNow);
}

void CVLAudioMarkProxy::setupSecondarySelection()
{
    const auto controller = m_controller.lock();
    const bool selected = controller && m_audioMark && controller->audioMarkSecondarySelect() == m_audioMark;
    changeValue(u"secondarySelected", m_secondarySelected, selected);
}
