/*
 * Holds a keyboard shortcut as a key text and a list of modifiers, with its JSON conversions,
 * equality and hash. Modifiers have JSON names, which the table after the struct pairs with the
 * enumerators.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// One keyboard shortcut: a key and its modifiers, in the order given.
struct ZelmorShortcutBinding {
    enum class Modifier { command, option, shift, control };

    QString key;
    // Order counts in operator==: command then shift is not equal to shift then command, and a
    // repeat counts too.
    QList<Modifier> modifiers;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("key", &ZelmorShortcutBinding::key),
            field("modifiers", &ZelmorShortcutBinding::modifiers),
        };
    }

    bool operator==(const ZelmorShortcutBinding&) const = default;
    friend size_t qHash(const ZelmorShortcutBinding& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ZelmorShortcutBinding fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A modifier added to the enum needs a row here to have a JSON name.
template <> struct JsonEnum<ZelmorShortcutBinding::Modifier> {
    static constexpr std::pair<ZelmorShortcutBinding::Modifier, std::string_view> cases[] = {
        { ZelmorShortcutBinding::Modifier::command, "command" },
        { ZelmorShortcutBinding::Modifier::option, "option" },
        { ZelmorShortcutBinding::Modifier::shift, "shift" },
        { ZelmorShortcutBinding::Modifier::control, "control" },
    };
};

} // namespace zelmor
