#pragma once

#include "app/AreaRegistry.h"

#include <QList>
#include <QObject>

#include <utility>

namespace zelmor {

class AppModel;
class PublishedField;

// The change signal of one published field: a parameterless signal of the model.
using ChangeSignal = void (AppModel::*)();

// One area of the model's state: a set of published fields and the
// bookkeeping that goes with them. An area is a QObject only so that
// operations can hold it through a QPointer across suspensions: an area that
// was replaced (the session ended) is gone, and its operations end quietly.
class ModelArea : public QObject {
public:
    explicit ModelArea(AppModel* model);
    ~ModelArea() override;

    AppModel* model() const { return m_model; }

    // Emits the change signal of every published field of the area, in the
    // order they are declared; used when a fresh area takes over.
    void announceAll() const;

private:
    friend class PublishedField;
    AppModel* m_model;
    QList<const PublishedField*> m_fields;
};

// The feature areas registered on a model (defined with the model's areas).
const AreaRegistry& areaRegistryOf(const AppModel& model);

// The part of a published field that does not depend on its type.
class PublishedField {
public:
    PublishedField(const PublishedField&) = delete;
    PublishedField& operator=(const PublishedField&) = delete;

    // Emits the field's change signal on its owner: the model, or the
    // feature area that publishes the field while one is registered.
    void notify() const;

protected:
    PublishedField(ModelArea* area, ChangeSignal changed);
    // A field a feature area publishes: its signal is the area's own,
    // emitted on the area of that type registered on the model.
    template <class Owner>
    PublishedField(ModelArea* area, void (Owner::*changed)())
        : PublishedField(area, &registeredArea<Owner>, static_cast<void (QObject::*)()>(changed))
    { }
    ~PublishedField() = default;

private:
    using OwnerLookup = QObject* (*)(const AppModel&);
    PublishedField(ModelArea* area, OwnerLookup owner, void (QObject::*changed)());
    template <class Owner> static QObject* registeredArea(const AppModel& model)
    {
        return areaRegistryOf(model).find<Owner>();
    }

    ModelArea* m_area;
    ChangeSignal m_modelSignal = nullptr;
    OwnerLookup m_owner = nullptr;
    void (QObject::*m_ownerSignal)() = nullptr;
};

// A field the views observe: its value and the signal that announces a
// write (the model's, or the feature area's that publishes it). Every write
// notifies, even when the value is unchanged; code that must not cause a
// redraw compares first.
//
//     Published<AppPhase> phase { this, &AppModel::phaseChanged, AppPhase::launching };
//     Published<QList<Worktree>> worktrees { this, &WorktreesModelHooks::worktreesChanged };
template <typename T> class Published final : public PublishedField {
public:
    Published(ModelArea* area, ChangeSignal changed, T initial = T())
        : PublishedField(area, changed)
        , m_value(std::move(initial))
    { }
    template <class Owner>
    Published(ModelArea* area, void (Owner::*changed)(), T initial = T())
        : PublishedField(area, changed)
        , m_value(std::move(initial))
    { }

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }

    void set(T value)
    {
        m_value = std::move(value);
        notify();
    }

private:
    T m_value;
};

} // namespace zelmor
