/*
 * Builds the recorder dialog and runs the states of a recording. The monitor passes key events to
 * handleRecorderEvent, which sends them by type to three handlers; these change the candidate, the
 * pending pair, the labels and the message, then call refresh to bring the widgets in line. A key
 * press fills the pending pair, the release of that key moves it into m_candidate, and
 * saveCandidate writes that to the store, starts the upload and closes the dialog. Store changes
 * also call refresh, because they can create or remove a conflict.
 */
#include "features/shortcuts/ui/ShortcutRecorderView.h"

#include "core/Cancellation.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorText.h"
#include "features/shortcuts/ui/ShortcutKeycaps.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

using Emphasis = ZelmorCompactButtonStyle::Emphasis;

// The rounded panel that holds the caps and the message line.
class RecorderDisplayPanel : public QWidget {
public:
    explicit RecorderDisplayPanel(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumHeight(260);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so that the one-pixel outline lies wholly inside the widget
        // instead of being half clipped at its edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, ZelmorPalette::hoverFill().withOpacity(0.55).color());
        painter.setPen(QPen(ZelmorPalette::borderStrong().color(), 1));
        painter.drawPath(shape);
    }
};

QStringList modifierLabels(const QList<ZelmorShortcutBinding::Modifier>& modifiers)
{
    QStringList labels;
    for (const ZelmorShortcutBinding::Modifier modifier : modifiers)
        labels.append(shortcut_keys::modifierLabel(modifier));
    return labels;
}

} // namespace

ShortcutRecorderView::ShortcutRecorderView(
    const ZelmorAppCommand& command, ZelmorKeyboardShortcutStore* store, ShortcutSaver save, QWidget* parent)
    : QDialog(parent)
    , m_command(command)
    , m_store(store)
    , m_save(std::move(save))
{
    setObjectName(u"shortcutRecorder"_s);
    setWindowTitle(u"Customise shortcut"_s);
    setAccessibleName(u"Customise shortcut for "_s + command.commandTitle());
    setFixedWidth(560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(22);

    // Header: what is being customised, and a way out.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(new ZelmorSectionLabel(u"Customise shortcut"_s, this));
    auto* title = new ZelmorText(command.commandTitle(), this);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    title->setColor(ZelmorPalette::textPrimary());
    titles->addWidget(title);
    header->addLayout(titles);
    header->addStretch(1);
    m_closeButton = new ZelmorCompactButton(QString(), Emphasis::borderless, 24, this);
    m_closeButton->setSymbol(u"xmark"_s);
    m_closeButton->setFixedSize(24, 24);
    m_closeButton->setAccessibleName(u"Cancel shortcut customisation"_s);
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Display panel: the caps of what was pressed and one line of guidance.
    auto* panel = new RecorderDisplayPanel(this);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(20, 20, 20, 20);
    panelLayout->setSpacing(26);
    panelLayout->addStretch(1);
    panelLayout->addWidget(new ZelmorSectionLabel(u"Press your shortcut"_s, panel), 0, Qt::AlignHCenter);
    m_keycaps = new ShortcutKeycapLabels({}, true, panel);
    panelLayout->addWidget(m_keycaps, 0, Qt::AlignHCenter);
    m_waiting = new ZelmorText(u"Waiting for keys…"_s, panel);
    m_waiting->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::Medium));
    m_waiting->setColor(ZelmorPalette::textTertiary());
    m_waiting->setAlignment(Qt::AlignCenter);
    // Equal to the height of a large key cap, so the panel does not jump when refresh swaps this
    // text for the caps.
    m_waiting->setFixedHeight(64);
    panelLayout->addWidget(m_waiting, 0, Qt::AlignHCenter);
    m_messageText = new ZelmorText(QString(), panel);
    m_messageText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_messageText->setAlignment(Qt::AlignCenter);
    m_messageText->setWordWrap(true);
    m_messageText->setAccessibleName(u"Shortcut status"_s);
    panelLayout->addWidget(m_messageText);
    panelLayout->addStretch(1);
    // The dialog's fixed width less its 20-pixel margin on either side, which is 520.
    panel->setMinimumWidth(560 - 40);
    layout->addWidget(panel);

    // Footer.
    auto* footer = new QHBoxLayout;
    m_restoreButton = new ZelmorCompactButton(u"Restore default"_s, Emphasis::borderless, 28, this);
    m_cancelButton = new ZelmorCompactButton(u"Cancel"_s, Emphasis::borderless, 28, this);
    m_saveButton = new ZelmorCompactButton(u"Save shortcut"_s, Emphasis::primary, 28, this);
    footer->addWidget(m_restoreButton);
    footer->addStretch(1);
    footer->addWidget(m_cancelButton);
    footer->addWidget(m_saveButton);
    layout->addLayout(footer);

    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_restoreButton, &QAbstractButton::clicked, this, &ShortcutRecorderView::restoreDefault);
    connect(m_saveButton, &QAbstractButton::clicked, this, &ShortcutRecorderView::saveCandidate);
    // Only the conflict and the widgets are worked out again; a change in the store does not
    // replace the candidate being recorded.
    if (m_store)
        connect(m_store, &ZelmorKeyboardShortcutStore::overridesChanged, this, &ShortcutRecorderView::refresh);

    // All three kinds are needed: presses make a combination pending, releases confirm it, and
    // modifier changes update the caps before another key is down.
    m_monitor = new LocalKeyEventMonitor(this,
        ShortcutKeyEvent::Type::keyDown | ShortcutKeyEvent::Type::keyUp | ShortcutKeyEvent::Type::flagsChanged,
        [this](const ShortcutKeyEvent& event) { return handleRecorderEvent(event); });

    // Must stay after the widgets are created, since it ends in refresh, which uses them without
    // null checks.
    loadCurrentBinding();
}

void ShortcutRecorderView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Keys go to the monitor; nothing in the recorder should take them first.
    setFocus(Qt::OtherFocusReason);
}

void ShortcutRecorderView::keyPressEvent(QKeyEvent* event)
{
    // Every key is the monitor's; the dialog's own keys (Escape) stay unused.
    event->accept();
}

// The binding in force becomes the first candidate, so Save is available before anything is
// pressed, unless that binding already conflicts.
void ShortcutRecorderView::loadCurrentBinding()
{
    if (m_store)
        m_candidate = m_store->binding(m_command);
    else
        m_candidate = m_command.defaultBinding();
    m_displayedLabels = shortcut_keys::keycapLabels(*m_candidate);
    refresh();
}

// Judges m_candidate and not the pending combination, so a clash with another command shows only
// once the key has been released.
std::optional<ZelmorAppCommand> ShortcutRecorderView::conflict() const
{
    if (!m_candidate || !m_store)
        return std::nullopt;
    return m_store->conflictingCommand(*m_candidate, m_command);
}

QString ShortcutRecorderView::messageLine() const
{
    if (const std::optional<ZelmorAppCommand> other = conflict())
        return u"Already used by “"_s + other->commandTitle() + u"”"_s;
    return m_message;
}

bool ShortcutRecorderView::messageIsWarning() const
{
    return conflict().has_value();
}

// Copies the recording state into the widgets and changes none of it, so a handler must call this
// after its last assignment. The caps and the waiting text are never shown together.
void ShortcutRecorderView::refresh()
{
    m_keycaps->setLabels(m_displayedLabels);
    m_keycaps->setVisible(!m_displayedLabels.isEmpty());
    m_waiting->setVisible(m_displayedLabels.isEmpty());
    const bool warning = messageIsWarning();
    m_messageText->setText(messageLine());
    m_messageText->setColor(warning ? ZelmorPalette::danger() : ZelmorPalette::textSecondary());
    m_saveButton->setEnabled(m_candidate.has_value() && !warning);
}

bool ShortcutRecorderView::handleRecorderEvent(const ShortcutKeyEvent& event)
{
    switch (event.type) {
    case ShortcutKeyEvent::Type::keyDown:
        return handleKeyDown(event);
    case ShortcutKeyEvent::Type::keyUp:
        return handleKeyUp(event);
    case ShortcutKeyEvent::Type::flagsChanged:
        return handleFlagsChanged(event);
    }
    return false;
}

bool ShortcutRecorderView::handleKeyDown(const ShortcutKeyEvent& event)
{
    // Tested before modifiers and auto-repeat, so Escape cancels in any combination and can never
    // be recorded.
    if (event.key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // The first press has done the work already. This also keeps a Return key still held from
    // before the recorder opened from saving at once.
    if (event.isAutoRepeat)
        return false;
    const QList<ZelmorShortcutBinding::Modifier> modifiers = shortcut_keys::modifiersFrom(event.modifiers);
    // With a modifier held, Return goes on to the recording steps below. Without one it is claimed
    // even when saveCandidate declines to save.
    if ((event.key == Qt::Key_Return || event.key == Qt::Key_Enter) && modifiers.isEmpty()) {
        saveCandidate();
        return true;
    }
    // The test below compares the whole modifier set, so it stops Ctrl-Q but lets Ctrl-Shift-Q
    // through to be recorded.
    const QString characters = event.characters;
    // Ctrl-Q, Ctrl-H and Ctrl-M keep their usual meaning and cannot be recorded.
    if (event.modifiers == Qt::ControlModifier
        && (characters == u"q"_s || characters == u"h"_s || characters == u"m"_s))
        return false;

    // The caps echo what was pressed even when the combination is refused below. A "k" is shown as
    // "K", while the binding keeps the lower-case character.
    QStringList labels = modifierLabels(modifiers);
    if (!characters.isEmpty())
        labels.append(shortcut_keys::isSingleCharacter(characters) ? characters.toUpper() : characters);
    m_displayedLabels = labels;

    // all_of is true for an empty list, so a bare key is refused in the same way as Shift with a
    // key.
    const bool onlyShift = std::all_of(modifiers.cbegin(), modifiers.cend(),
        [](ZelmorShortcutBinding::Modifier modifier) { return modifier == ZelmorShortcutBinding::Modifier::shift; });
    if (onlyShift) {
        // Drops any earlier pending combination, whose key could otherwise still confirm it on
        // release. m_candidate is left alone, so Save still refers to the last confirmed binding.
        m_pendingCandidate.reset();
        m_pendingKey.reset();
        m_message = needsModifierMessage;
    } else if (shortcut_keys::isSingleCharacter(characters)) {
        // Only parked here: what Save would write stays the same until handleKeyUp sees this key
        // released.
        m_pendingCandidate = ZelmorShortcutBinding { characters, modifiers };
        m_pendingKey = event.key;
        m_candidateConfirmed = false;
        m_message = pendingMessage;
    } else {
        m_pendingCandidate.reset();
        m_pendingKey.reset();
        m_message = needsCharacterMessage;
    }
    refresh();
    return true;
}

bool ShortcutRecorderView::handleKeyUp(const ShortcutKeyEvent& event)
{
    // Compares the key and not the modifiers, so letting go of Ctrl before K still confirms
    // Ctrl-K, with the modifiers taken at the press. Releases of other keys are not claimed.
    if (!m_pendingKey || *m_pendingKey != event.key)
        return false;
    if (!m_pendingCandidate)
        return false;
    m_candidate = m_pendingCandidate;
    m_displayedLabels = shortcut_keys::keycapLabels(*m_candidate);
    m_pendingCandidate.reset();
    m_pendingKey.reset();
    m_candidateConfirmed = true;
    m_message = confirmedMessage;
    refresh();
    return true;
}

// Returns false on every path, so modifier events travel on to the application even when they
// changed the display.
bool ShortcutRecorderView::handleFlagsChanged(const ShortcutKeyEvent& event)
{
    const Qt::KeyboardModifier own = ShortcutKeyEvent::modifierOfKey(event.key);
    if (own == Qt::NoModifier)
        return false;
    // The modifiers are those held after the event, so the key's own bit is set on its press and
    // clear on its release.
    if (event.modifiers.testFlag(own)) {
        // A modifier press starts a new recording and abandons a pending one. m_candidate stays,
        // so the release branch can bring its caps back if no other key follows.
        m_candidateConfirmed = false;
        m_pendingCandidate.reset();
        m_pendingKey.reset();
        m_displayedLabels = modifierLabels(shortcut_keys::modifiersFrom(event.modifiers));
        m_message = modifierMessage;
    } else {
        // After Ctrl-K is confirmed, lifting Ctrl must not wipe the confirmed message; while K is
        // still pending, lifting Ctrl must not replace the caps being recorded.
        if (m_candidateConfirmed || m_pendingCandidate || !m_candidate)
            return false;
        m_displayedLabels = shortcut_keys::keycapLabels(*m_candidate);
        m_message = initialMessage;
    }
    refresh();
    return false;
}

// Changes the candidate only; the store keeps the present binding until the user saves. Marking it
// confirmed keeps a later modifier release from resetting the message.
void ShortcutRecorderView::restoreDefault()
{
    m_candidate = m_command.defaultBinding();
    m_displayedLabels = shortcut_keys::keycapLabels(*m_candidate);
    m_pendingCandidate.reset();
    m_pendingKey.reset();
    m_candidateConfirmed = true;
    m_message = confirmedMessage;
    refresh();
}

void ShortcutRecorderView::saveCandidate()
{
    // Return reaches this method without passing through the Save button, so the button's disabled
    // state is not enough and the conditions are tested here too.
    if (!m_candidate || !m_store)
        return;
    if (conflict())
        return;
    // Must come before the upload starts, so that the overrides it reads include this binding.
    m_store->setBinding(*m_candidate, m_command);
    // Reads the revision and the overrides now, then runs on after the recorder closes.
    if (m_save)
        runDetached(uploadShortcutOverrides(m_store, m_save), "shortcut upload");
    accept();
}

void ShortcutRecorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
}

} // namespace zelmor
