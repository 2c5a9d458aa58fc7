#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace zelmor {

// The phase screen as it stood when a modal card opened, blurred, laid over
// the screen for as long as a card shows.
//
// The blur is painted here from a still, not drawn by an effect on the live
// screen. Qt's effects leave a tree of widgets sharp in patches: a change of
// the effect repaints the effect's parent less its opaque descendants, so a
// terminal, a list or a text view keeps its last sharp picture; and an
// effect inside another one (a dimmed button, a fading scroll edge) fails to
// paint while the outer blur is small. Grabbed into a still,
// the whole screen is painted once, with every effect of its own, and this
// opaque widget covers it: nothing of the live screen is painted while a card
// shows.
class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    // `fullRadius`: the blur at its strongest, in points.
    ModalBackdrop(QWidget* screen, qreal fullRadius, QWidget* parent);

    QWidget* screen() const { return m_screen; }
    qreal blurRadius() const { return m_radius; }
    // Between none and the full radius the blurred still fades in over the
    // sharp one (drawn, as it is, at half a pixel per point); once whole, the
    // sharp still goes. Fading out, the blurred still fades over the live
    // screen.
    void setBlurRadius(qreal radius);
    // Grabs the screen again, on the next turn (so that layouts still
    // pending are settled first).
    void recapture();
    // Hides the backdrop for good and deletes it once the event loop turns
    // again; a grab still pending is not made.
    void retire();
    // Takes `still` as the picture of the screen: the blurred picture is made
    // from it, and it is kept only while the blur is not yet whole.
    void takeStill(const QPixmap& still);
    // Whether the sharp still is kept (it is painted only while the blur
    // grows).
    bool holdsSharpStill() const { return !m_still.isNull(); }
    // The blurred picture painted at the full radius, at half a pixel per
    // point (its device-independent size is the screen's).
    const QPixmap& blurredStill() const { return m_blurred; }
    // The bytes of the pictures the backdrop holds.
    qint64 heldBytes() const;

    // `screen` drawn at the half pixel per point its blur keeps, whatever the
    // display's ratio: the still the backdrop takes.
    static QPixmap grabbed(QWidget* screen);
    // `still` blurred by `radius` points, at half a pixel per point.
    static QPixmap blurred(const QPixmap& still, qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void capture();
    void follow();
    // The blur's share of the picture, 0 (none) to 1 (whole).
    qreal strength() const;
    void followOpacity();

    QPointer<QWidget> m_screen;
    qreal m_fullRadius;
    qreal m_radius = 0;
    QPixmap m_still;
    QPixmap m_blurred;
    bool m_capturePending = false;
    bool m_retired = false;
};

} // namespace zelmor
