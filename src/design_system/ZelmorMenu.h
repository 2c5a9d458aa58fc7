#pragma once

// The app's menu control: a trigger drawn by the caller's own label that opens
// a popover holding a menu panel, and the select field built on it, which
// stores the chosen option's id and shows the chosen option or a placeholder.

#include "design_system/ZelmorMenuOption.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorStyledButton.h"

#include <QPointer>

#include <optional>

namespace zelmor {

// The edge of the trigger the popover attaches to.
enum class ZelmorArrowEdge { top, leading, bottom, trailing };

// The popover window of a menu.
class ZelmorMenuPopover : public QWidget {
    Q_OBJECT
public:
    explicit ZelmorMenuPopover(QWidget* anchor);

    // Places the popover at `edge` of the anchor, flipped to the other side
    // when the screen has no room there.
    void place(ZelmorArrowEdge edge);

    static constexpr int gap = 6;
    // The palette's overlay shadow around the panel: its reach and its drop.
    static constexpr int shadowBlur = 12;
    static constexpr int shadowOffset = 4;
    // The room the shadow takes around the panel inside the popover window.
    static QMargins shadowMargins();
    // Where the panel lies inside the popover.
    QRect panelRect() const;

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
};

class ZelmorMenu : public ZelmorStyledButton {
    Q_OBJECT
public:
    // `label` is the trigger's content; the menu takes ownership.
    ZelmorMenu(ZelmorMenuChrome chrome, QWidget* label, QWidget* parent = nullptr);
    ~ZelmorMenu() override;

    QList<ZelmorMenuOption> options() const { return m_options; }
    void setOptions(QList<ZelmorMenuOption> options);
    QString selectedId() const { return m_selectedId; }
    void setSelectedId(const QString& id);
    std::optional<QString> searchPlaceholder() const { return m_searchPlaceholder; }
    void setSearchPlaceholder(std::optional<QString> placeholder) { m_searchPlaceholder = std::move(placeholder); }
    QString emptyMessage() const { return m_emptyMessage; }
    void setEmptyMessage(const QString& message) { m_emptyMessage = message; }
    qreal panelWidth() const { return m_panelWidth; }
    void setPanelWidth(qreal width) { m_panelWidth = width; }
    qreal maxListHeight() const { return m_maxListHeight; }
    void setMaxListHeight(qreal height) { m_maxListHeight = height; }
    ZelmorMenuChrome chrome() const { return m_chrome; }
    ZelmorArrowEdge arrowEdge() const { return m_arrowEdge; }
    void setArrowEdge(ZelmorArrowEdge edge) { m_arrowEdge = edge; }

    // Whether the popover is open. Opening builds a fresh panel, so a menu
    // always opens at its root with an empty search.
    bool isPresented() const { return m_popover != nullptr; }
    void setPresented(bool presented);

    // The open popover and its panel, or null.
    ZelmorMenuPopover* popover() const { return m_popover; }
    ZelmorMenuPanel* panel() const { return m_panel; }

signals:
    // A leaf option was chosen; the popover has already closed.
    void selected(const zelmor::ZelmorMenuOption& option);
    void presentedChanged(bool presented);

protected:
    // Runs after the options or the selected id changed.
    virtual void menuContentChanged() { }
    // Whether closing after `option` was chosen gives the focus back to the
    // trigger. An option that takes the whole screen away (logging out)
    // answers no: the focus goes once, to what replaces the screen, and is
    // not told of the trigger on its way out.
    virtual bool givesFocusBackAfter(const ZelmorMenuOption& option) const
    {
        Q_UNUSED(option);
        return true;
    }

private:
    void open();
    void close();
    void refreshStyle();

    ZelmorMenuChrome m_chrome;
    QList<ZelmorMenuOption> m_options;
    QString m_selectedId;
    std::optional<QString> m_searchPlaceholder;
    QString m_emptyMessage;
    qreal m_panelWidth = 280;
    qreal m_maxListHeight = 320;
    ZelmorArrowEdge m_arrowEdge = ZelmorArrowEdge::bottom;
    QPointer<ZelmorMenuPopover> m_popover;
    QPointer<ZelmorMenuPanel> m_panel;
};

// The select field: a field-chrome menu over a flat option list whose chosen id
// is the select's `selection`.
class ZelmorSelect : public ZelmorMenu {
    Q_OBJECT
public:
    explicit ZelmorSelect(QWidget* parent = nullptr);

    QString selection() const { return selectedId(); }
    void setSelection(const QString& id);

    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder);
    // The field's fixed width; absent lets the layout decide. The panel is at
    // least 280 points wide.
    std::optional<qreal> fieldWidth() const { return m_width; }
    void setFieldWidth(std::optional<qreal> width);

    // The first top-level option whose id is the selection.
    std::optional<ZelmorMenuOption> selectedOption() const;

signals:
    void selectionChanged(const QString& selection);

protected:
    void menuContentChanged() override { refreshLabel(); }

private:
    void refreshLabel();

    QString m_placeholder;
    std::optional<qreal> m_width;
};

} // namespace zelmor
