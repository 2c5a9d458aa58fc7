/*
 * Supplies default view factories that build nothing, so callers must accept a null widget.
 */
#include "features/composer/ui/ComposerPort.h"

namespace zelmor {

ComposerPort::~ComposerPort() = default;

QWidget* ComposerPort::makeQueueDock(const QString&, QWidget*)
{
    return nullptr;
}

QWidget* ComposerPort::makeContextMeter(const QString&, const QString&, QWidget*)
{
    return nullptr;
}

} // namespace zelmor
