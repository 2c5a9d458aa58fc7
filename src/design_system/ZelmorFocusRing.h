#pragma once

// The keyboard focus ring of every focusable control: a 2-point ring in the
// accent colour, laid over the control and its children and drawn inside the
// control's own bounds, so that neither a child nor a parent can hide or clip
// it. A control on which the accent would not show (the switch, whose track
// is the accent when on; a primary button, whose fill is as light as the
// accent in dark) takes its ring a few points outside instead, laid over the
// nearest ancestor with room for the whole ring. The ring shows while the
// control holds focus that arrived from the keyboard (Tab, Shift+Tab, a
// shortcut, or focus given back after a key closed what held it) and hides
// when focus leaves.

#include <QList>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace zelmor {

class ZelmorFocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal ringWidth = 2;

    // Attaches a ring to `control`, drawn around `frame` (the control itself
    // when null) with the given corner radius: inside the frame's bounds, or
    // `outset` points outside them (then the ring belongs to the nearest
    // ancestor of the frame that holds all of it, short of a scrolling
    // viewport or the window, which clip whatever they hold).
    static ZelmorFocusRing* attach(QWidget* control, qreal cornerRadius, QWidget* frame = nullptr, int outset = 0);
    // The ring attached to `control`, if any.
    static ZelmorFocusRing* of(const QWidget* control);

    // Draws the ring inside `bounds`: for the rows of a painted list, which
    // mark the keyboard's row as a control marks itself.
    static void paint(QPainter& painter, const QRectF& bounds, qreal cornerRadius);

    bool isShowing() const { return isVisible(); }
    qreal cornerRadius() const { return m_radius; }
    int outset() const { return m_outset; }
    // Moves the ring inside the frame (0) or outside it, with its radius.
    void setPlacement(qreal cornerRadius, int outset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZelmorFocusRing(QWidget* control, QWidget* frame, qreal cornerRadius, int outset);
    void showRing();
    void follow();
    QWidget* owner() const;
    void watchUpTo(QWidget* owner);

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_frame;
    qreal m_radius;
    int m_outset;
    // The frame's ancestors below the ring's owner, and the owner: a move of
    // any of them moves the frame within the owner.
    QList<QPointer<QWidget>> m_watched;
};

// Whether the user's latest press was a key rather than a pointer button.
bool latestPressWasKey();

// While one lives, focus given with Qt::OtherFocusReason shows its ring when
// `withRing` says so: focus given back after a key, which Qt cannot tell
// from focus moved by the program.
class RingAfterKey {
public:
    explicit RingAfterKey(bool withRing);
    ~RingAfterKey();
    RingAfterKey(const RingAfterKey&) = delete;
    RingAfterKey& operator=(const RingAfterKey&) = delete;

private:
    bool m_was;
};

// Whether focus that arrives for `reason` shows its ring: it was moved from
// the keyboard, or given back by giveFocusBack after a key.
bool showsFocusRing(Qt::FocusReason reason);

} // namespace zelmor
