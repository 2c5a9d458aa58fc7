#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// Every case of an enumeration with text raw values, in declaration order.
template <JsonEnumeration E> QList<E> allCases()
{
    QList<E> cases;
    for (const auto& [item, raw] : JsonEnum<E>::cases)
        cases.append(item);
    return cases;
}

} // namespace zelmor
