#pragma once

#include "features/chats/ChatReviewArea.h"

namespace zelmor {

// The composer's own way of preparing an attachment, for content the model
// prepares itself (the review guidelines): the payload is built as for an
// attached file and the ready item is the tray's item, so the composer
// restores it like any attachment it parked. Throws the payload builder's
// errors.
ChatReviewArea::AttachmentPreparer composerAttachmentPreparer();

} // namespace zelmor
