#pragma once

#include <QString>

#include <functional>

namespace zelmor {

// A system library opened the first time something needs it rather than when
// the program starts, so that what the first frame does not use stays out of
// the loader's work. The library is found the way the loader finds a linked
// one (by its versioned file name on the system's search path).
class RuntimeLibrary {
public:
    // Looks up one function by name; null when the library lacks it.
    using Resolver = std::function<void (*(const char* symbol))()>;

    // Opens "lib<name>.so.<majorVersion>" and hands `resolveAll` a resolver
    // for its functions; `resolveAll` returns the name of the first function
    // it could not find, or an empty string. Answers an empty string on
    // success, otherwise a sentence saying which library or function is
    // missing. Safe to call from any thread; the library stays open for the
    // rest of the process.
    static QString open(
        const QString& name, int majorVersion, const std::function<QString(const Resolver&)>& resolveAll);
};

} // namespace zelmor
