#pragma once
// Long predicate texts: `head`, then `step` as many times as fit, then `tail`,
// about `size` characters in all.
#include <QString>

inline QString longPredicateText(qsizetype size, const QString &head, const QString &step, const QString &tail = {})
{
    return head + step.repeated((size - head.size() - tail.size()) / step.size()) + tail;
}
