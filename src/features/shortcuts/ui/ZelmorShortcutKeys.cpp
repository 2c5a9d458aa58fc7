/*
 * Translates between stored shortcut bindings and Qt's keyboard types in both directions. Captions
 * and action sequences are built from a binding, while modifiersFrom and
 * charactersIgnoringModifiers turn key event data into the stored form. The functions share no
 * state, and isSingleCharacter decides what counts as a usable key.
 */
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QTextBoundaryFinder>

namespace zelmor::shortcut_keys {

using namespace Qt::Literals::StringLiterals;

QString modifierLabel(Modifier modifier)
{
    switch (modifier) {
    case Modifier::command:
        return u"Ctrl"_s;
    case Modifier::option:
        return u"Alt"_s;
    case Modifier::shift:
        return u"Shift"_s;
    case Modifier::control:
        return u"Super"_s;
    }
    return {};
}

Qt::KeyboardModifier qtModifier(Modifier modifier)
{
    switch (modifier) {
    case Modifier::command:
        return Qt::ControlModifier;
    case Modifier::option:
        return Qt::AltModifier;
    case Modifier::shift:
        return Qt::ShiftModifier;
    case Modifier::control:
        return Qt::MetaModifier;
    }
    return Qt::NoModifier;
}

QStringList keycapLabels(const ZelmorShortcutBinding& binding)
{
    QStringList labels;
    for (const Modifier modifier : binding.modifiers)
        labels.append(modifierLabel(modifier));
    labels.append(isSingleCharacter(binding.key) ? binding.key.toUpper() : binding.key);
    return labels;
}

Qt::KeyboardModifiers eventModifiers(const ZelmorShortcutBinding& binding)
{
    Qt::KeyboardModifiers modifiers;
    for (const Modifier modifier : binding.modifiers)
        modifiers |= qtModifier(modifier);
    return modifiers;
}

QList<Modifier> modifiersFrom(Qt::KeyboardModifiers modifiers)
{
    QList<Modifier> list;
    // The fixed order makes the same held keys give the same list, in whatever order they were
    // pressed.
    for (const Modifier modifier : { Modifier::command, Modifier::option, Modifier::shift, Modifier::control }) {
        if (modifiers.testFlag(qtModifier(modifier)))
            list.append(modifier);
    }
    return list;
}

bool isSingleCharacter(const QString& text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The first grapheme boundary must be the end of the text. An "e" followed by a combining
    // accent has size 2 and its boundary at 2, so it passes; "ab" has its boundary at 1 and fails.
    return finder.toNextBoundary() == text.size();
}

QString charactersIgnoringModifiers(int qtKey, const QString& eventText)
{
    // Qt's key codes below 0x01000000 are the Unicode code points of what the
    // key types (upper case for letters); the rest name keys that type nothing.
    if (qtKey > 0 && qtKey < 0x01000000) {
        const char32_t codePoint = static_cast<char32_t>(qtKey);
        if (QChar::isPrint(codePoint))
            return QString::fromUcs4(&codePoint, 1).toLower();
        return {};
    }
    // Without a usable key code the event's text is the remaining source; control characters are
    // refused.
    if (qtKey == Qt::Key_unknown && eventText.size() > 0 && eventText.at(0).isPrint())
        return eventText.toLower();
    return {};
}

QKeySequence keySequence(const ZelmorShortcutBinding& binding)
{
    if (!isSingleCharacter(binding.key))
        return {};
    const QList<uint> codePoints = binding.key.toUpper().toUcs4();
    // One visible character can still be several code points, which a key code cannot hold: "ß"
    // upper-cases to "SS", so the result is empty.
    if (codePoints.size() != 1)
        return {};
    return QKeySequence(QKeyCombination(eventModifiers(binding), static_cast<Qt::Key>(codePoints.first())));
}

} // namespace zelmor::shortcut_keys
