#pragma once

#include "WidgetAudit.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

namespace zelmor::test {

// Every key that reaches a control out of sight while it lives.
class KeysOutOfSight : public QObject {
public:
    KeysOutOfSight() { qApp->installEventFilter(this); }
    const QStringList& reached() const { return m_reached; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && !widget->isVisible())
                m_reached << describe(widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList m_reached;
};

} // namespace zelmor::test
