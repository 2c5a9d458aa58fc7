#include "features/conversation/ui/ChatTranscriptMarkdown.h"

#include "models/ProviderStatusInfo.h"
#include "models/transcript/TranscriptExport.h"

#include <QTimeZone>

namespace zelmor {

QString chatTranscriptMarkdown(const Chat& chat, const BlockList& blocks, bool full)
{
    const QString title = chat.title.isEmpty() ? QStringLiteral("Untitled chat") : chat.title;
    const QString agent = titleCasedIdentifier(chat.provider.providerId.rawValue);
    return exportTranscriptMarkdown(title, blocks, agent, QTimeZone::systemTimeZone(), full);
}

} // namespace zelmor
