/*
 * Builds the requests behind the catalogue's entries and picks between paired entries when an
 * optional id decides the path. An entry's call operator turns its arguments into texts, and
 * request() spreads them over the path and the query; the entry then sets the retried flag itself,
 * as that belongs to the typed request.
 */
#include "networking/EndpointCatalogue.h"

namespace zelmor {

namespace endpointForm {

// A missing text and one of only white space both give none, so the query item is left out; "  fix
// bug " becomes "fix bug".
std::optional<QString> text(const SearchText& value)
{
    const QString trimmed = value.text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

EndpointRequest request(const char* method, const char* pathPattern, const EndpointOptions& options,
    std::initializer_list<std::optional<QString>> values)
{
    EndpointRequest request;
    request.method = method;
    request.pathPattern = QString::fromLatin1(pathPattern);
    request.timeoutSeconds = options.timeoutSeconds;
    request.maxReplyBytes = options.maxReplyBytes;
    request.waitsForPendingDeviceProof = options.waitsForPendingDeviceProof;
    request.repeatIsHarmless = options.repeatIsHarmless;

    const qsizetype pathValues = placeholderCount(pathPattern);
    qsizetype index = 0;
    // For fetchEventsAfter(chatId, 12, 50) the path has one placeholder, so the chat id goes
    // there, 12 becomes afterSeq and 50 becomes limit.
    for (const std::optional<QString>& value : values) {
        if (index < pathValues)
            request.pathValues.append(value.value_or(QString()));
        else if (value)
            request.queryItems.append(
                QueryItem { QString::fromLatin1(options.query[std::size_t(index - pathValues)]), *value });
        // Counts values of none as well, so that later values keep their own query names.
        ++index;
    }
    if (options.fixedQuery[0])
        request.queryItems.append(
            QueryItem { QString::fromLatin1(options.fixedQuery[0]), QString::fromLatin1(options.fixedQuery[1]) });
    return request;
}

} // namespace endpointForm

namespace endpoints {

// Only the presence of the id is tested: a present but empty one still selects the update.
TypedEndpointRequest<TeamResponse, SaveTeamBody> saveTeam(const QString& orgId, const std::optional<QString>& teamId)
{
    if (teamId)
        return updateTeam(orgId, *teamId);
    return createTeam(orgId);
}

TypedEndpointRequest<QByteArray, QByteArray> setIdentityImage(const std::optional<QString>& orgId)
{
    if (orgId)
        return setOrgImage(*orgId);
    return setOwnImage();
}

TypedEndpointRequest<IdentityImageResponse, NoBody> removeIdentityImage(const std::optional<QString>& orgId)
{
    if (orgId)
        return removeOrgImage(*orgId);
    return removeOwnImage();
}

} // namespace endpoints

} // namespace zelmor
