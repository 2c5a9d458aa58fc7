#pragma once

// The floating form of the assistant over the window: a pill in the
// bottom-right corner while minimised, a 400-point panel while open, and a
// panel filling the workspace beside the sidebar while maximised. Shown only
// in the workspace phase; it covers nothing else, so clicks elsewhere reach
// the views below. Escape inside the panel minimises it.

#include <QPointer>
#include <QWidget>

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QPointer<AssistantArea> m_area;
    QPointer<AppModel> m_model;
    DefaultsStore* m_defaults;
    QWidget* m_host;
    AssistantPill* m_pill;
    AssistantPanel* m_panel = nullptr;
    int m_panelForm = -1; // the panel state the panel was made for
};

} // namespace zelmor
