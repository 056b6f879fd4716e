/*
 * Runs a callable and reports through a bool whether it returned; what it throws is caught here
 * and rewritten as a pf::Error named after the thrown type.
 */
#include "ObjcExceptions.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

QString demangled(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("unknown exception");
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If demangling
    // fails, the mangled name is used.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                 std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

} // namespace

bool ObjcExceptions::catchException(const std::function<void()> &work, pf::Error *error)
{
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        // typeid on the reference yields the thrown object's own type, such as std::out_of_range,
        // not std::exception.
        if (error) {
            *error = pf::Error{demangled(&typeid(e)), 0, {}};
            error->userInfo.insert(pf::kLocalizedDescriptionKey, QString::fromUtf8(e.what()));
        }
    } catch (...) {
        // Not a standard exception: only its type can be named.
        if (error)
            *error = pf::Error{demangled(abi::__cxa_current_exception_type()), 0, {}};
    }
    return false;
}
