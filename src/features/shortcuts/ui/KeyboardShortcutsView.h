#pragma once

#include "features/shortcuts/ui/KeyboardShortcutSync.h"
#include "features/shortcuts/ui/LocalKeyEventMonitor.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLineEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace zelmor {

class InlineEmptyState;
class ShortcutKeycaps;
class ShortcutRecorderView;
class ZelmorAnimatedValue;
class ZelmorCompactButton;
class ZelmorText;

// One command of the shortcuts list: its title, a "Customise" button shown
// while the row is hovered or selected, and the shortcut in force as caps.
// Hovering or clicking selects the row.
class ShortcutReferenceRow : public QWidget {
    Q_OBJECT
public:
    ShortcutReferenceRow(const ZelmorAppCommand& command, const ZelmorShortcutBinding& binding, QWidget* parent);

    ZelmorAppCommand command() const { return m_command; }
    ZelmorShortcutBinding binding() const;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    ZelmorCompactButton* customiseButton() const { return m_customise; }

Q_SIGNALS:
    void selectRequested(const zelmor::ZelmorAppCommand& command);
    void customiseRequested(const zelmor::ZelmorAppCommand& command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateCustomise();

    ZelmorAppCommand m_command;
    ShortcutKeycaps* m_keycaps;
    ZelmorCompactButton* m_customise;
    ZelmorAnimatedValue* m_hover;
    bool m_selected = false;
    bool m_hovering = false;
};

// The modal sheet that lists every command with the shortcut in force,
// grouped by section and filtered by a search field. Up and Down move the
// selection, Return opens the recorder for it, Escape closes the sheet. The
// sheet never writes bindings; the recorder does.
class KeyboardShortcutsView : public QDialog {
    Q_OBJECT
public:
    struct SectionCommands {
        ZelmorShortcutSection section;
        QList<ZelmorAppCommand> commands;
    };

    KeyboardShortcutsView(ZelmorKeyboardShortcutStore* store, ShortcutSaver save, QWidget* parent = nullptr);

    // The sections and commands whose titles contain the trimmed query.
    static QList<SectionCommands> filteredSections(const QString& searchText);

    QString searchText() const;
    QList<ZelmorAppCommand> visibleCommands() const;
    ZelmorAppCommand selectedCommand() const { return m_selectedCommand; }
    void setSelectedCommand(const ZelmorAppCommand& command);
    const std::optional<ZelmorAppCommand>& customizingCommand() const { return m_customizingCommand; }

    QLineEdit* searchField() const { return m_search; }
    ZelmorCompactButton* doneButton() const { return m_done; }
    QScrollArea* listArea() const { return m_scroll; }
    LocalKeyEventMonitor* monitor() const { return m_monitor; }
    ShortcutReferenceRow* row(const ZelmorAppCommand& command) const;
    QList<ShortcutReferenceRow*> rows() const { return m_rows; }
    // The empty state's message while nothing matches, else empty.
    QString emptyMessage() const;
    ShortcutRecorderView* recorder() const;

    void openRecorder(const ZelmorAppCommand& command);
    void moveSelection(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleListKey(const ShortcutKeyEvent& event);
    void searchChanged();
    void reconcileSelection();
    void rebuildList();
    void updateRowSelection();
    void scrollToSelection();
    void applySearchColours();

    QPointer<ZelmorKeyboardShortcutStore> m_store;
    ShortcutSaver m_save;
    ZelmorAppCommand m_selectedCommand = ZelmorAppCommand::allCommands().first();
    std::optional<ZelmorAppCommand> m_customizingCommand;

    ZelmorCompactButton* m_done = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QList<ShortcutReferenceRow*> m_rows;
    InlineEmptyState* m_empty = nullptr;
    LocalKeyEventMonitor* m_monitor = nullptr;
    QPointer<ShortcutRecorderView> m_recorder;
    QVariantAnimation* m_scrollAnimation = nullptr;
};

} // namespace zelmor
