#pragma once

// Assistive technology as a test plays it: accessibility switched on, and
// every event the widgets send recorded, with what the event's object said
// of itself when it was sent.

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

QT_BEGIN_NAMESPACE
// Qt delivers accessibility events only while its platform accessibility is
// active, which a platform bridge turns on when a screen reader listens. The
// offscreen platform has Qt's default one, which nothing turns on. Qt's own
// tests switch it through its platform layer, whose headers Qt does not
// install: these declarations reach the two exported functions it takes.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
QT_END_NAMESPACE

namespace zelmor::test {

// Turns accessibility on (or off) as a screen reader's arrival would. True
// when it is on: on a platform with a bridge of its own (xcb) it is on only
// while a reader listens.
inline bool setAccessibilityActive(bool active)
{
    // The default platform accessibility keeps no state in the integration.
    const QPlatformIntegration platform {};
    if (QPlatformAccessibility* accessibility = platform.accessibility())
        accessibility->setActive(active);
    return QAccessible::isActive() == active;
}

// A reader listening while it lives, where the platform lets one listen.
struct ReaderListening {
    ReaderListening()
        : on(setAccessibilityActive(true))
    { }
    ~ReaderListening()
    {
        if (on)
            setAccessibilityActive(false);
    }
    ReaderListening(const ReaderListening&) = delete;
    ReaderListening& operator=(const ReaderListening&) = delete;
    const bool on;
};

struct RecordedAccessibleEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    int child = -1;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::State state;
    // Text events: where, what went and what came; the caret's offset.
    int position = -1;
    QString removed;
    QString inserted;
    int cursor = -1;
};

// Records every accessibility event while it lives (one at a time).
class AccessibleEventRecorder {
public:
    AccessibleEventRecorder()
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibleEventRecorder()
    {
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    AccessibleEventRecorder(const AccessibleEventRecorder&) = delete;
    AccessibleEventRecorder& operator=(const AccessibleEventRecorder&) = delete;

    const QList<RecordedAccessibleEvent>& events() const { return m_events; }
    void clear() { m_events.clear(); }

    // The events of some types sent for `object`, in order.
    QList<RecordedAccessibleEvent> of(const QObject* object, QList<QAccessible::Event> types) const
    {
        QList<RecordedAccessibleEvent> out;
        for (const RecordedAccessibleEvent& event : m_events) {
            if (event.object == object && types.contains(event.type))
                out.append(event);
        }
        return out;
    }

private:
    static void record(QAccessibleEvent* event)
    {
        if (!s_current)
            return;
        RecordedAccessibleEvent out;
        out.type = event->type();
        out.object = event->object();
        out.child = event->child();
        if (QAccessibleInterface* face = event->accessibleInterface(); face && face->isValid()) {
            out.role = face->role();
            out.name = face->text(QAccessible::Name);
            out.state = face->state();
        }
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
            out.position = inserted->changePosition();
            out.inserted = inserted->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            out.position = removed->changePosition();
            out.removed = removed->textRemoved();
            break;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            out.position = updated->changePosition();
            out.removed = updated->textRemoved();
            out.inserted = updated->textInserted();
            break;
        }
        case QAccessible::TextCaretMoved:
            out.cursor = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        default:
            break;
        }
        s_current->m_events.append(out);
    }

    static inline AccessibleEventRecorder* s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
    QList<RecordedAccessibleEvent> m_events;
};

} // namespace zelmor::test
