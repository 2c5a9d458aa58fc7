#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// One keyboard shortcut: a key and its modifiers, in the order given.
struct ZelmorShortcutBinding {
    enum class Modifier { command, option, shift, control };

    QString key;
    QList<Modifier> modifiers;

    bool operator==(const ZelmorShortcutBinding&) const = default;
    static ZelmorShortcutBinding fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

template <> struct JsonEnum<ZelmorShortcutBinding::Modifier> {
    static constexpr std::pair<ZelmorShortcutBinding::Modifier, std::string_view> cases[] = {
        { ZelmorShortcutBinding::Modifier::command, "command" },
        { ZelmorShortcutBinding::Modifier::option, "option" },
        { ZelmorShortcutBinding::Modifier::shift, "shift" },
        { ZelmorShortcutBinding::Modifier::control, "control" },
    };
};

} // namespace zelmor

namespace zelmor {

// Declared after the modifier's hash, which it uses.
size_t qHash(const ZelmorShortcutBinding& binding, size_t seed = 0);

} // namespace zelmor
