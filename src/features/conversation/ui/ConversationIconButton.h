#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace zelmor {

// A flat square button for one symbol, raised under the pointer, reached
// with Tab and ringed while the keyboard's focus is on it; its names are for
// the accessibility tree and the tooltip (either may be set later by the
// caller).
QToolButton* makeConversationIconButton(
    int side, const QString& objectName, const QString& accessibleName, const QString& toolTip, QWidget* parent);

} // namespace zelmor
