#pragma once
// The two transformers the song lists find by name: whether a song's source
// type lets the user edit its texts, and a music-library item's status code
// to its tool tip. Neither transforms back.
#include "CVLValueTransformer.h"

class CVLMildTypeIsEditable : public CVLValueTransformer {
public:
    // Import, recording, download, cloud folder, drag and drop, pasted audio.
    static bool isEditableType(quint64 type);
    QVariant transformedValue(const QVariant &value) const override;
};

class CVLMediaItemStatusTooltipTransformer : public CVLValueTransformer {
public:
    // Codes 2 to 9 are a song status plus one; any other code has no tip.
    QVariant transformedValue(const QVariant &value) const override;
};

namespace CVLBrowserValueTransformers {
// Registers both under their class names (once).
void registerNamedTransformers();
} // namespace CVLBrowserValueTransformers
