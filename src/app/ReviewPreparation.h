#pragma once

#include "app/AppModel.h"
#include "app/DetachedTask.h"

#include <QPointer>

namespace zelmor {

// Starts review preparation for a control that does not wait for it: the
// outcome shows as the seeded draft or as the model's notice.
inline void startReviewPreparation(QPointer<AppModel> model)
{
    if (!model)
        return;
    runDetached(
        [](QPointer<AppModel> model) -> QCoro::Task<> {
            if (model) {
                QCoro::Task<bool> preparing = model->prepareReview();
                co_await std::move(preparing);
            }
        }(model),
        "prepare review");
}

} // namespace zelmor
