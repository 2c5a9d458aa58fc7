#pragma once

#include "app/Published.h"

#include <QSet>

#include <utility>

namespace zelmor {

// Adds a value to a published set; the field is written (and announces a
// change) only when the value was not in it yet.
template <typename T> void insertIntoSet(Published<QSet<T>>& field, const T& value)
{
    if (field().contains(value))
        return;
    QSet<T> next = field();
    next.insert(value);
    field.set(std::move(next));
}

// Removes a value from a published set; true when it was there (and the
// field was written).
template <typename T> bool removeFromSet(Published<QSet<T>>& field, const T& value)
{
    if (!field().contains(value))
        return false;
    QSet<T> next = field();
    next.remove(value);
    field.set(std::move(next));
    return true;
}

} // namespace zelmor
