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

PublishedField::PublishedField(ModelArea* area, ChangeSignal changed)
    : m_area(area)
    , m_changed(changed)
{
    m_area->m_fields.append(this);
}

void PublishedField::notify() const
{
    if (AppModel* model = m_area->model())
        Q_EMIT(model->*m_changed)();
}

} // namespace zelmor
