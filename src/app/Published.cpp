#include "app/Published.h"

#include "app/AppModel.h"

namespace zelmor {

ModelArea::ModelArea(AppModel* model)
    : m_model(model)
{ }

ModelArea::~ModelArea() = default;

void ModelArea::announceAll() const
{
    for (const PublishedField* field : m_fields)
        field->notify();
}

const AreaRegistry& areaRegistryOf(const AppModel& model)
{
    return model.areaRegistry();
}

PublishedField::PublishedField(ModelArea* area, ChangeSignal changed)
    : m_area(area)
    , m_modelSignal(changed)
{
    m_area->m_fields.append(this);
}

PublishedField::PublishedField(ModelArea* area, OwnerLookup owner, void (QObject::*changed)())
    : m_area(area)
    , m_owner(owner)
    , m_ownerSignal(changed)
{
    m_area->m_fields.append(this);
}

void PublishedField::notify() const
{
    AppModel* model = m_area->model();
    if (!model)
        return;
    if (m_modelSignal) {
        Q_EMIT(model->*m_modelSignal)();
        return;
    }
    // Before the feature area is registered (while the model is being
    // built) and after it has gone, nobody can be watching the field.
    if (QObject* owner = m_owner(*model))
        Q_EMIT(owner->*m_ownerSignal)();
}

} // namespace zelmor
