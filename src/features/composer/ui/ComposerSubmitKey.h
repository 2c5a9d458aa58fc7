#pragma once

// Decides whether Return submits the prompt or is left to the editor, which
// then starts a new line. Installed on a text editor as an event filter for
// key presses of Return, in the key-down phase only.

#include <QObject>

#include <functional>

class QKeyEvent;

namespace zelmor {

struct ComposerSubmitKey {
    // Return without modifiers submits.
    bool submitsOnReturn = true;
    // Command-Return (Ctrl here) submits.
    bool handlesCommandReturn = false;
    // When false no key is handled at all.
    bool isEnabled = true;
    std::function<void()> submit;

    // Handles one key press: runs `submit` and returns true (the editor does
    // not see the press), or returns false (the press goes on). Auto-repeated
    // presses are never handled, so holding Return submits once.
    bool handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) const;
    bool handleKeyPress(const QKeyEvent& event) const;
};

// Applies a ComposerSubmitKey to an editor (and its viewport).
class ComposerSubmitKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit ComposerSubmitKeyFilter(QObject* parent = nullptr);

    ComposerSubmitKey& key() { return m_key; }
    const ComposerSubmitKey& key() const { return m_key; }
    void setKey(ComposerSubmitKey key) { m_key = std::move(key); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ComposerSubmitKey m_key;
};

} // namespace zelmor
