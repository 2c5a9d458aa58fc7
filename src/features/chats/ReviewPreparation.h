#pragma once

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "features/chats/ChatReviewArea.h"

#include <QPointer>

namespace zelmor {

// Whether the model's review preparation is busy (never without the area).
inline bool isPreparingReview(const AppModel* model)
{
    const ChatReviewArea* review = model ? model->areaRegistry().find<ChatReviewArea>() : nullptr;
    return review && review->isPreparingReview();
}

// Starts review preparation for a control that does not wait for it: the
// outcome shows as the seeded draft or as the model's notice.
inline void startReviewPreparation(QPointer<AppModel> model)
{
    ChatReviewArea* review = model ? model->areaRegistry().find<ChatReviewArea>() : nullptr;
    if (!review)
        return;
    runDetached(
        [](QPointer<ChatReviewArea> review) -> QCoro::Task<> {
            if (review) {
                QCoro::Task<bool> preparing = review->prepareReview();
                co_await std::move(preparing);
            }
        }(review),
        "prepare review");
}

} // namespace zelmor
