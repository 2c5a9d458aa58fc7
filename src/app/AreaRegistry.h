#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace zelmor {

// The model's feature areas, handed out by type. Each area is a long-lived
// QObject with its feature's state, operations and change signals; the
// composition root makes each once, with the ports it needs, and adds it
// here (one line a feature). Lives on the GUI thread.
class AreaRegistry {
public:
    AreaRegistry() = default;
    AreaRegistry(const AreaRegistry&) = delete;
    AreaRegistry& operator=(const AreaRegistry&) = delete;
    // Areas go in the reverse order of their adding: a later area may hold an earlier one.
    ~AreaRegistry()
    {
        while (!m_areas.empty())
            m_areas.pop_back();
    }

    // Takes the area; a second area of the same type replaces nothing and is refused.
    template <class T> T& add(std::unique_ptr<T> area)
    {
        Q_ASSERT_X(!find<T>(), "AreaRegistry::add", "an area of this type is registered already");
        T& added = *area;
        m_areas.push_back(std::move(area));
        return added;
    }

    // The area of that type, or none while it is not registered.
    template <class T> T* find() const
    {
        for (const std::unique_ptr<QObject>& area : m_areas) {
            if (T* found = qobject_cast<T*>(area.get()))
                return found;
        }
        return nullptr;
    }

    template <class T> T& get() const
    {
        T* found = find<T>();
        Q_ASSERT_X(found, "AreaRegistry::get", "no area of this type is registered");
        return *found;
    }

private:
    std::vector<std::unique_ptr<QObject>> m_areas;
};

} // namespace zelmor
