#include "core/RuntimeLibrary.h"

#include <QLibrary>

namespace zelmor {

QString RuntimeLibrary::open(
    const QString& name, int majorVersion, const std::function<QString(const Resolver&)>& resolveAll)
{
    // A loaded library stays in memory until the process ends, also when this
    // handle goes: the functions resolved from it are kept in tables that
    // live as long.
    QLibrary library(name, majorVersion);
    const QString fileName = QStringLiteral("lib%1.so.%2").arg(name).arg(majorVersion);
    if (!library.load())
        return QStringLiteral("the system library %1 could not be loaded (%2)").arg(fileName, library.errorString());
    const QString missing = resolveAll([&library](const char* symbol) { return library.resolve(symbol); });
    if (!missing.isEmpty())
        return QStringLiteral("the system library %1 has no function %2").arg(fileName, missing);
    return {};
}

} // namespace zelmor
