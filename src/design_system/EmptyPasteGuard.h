#pragma once

#include <QObject>

namespace zelmor {

// An application event filter that keeps a paste from an empty clipboard
// away from Qt's text edits. Under X11, before anything was copied, the
// clipboard offers data with no formats, and Qt 6.4's QPlainTextEdit and
// QTextEdit crash reading it. Ctrl+V, Shift+Insert and a middle click with
// nothing to paste then do nothing, as they would with an empty clipboard
// anywhere else.
class EmptyPasteGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zelmor
