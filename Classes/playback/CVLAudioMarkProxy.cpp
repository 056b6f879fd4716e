#include "CVLAudioMarkProxy.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLPlaybackParams.h"

#include <algorithm>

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

QList<CVLAudioMarkProxy::Ref>
CVLAudioMarkProxy::proxyArrayForSegueParams(const std::shared_ptr<CVLPlaybackParams> &segueParams,
                                            const QList<Mark> &sortedMarks, const QList<Ref> &current,
                                            const Shown &shown, QList<Ref> *reused)
{
    QList<Ref> rows;
    rows.reserve(sortedMarks.size() + 1);
    // Nobody observes a row before it is handed out: a new one takes its
    // values without announcing them.
    const auto made = [&](const Mark &mark, const std::shared_ptr<CVLPlaybackParams> &params) {
        auto row = std::make_shared<CVLAudioMarkProxy>();
        row->m_audioMark = mark;
        row->m_segueParams = params;
        row->m_controller = shown.controller;
        row->m_mediaPanMode = shown.mediaPanMode;
        row->m_inputPanMode = shown.inputPanMode;
        row->m_isUpNext = mark && shown.upNext == mark;
        row->m_markSelectionMode = shown.markSelectionMode;
        row->m_secondarySelected = shown.controller && mark && shown.secondarySelect == mark;
        return row;
    };
    const auto take = [&](const Ref &row) {
        rows.append(row);
        if (reused)
            reused->append(row);
    };
    if (segueParams) {
        const auto found = std::find_if(current.begin(), current.end(),
                                        [&](const Ref &row) { return row && row->m_segueParams == segueParams; });
        if (found != current.end())
            take(*found);
        else
            rows.append(made(nullptr, segueParams));
    }
    // Mostly the current rows already stand in the marks' order (the same
    // song, or a song gone back to): then they are taken as they stand.
    bool onlyMarkRows = true;
    const auto inOrder = [&] {
        qsizetype at = 0;
        for (const Ref &row : current) {
            if (!row || !row->m_audioMark) {
                onlyMarkRows = false;
                continue;
            }
            if (at == sortedMarks.size() || row->m_audioMark != sortedMarks[at])
                return false;
            ++at;
        }
        return at == sortedMarks.size();
    };
    if (inOrder()) {
        // The very list, shared, when nothing stands before or between.
        if (onlyMarkRows && rows.isEmpty()) {
            if (reused)
                *reused = reused->isEmpty() ? current : *reused + current;
            return current;
        }
        for (const Ref &row : current)
            if (row && row->m_audioMark)
                take(row);
        return rows;
    }
    // Otherwise by mark: index the current rows once rather than search per
    // mark (by position, so that indexing takes no reference on the row).
    QHash<const CVLAudioMark *, qsizetype> byMark;
    byMark.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        if (const Ref &row = current[i]; row && row->m_audioMark)
            byMark.insert(row->m_audioMark.get(), i);
    for (const Mark &mark : sortedMarks) {
        if (const auto found = byMark.constFind(mark.get()); found != byMark.constEnd())
            take(current[*found]);
        else
            rows.append(made(mark, nullptr));
    }
    return rows;
}

void CVLAudioMarkProxy::show(const Shown &shown)
{
    setPlaybackController(shown.controller);
    setMediaPanMode(shown.mediaPanMode);
    setInputPanMode(shown.inputPanMode);
    audioMarkUpNextChanged(shown.upNext);
    setMarkSelectionMode(shown.markSelectionMode);
    setupSecondarySelection(shown.secondarySelect);
}

void CVLAudioMarkProxy::audioMarkUpNextChanged(const Mark &upNext)
{
    const bool upNextNow = m_audioMark && upNext == m_audioMark;
    changeValue(u"isUpNext", m_isUpNext, upNextNow);
}

void CVLAudioMarkProxy::setupSecondarySelection()
{
    const auto controller = m_controller.lock();
    setupSecondarySelection(controller ? controller->audioMarkSecondarySelect() : nullptr);
}

void CVLAudioMarkProxy::setupSecondarySelection(const Mark &secondarySelect)
{
    const bool selected = !m_controller.expired() && m_audioMark && secondarySelect == m_audioMark;
    changeValue(u"secondarySelected", m_secondarySelected, selected);
}
