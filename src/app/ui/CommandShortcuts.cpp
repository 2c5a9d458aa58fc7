/*
 * Looks up the default key binding of a command and renders a binding in two forms: a key sequence
 * for menus and a list of key cap labels. binding() forwards to defaultBinding(), which reads the
 * same constant table that commandIds() lists. Both renderings translate the stored modifier names
 * through modifierFlags(), so a menu item and its key caps agree on the modifiers.
 */
#include "app/ui/CommandShortcuts.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace zelmor {

namespace {

// Counts user-perceived characters rather than UTF-16 units, so a letter with a combining accent
// is one. The finder starts at 0 and returns -1 past the end: "F5" stops at 1 and 2, which gives
// 2.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

const QHash<QString, CommandBinding>& defaults()
{
    // Built once, on the first call, and constant afterwards, so callers can share the returned
    // reference.
    static const QHash<QString, CommandBinding> table = [] {
        const QStringList command { QStringLiteral("command") };
        const QStringList optionCommand { QStringLiteral("option"), QStringLiteral("command") };
        const QStringList shiftCommand { QStringLiteral("shift"), QStringLiteral("command") };
        QHash<QString, CommandBinding> bindings {
            { QStringLiteral("closeChatTab"), { QStringLiteral("w"), command } },
            { QStringLiteral("commandPalette"), { QStringLiteral("k"), command } },
            { QStringLiteral("copyConciseTranscript"), { QStringLiteral("c"), optionCommand } },
            { QStringLiteral("findInTranscript"), { QStringLiteral("f"), command } },
            { QStringLiteral("focusPromptComposer"), { QStringLiteral("l"), command } },
            { QStringLiteral("goBack"), { QStringLiteral("["), optionCommand } },
            { QStringLiteral("goForward"), { QStringLiteral("]"), optionCommand } },
            { QStringLiteral("newChat"), { QStringLiteral("t"), command } },
            { QStringLiteral("newTask"), { QStringLiteral("n"), command } },
            { QStringLiteral("nextChat"), { QStringLiteral("]"), command } },
            { QStringLiteral("openInEditor"), { QStringLiteral("o"), shiftCommand } },
            { QStringLiteral("openSettings"), { QStringLiteral(","), command } },
            { QStringLiteral("previousChat"), { QStringLiteral("["), command } },
            { QStringLiteral("cancelRun"), { QStringLiteral("."), command } },
            { QStringLiteral("showKeyboardShortcuts"), { QStringLiteral("/"), command } },
            { QStringLiteral("toggleAssistant"), { QStringLiteral("j"), command } },
            { QStringLiteral("toggleSidebar"), { QStringLiteral("s"), optionCommand } },
            { QStringLiteral("toggleInspector"), { QStringLiteral("b"), optionCommand } },
        };
        for (int n = 1; n <= 9; ++n)
            bindings.insert(QStringLiteral("selectTask%1").arg(n), { QString::number(n), command });
        return bindings;
    }();
    return table;
}

// Names combine by bitwise or, so order and repeats make no difference, and a name not listed here
// adds nothing.
Qt::KeyboardModifiers modifierFlags(const QStringList& modifiers)
{
    Qt::KeyboardModifiers flags;
    for (const QString& modifier : modifiers) {
        if (modifier == QLatin1String("command"))
            flags |= Qt::ControlModifier;
        else if (modifier == QLatin1String("option"))
            flags |= Qt::AltModifier;
        else if (modifier == QLatin1String("shift"))
            flags |= Qt::ShiftModifier;
        else if (modifier == QLatin1String("control"))
            flags |= Qt::MetaModifier;
    }
    return flags;
}

} // namespace

std::optional<QKeySequence> CommandBinding::menuShortcut() const
{
    if (key.isEmpty() || graphemeCount(key) != 1)
        return std::nullopt;
    // Parsing the key alone yields its key code, and the modifiers are added below: "n" with
    // "command" becomes Ctrl+N. The empty check guards the read of keyOnly[0].
    const QKeySequence keyOnly(key.toUpper());
    if (keyOnly.isEmpty())
        return std::nullopt;
    return QKeySequence(QKeyCombination(modifierFlags(modifiers), keyOnly[0].key()));
}

QStringList CommandBinding::keycapLabels() const
{
    QStringList caps;
    // A fixed order: Super, Alt, Shift, Ctrl, then the key.
    const Qt::KeyboardModifiers flags = modifierFlags(modifiers);
    if (flags & Qt::MetaModifier)
        caps << QStringLiteral("Super");
    if (flags & Qt::AltModifier)
        caps << QStringLiteral("Alt");
    if (flags & Qt::ShiftModifier)
        caps << QStringLiteral("Shift");
    if (flags & Qt::ControlModifier)
        caps << QStringLiteral("Ctrl");
    // A longer key name is shown as stored, although menuShortcut() gives none for it. The goBack
    // binding, "[" with option and command, becomes Alt, Ctrl, [.
    caps << (graphemeCount(key) == 1 ? key.toUpper() : key);
    return caps;
}

CommandBinding CommandShortcutSource::binding(const QString& commandId) const
{
    return defaultBinding(commandId);
}

CommandBinding CommandShortcutSource::defaultBinding(const QString& commandId)
{
    // A miss returns a default-constructed binding and adds nothing to the table.
    return defaults().value(commandId);
}

QStringList CommandShortcutSource::commandIds()
{
    QStringList ids = defaults().keys();
    // A hash has no dependable key order, so sorting gives callers a stable list.
    ids.sort();
    return ids;
}

} // namespace zelmor
