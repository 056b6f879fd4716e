#pragma once
// Metadata keys in one comparable text form.
#include <QString>
#include <QVariant>

namespace AVMetadataItem_CVLEnhancements {

// A text key unchanged; a numeric key (a four-character code) as its big-endian
// bytes without leading zero bytes, read as Mac OS Roman; any other key as its
// description; null for no key.
QString cvlKeyAsString(const QVariant &key);

// Mac OS Roman bytes as text.
QString fromMacRoman(const QByteArray &bytes);

} // namespace AVMetadataItem_CVLEnhancements
