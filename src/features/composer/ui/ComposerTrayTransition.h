#pragma once

// The short transition of an attachment entering or leaving the composer's
// tray: a picture of the item scaling from 96 % about its centre while it
// fades in, or the reverse while it fades out, eased out over 0.1 seconds.
// The item's own view is hidden under it while it enters.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace zelmor {

class ComposerTrayTransition : public QWidget {
    Q_OBJECT
public:
    enum class Kind { enter, leave };
    static constexpr int durationMs = 100;
    static constexpr qreal startScale = 0.96;

    // Starts the transition of `view` (laid out already) over `host`; the
    // transition deletes itself when done. For an entering item the view is
    // shown again at the end.
    static ComposerTrayTransition* start(Kind kind, QWidget* view, QWidget* host);

    Kind kind() const { return m_kind; }
    // Progress from 0 to 1, eased.
    qreal progress() const { return m_progress; }
    qreal scale() const;
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ComposerTrayTransition(Kind kind, const QPixmap& picture, QWidget* view, QWidget* host);
    void finish();

    Kind m_kind;
    QPixmap m_picture;
    QPointer<QWidget> m_view;
    QVariantAnimation* m_animation;
    qreal m_progress = 0;
};

} // namespace zelmor
