#pragma once

#include "models/ZelmorShortcutBinding.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelmor {

// How bindings meet the keyboard. The stored modifiers map to Qt's own:
// "command" is Ctrl (Qt::ControlModifier), "option" is Alt, "shift" is Shift
// and "control" is Super (Qt::MetaModifier). Captions use those words.
namespace shortcut_keys {

using Modifier = ZelmorShortcutBinding::Modifier;

// "Ctrl", "Alt", "Shift" or "Super".
QString modifierLabel(Modifier modifier);
Qt::KeyboardModifier qtModifier(Modifier modifier);

// One caption per modifier in the stored order, then the key: upper-cased
// when it is exactly one character, else unchanged.
QStringList keycapLabels(const ZelmorShortcutBinding& binding);

// The union of the binding's modifiers; order and repetition do not matter.
Qt::KeyboardModifiers eventModifiers(const ZelmorShortcutBinding& binding);

// The modifiers held, in the order command, option, shift, control; other
// flags (keypad, group switch) are ignored.
QList<Modifier> modifiersFrom(Qt::KeyboardModifiers modifiers);

// Whether the text is exactly one user-perceived character.
bool isSingleCharacter(const QString& text);

// What the key types without its modifiers, lower-cased: empty for keys that
// type nothing (arrows, function keys, modifier keys).
QString charactersIgnoringModifiers(int qtKey, const QString& eventText);

// The key sequence of a binding, for actions; empty unless the key is
// exactly one character.
QKeySequence keySequence(const ZelmorShortcutBinding& binding);

} // namespace shortcut_keys

} // namespace zelmor
