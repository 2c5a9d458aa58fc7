#pragma once

#include "shell/ModalCardChrome.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

class CommandPaletteItems;
class CommandPalettePresenter;
class ModalCardChrome;
class ZelmorMenuPanel;

// The command palette drawn over the whole window while its presenter says
// so: a scrim that closes it on click, and a 600-wide card near the top with
// the searchable list and a row of key hints. Each opening starts afresh.
class CommandPaletteOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 600;
    static constexpr int topInset = 96;

    CommandPaletteOverlay(
        CommandPalettePresenter* presenter, std::function<const CommandPaletteItems&()> items, QWidget* parent);
    // Stops following the focus first: the card's controls, deleted after
    // this object's members, hand the focus along as they go.
    ~CommandPaletteOverlay() override;

    ZelmorMenuPanel* panel() const { return m_panel; }
    QWidget* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab go round the card's controls and never leave it.
    bool focusNextPrevChild(bool next) override;

private:
    // The focus, wherever it went, comes back into the card.
    void keepFocus(QWidget* now);
    QWidget* firstFocusTarget() const;

    void presentedChanged(bool presented);
    void layoutCard();

    QPointer<CommandPalettePresenter> m_presenter;
    std::function<const CommandPaletteItems&()> m_items;
    ModalCardChrome* m_card = nullptr;
    ZelmorMenuPanel* m_panel = nullptr;
};

} // namespace zelmor
