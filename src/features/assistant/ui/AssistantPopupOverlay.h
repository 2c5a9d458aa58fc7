#pragma once

// The floating form of the assistant over the window: a pill in the
// bottom-right corner while minimised, a 400-point panel while open, and a
// panel filling the workspace beside the sidebar while maximised. Shown only
// in the workspace phase; it covers nothing else, so clicks elsewhere reach
// the views below. Escape inside the panel minimises it.
//
// A form that appears rises 8 points into place as it fades in, and one that
// goes sinks 8 points as it fades out, over 0.1 s; both happen at once while
// reduce motion is on.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zelmor {

class AppModel;
class AssistantArea;
class AssistantPanel;
class AssistantSymbolButton;
class DefaultsStore;

// The minimised form: "Assistant" with an unread dot, restore and close.
class AssistantPill : public QWidget {
    Q_OBJECT
public:
    explicit AssistantPill(AssistantArea* area, QWidget* parent = nullptr);
    QAbstractButton* body() const { return m_body; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AssistantArea> m_area;
    QAbstractButton* m_body;
};

// A picture of a form that is going, sinking and fading over the window.
class AssistantLeavingForm : public QWidget {
    Q_OBJECT
public:
    AssistantLeavingForm(const QPixmap& picture, const QRect& where, QWidget* host);

    // 0 where the form stood, 1 gone.
    void setProgress(qreal progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    qreal m_progress = 0;
};

// The shadows under the shown form, laid in the window below it; it takes no
// clicks, so the views under the shadow stay usable.
class AssistantFormShadow : public QWidget {
    Q_OBJECT
public:
    explicit AssistantFormShadow(QWidget* host);

    // Casts the shadows of a form standing at `form` (in the host), a
    // capsule for the pill, a rounded panel otherwise.
    void cast(const QRect& form, bool pill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect m_form;
    bool m_pill = false;
};

class AssistantPopupOverlay : public QWidget {
    Q_OBJECT
public:
    // Lays itself over `host` (the window's root view) and follows its size.
    AssistantPopupOverlay(AssistantArea* area, AppModel* model, DefaultsStore* defaults, QWidget* host);

    bool isShowing() const;
    AssistantPanel* panel() const { return m_panel; }
    AssistantPill* pill() const { return m_pill; }
    // Where the pill or panel goes within a host of that size (empty when nothing shows).
    QRect placement(const QSize& host) const;
    // Whether a form is still moving into place.
    bool isEntering() const;
    // The picture of the form that is leaving, while it leaves.
    AssistantLeavingForm* leavingForm() const { return m_leaving; }
    AssistantFormShadow* shadow() const { return m_shadow; }
    // Asked when the toggle command arrives: false drops it (a sheet that
    // keeps the command waiting is shown). None lets every command through.
    void setCommandGate(std::function<bool()> accepts) { m_acceptsCommand = std::move(accepts); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void leave(const QRect& from);
    void enter();
    void stepEnter(qreal progress);

    QPointer<AssistantArea> m_area;
    QPointer<AppModel> m_model;
    DefaultsStore* m_defaults;
    QWidget* m_host;
    AssistantPill* m_pill;
    AssistantPanel* m_panel = nullptr;
    // Where the focus was before the panel took it: it goes back there when
    // the panel closes or shrinks to the pill.
    QPointer<QWidget> m_returnFocus;
    int m_panelForm = -1; // the panel state the panel was made for
    int m_form = -1; // the form on screen
    QRect m_target; // where the form stands once in place
    QVariantAnimation* m_entering = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QPointer<AssistantLeavingForm> m_leaving;
    AssistantFormShadow* m_shadow;
    QWidget* m_outline;
    std::function<bool()> m_acceptsCommand;
};

} // namespace zelmor
