#pragma once

#include "features/shortcuts/ui/KeyboardShortcutSync.h"
#include "features/shortcuts/ui/LocalKeyEventMonitor.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

#include <QDialog>
#include <QPointer>

#include <optional>

namespace zelmor {

class ShortcutKeycapLabels;
class ZelmorCompactButton;
class ZelmorText;

// The small modal sheet in which the user gives one command a new shortcut.
// A combination is recorded in two strokes: pressing the key makes it
// pending, releasing that key confirms it; Return saves. A shortcut needs
// Ctrl, Alt or Super (Shift alone is not enough) and a key that types one
// character; one taken by another command cannot be saved. Saving stores the
// binding and uploads the user's rebindings; the recorder closes at once.
class ShortcutRecorderView : public QDialog {
    Q_OBJECT
public:
    static inline const QString initialMessage = QStringLiteral("Press your new shortcut");
    static inline const QString modifierMessage = QStringLiteral("Now press another key");
    static inline const QString pendingMessage = QStringLiteral("Release to confirm");
    static inline const QString confirmedMessage = QStringLiteral("Press Enter to save");
    static inline const QString needsModifierMessage
        = QStringLiteral("Include Command, Control, or Option so typing stays uninterrupted");
    static inline const QString needsCharacterMessage = QStringLiteral("Use a letter, number, or punctuation key");

    ShortcutRecorderView(const ZelmorAppCommand& command, ZelmorKeyboardShortcutStore* store, ShortcutSaver save,
        QWidget* parent = nullptr);

    ZelmorAppCommand command() const { return m_command; }
    const std::optional<ZelmorShortcutBinding>& candidate() const { return m_candidate; }
    const QStringList& displayedLabels() const { return m_displayedLabels; }
    const std::optional<ZelmorShortcutBinding>& pendingCandidate() const { return m_pendingCandidate; }
    bool candidateConfirmed() const { return m_candidateConfirmed; }
    const QString& message() const { return m_message; }
    // Another command whose binding in force equals the candidate.
    std::optional<ZelmorAppCommand> conflict() const;
    // What the message line shows: the conflict when there is one, else `message`.
    QString messageLine() const;
    bool messageIsWarning() const;

    ZelmorCompactButton* saveButton() const { return m_saveButton; }
    ZelmorCompactButton* restoreButton() const { return m_restoreButton; }
    ZelmorCompactButton* cancelButton() const { return m_cancelButton; }
    ZelmorCompactButton* closeButton() const { return m_closeButton; }
    LocalKeyEventMonitor* monitor() const { return m_monitor; }

    void restoreDefault();
    void saveCandidate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleRecorderEvent(const ShortcutKeyEvent& event);
    bool handleKeyDown(const ShortcutKeyEvent& event);
    bool handleKeyUp(const ShortcutKeyEvent& event);
    bool handleFlagsChanged(const ShortcutKeyEvent& event);
    void loadCurrentBinding();
    void refresh();

    ZelmorAppCommand m_command;
    QPointer<ZelmorKeyboardShortcutStore> m_store;
    ShortcutSaver m_save;

    std::optional<ZelmorShortcutBinding> m_candidate;
    QStringList m_displayedLabels;
    std::optional<ZelmorShortcutBinding> m_pendingCandidate;
    std::optional<int> m_pendingKey;
    bool m_candidateConfirmed = false;
    QString m_message = initialMessage;

    LocalKeyEventMonitor* m_monitor = nullptr;
    ShortcutKeycapLabels* m_keycaps = nullptr;
    ZelmorText* m_waiting = nullptr;
    ZelmorText* m_messageText = nullptr;
    ZelmorCompactButton* m_closeButton = nullptr;
    ZelmorCompactButton* m_restoreButton = nullptr;
    ZelmorCompactButton* m_cancelButton = nullptr;
    ZelmorCompactButton* m_saveButton = nullptr;
};

} // namespace zelmor
