#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"

#include <optional>

namespace zelmor {

// What outlives a session: where the app stands (launch, sign-in, workspace),
// the notice on screen and a storage failure met at start-up.
class SignInArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<AppPhase> phase { this, &AppModel::phaseChanged, AppPhase::launching };
    Published<std::optional<AppNotice>> notice { this, &AppModel::noticeChanged };
    Published<std::optional<QString>> storageError { this, &AppModel::storageErrorChanged };
    // Why a link could not be opened yet (it waits for a sign-in).
    Published<std::optional<QString>> deepLinkNotice { this, &AppModel::deepLinkNoticeChanged };
};

} // namespace zelmor
