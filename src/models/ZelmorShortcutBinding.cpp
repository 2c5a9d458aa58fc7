#include "models/ZelmorShortcutBinding.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ZelmorShortcutBinding ZelmorShortcutBinding::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ZelmorShortcutBinding binding;
    binding.key = reader.required<QString>(u"key"_s);
    binding.modifiers = reader.required<QList<Modifier>>(u"modifiers"_s);
    return binding;
}

QJsonObject ZelmorShortcutBinding::toJson() const
{
    return JsonWriter().put(u"key"_s, key).put(u"modifiers"_s, modifiers);
}

size_t qHash(const ZelmorShortcutBinding& binding, size_t seed)
{
    return coding::hashFields(seed, binding.key, binding.modifiers);
}

} // namespace zelmor
