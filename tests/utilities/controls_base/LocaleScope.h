#pragma once
// Puts a locale in place as the default for one test and the earlier one
// back after it, so number texts do not depend on the machine's.
#include <QLocale>

namespace controlstest {

class LocaleScope {
public:
    explicit LocaleScope(const QLocale &locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    QLocale m_saved;
};

} // namespace controlstest
