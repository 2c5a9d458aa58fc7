#pragma once

// Laid over a text editor so that a file dragged over the typed text reaches
// the composer's drop handling instead of the text view. Clicks, scrolling
// and typing pass through untouched; every drag over the editor goes to the
// deepest visible widget under the pointer that accepts drops, outside any
// text view, searched from the window down.

#include <QObject>
#include <QPointer>

class QDropEvent;
class QWidget;

namespace zelmor {

class ComposerFileDropCatcher : public QObject {
    Q_OBJECT
public:
    // Watches `editor` and its viewport.
    explicit ComposerFileDropCatcher(QWidget* editor);

    // The widget the current drag is handed to, if any.
    QWidget* destinationView() const { return m_destination; }

    // The widget that receives a drag at `windowPos` (window coordinates),
    // searched from `view`: a hidden view, a text view or a view carrying a
    // catcher yields nothing and its children are not searched; otherwise the
    // children from the front-most back; otherwise the view itself when it
    // accepts drops and contains the point.
    static QWidget* dropDestination(QWidget* view, const QPoint& windowPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool forward(QWidget* from, QEvent* event);

    QPointer<QWidget> m_editor;
    QPointer<QWidget> m_destination;
};

} // namespace zelmor
