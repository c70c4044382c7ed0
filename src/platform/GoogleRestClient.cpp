/*
 * Wraps Google's JSON REST APIs in coroutines. url builds an escaped address under the API root,
 * and send passes it to sendRequest. sendRequest repeats sendOnce after a refused token or a busy
 * read, and list calls send page by page. sendRequest and sendOnce are static and take all their
 * inputs as parameters instead of reading members, so a request in flight does not depend on the
 * client object. Every failure comes back as an Error inside the Result, and HTTP error bodies go
 * through googleErrorFromResponse.
 */
#include "platform/GoogleRestClient.h"

#include "core/CancelToken.h"
#include "platform/HttpErrors.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSet>

namespace tolvo {

// A body that is not JSON, or that has no error object, leaves both message and reason empty, and
// the message then falls back to the status text. For example, status 403 with reason
// "quotaExceeded" becomes code 429 and keeps its reason.
Error googleErrorFromResponse(int status, const QByteArray &body)
{
    const QJsonObject error
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    QString message = error.value(QStringLiteral("message")).toString();
    const QJsonArray details = error.value(QStringLiteral("errors")).toArray();
    const QString reason = details.isEmpty()
        ? QString()
        : details.first().toObject().value(QStringLiteral("reason")).toString();
    if (message.isEmpty())
        message = QStringLiteral("Google answered with HTTP status %1.").arg(status);
    int code = status;
    // Only these three reasons turn a 403 into 429, which sendRequest then treats as busy and may
    // retry; any other 403 stays a refusal.
    if (status == 403
        && (reason == u"rateLimitExceeded" || reason == u"userRateLimitExceeded"
            || reason == u"quotaExceeded"))
        code = 429;
    Error result = Error::http(code, message);
    result.reason = reason;
    return result;
}

GoogleRestClient::GoogleRestClient(QUrl apiRoot, CurrentAuthSessionPtr current, Options options)
    : m_apiRoot(std::move(apiRoot))
    , m_options(options)
    , m_current(std::move(current))
    , m_network(std::make_shared<QNetworkAccessManager>())
{
}

QUrl GoogleRestClient::url(const QStringList &segments, const QUrlQuery &query) const
{
    QString path = m_apiRoot.path(QUrl::FullyEncoded);
    // The path must end in a slash so that segments are added after a root such as ".../v3"
    // instead of replacing its last part.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QStringList escaped;
    // Each segment is escaped whole, so a "/" or "@" inside an identifier becomes %2F or %40 and
    // stays one segment.
    for (const QString &segment : segments)
        escaped.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    QUrl url = m_apiRoot;
    // StrictMode is safe here because the path is already fully encoded.
    url.setPath(path + escaped.join(QLatin1Char('/')), QUrl::StrictMode);
    // Encode every reserved character of the values ourselves: "+" in an RFC 3339 offset
    // would otherwise reach the server as a space.
    QUrlQuery encoded;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        encoded.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
            QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(encoded);
    return url;
}

QCoro::Task<Result<QJsonObject>> GoogleRestClient::send(QByteArray method, QStringList segments,
    QUrlQuery query, std::optional<QJsonObject> body, Headers headers)
{
    return sendRequest(m_network, m_current, m_options, url(segments, query), std::move(method),
        std::move(body), std::move(headers));
}

QCoro::Task<Result<QJsonObject>> GoogleRestClient::sendRequest(
    std::shared_ptr<QNetworkAccessManager> network, CurrentAuthSessionPtr current, Options options,
    QUrl url, QByteArray method, std::optional<QJsonObject> body, Headers headers)
{
    // Limits the token refresh to one resend per call, so a token refused twice ends with the 401.
    bool refreshed = false;
    int retries = 0;
    while (true) {
        auto answer = co_await sendOnce(network, current, options, url, method, body, headers);
        if (answer)
            co_return answer;
        const int code = answer.error().domain == ErrorDomain::http ? answer.error().code : 0;
        // An access token that Google refuses is refreshed once and the request sent again.
        if (code == 401 && !refreshed && current && current->session()) {
            refreshed = true;
            continue;
        }
        // Google asks for exponential backoff on rate limits and server errors; only reads are
        // repeated, as a write may have been carried out before its answer was lost.
        const bool busy = code == 429 || code >= 500;
        if (busy && method == "GET" && retries < options.readRetries) {
            // With the defaults (base 1000 ms, 3 retries), the base is 1 s, 2 s and then 4 s.
            // Jitter is drawn from 0 up to the base inclusive, so the waits fall in 1–2 s, 2–4 s
            // and 4–8 s. After the third retry the busy answer is returned as it is.
            const auto base = options.retryBase * (1 << retries);
            const auto jitter = std::chrono::milliseconds(
                QRandomGenerator::global()->bounded(qint64(base.count()) + 1));
            ++retries;
            // A failed wait ends the call with the wait's error instead of the HTTP one.
            const VoidResult waited = co_await sleepFor(base + jitter, CancelToken());
            if (!waited)
                co_return failure(waited.error());
            continue;
        }
        co_return answer;
    }
}

QCoro::Task<Result<QJsonObject>> GoogleRestClient::sendOnce(
    std::shared_ptr<QNetworkAccessManager> network, CurrentAuthSessionPtr current, Options options,
    QUrl url, QByteArray method, std::optional<QJsonObject> body, Headers headers)
{
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Caller headers are set after Accept, so a call can replace it.
    for (const auto &[name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    QByteArray payload;
    if (body) {
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    // Without a session the request goes unsigned and Google refuses it (401).
    const auto session = current ? current->session() : nullptr;
    if (session) {
        auto signedRequest = co_await session->authorize(request);
        // If signing fails, nothing is sent.
        if (!signedRequest)
            co_return failure(signedRequest.error());
        request = *signedRequest;
    }

    // The unique_ptr owns the reply and deletes it when the coroutine ends, whichever return is
    // taken.
    std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(request, method, payload));
    armTransferTimeout(reply.get(), options.transferTimeout);
    co_await qCoro(reply.get()).waitForFinished();

    const int status = httpStatus(*reply);
    const QByteArray answer = reply->readAll();
    if (status == 401 && session) {
        const QByteArray header = request.rawHeader("Authorization");
        // The token is what follows the first space of the header ("Bearer abc" gives "abc"), and
        // it is reported to the session as refused.
        session->rejectAccessToken(QString::fromUtf8(header.mid(header.indexOf(' ') + 1)));
    }
    // The HTTP status is checked before the transport error, so a 4xx or 5xx that Qt also flags as
    // failed keeps Google's message, code and reason.
    if (status >= 400)
        co_return failure(googleErrorFromResponse(status, answer));
    if (const auto transport = replyFailure(*reply))
        co_return failure(*transport);
    // A whitespace-only body counts as empty too.
    if (answer.trimmed().isEmpty())
        co_return QJsonObject();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        co_return failure(
            ErrorDomain::decoding, status, QStringLiteral("Google's answer is not a JSON object."));
    co_return document.object();
}

QCoro::Task<Result<GoogleRestClient::Listing>> GoogleRestClient::list(
    QStringList segments, QUrlQuery query)
{
    Listing listing;
    QSet<QString> seenTokens;
    for (int pageNumber = 0; pageNumber < maximumPages; ++pageNumber) {
        auto page = co_await send("GET", segments, query);
        if (!page)
            co_return failure(page.error());
        for (const QJsonValue &item : page->value(QStringLiteral("items")).toArray())
            listing.items.append(item);
        const QString next = page->value(QStringLiteral("nextPageToken")).toString();
        if (next.isEmpty()) {
            // The sync token is read only from the last page, the one without nextPageToken.
            listing.nextSyncToken = page->value(QStringLiteral("nextSyncToken")).toString();
            co_return listing;
        }
        // A repeated token ends with the same failure as running past maximumPages, so a looping
        // server cannot keep the listing going.
        if (seenTokens.contains(next))
            break;
        seenTokens.insert(next);
        // The previous pageToken is removed first so that exactly one is sent; the caller's other
        // query items stay.
        query.removeAllQueryItems(QStringLiteral("pageToken"));
        query.addQueryItem(QStringLiteral("pageToken"), next);
    }
    co_return failure(ErrorDomain::decoding, 0,
        QStringLiteral("Google kept answering with more pages; the list was abandoned."));
}

} // namespace tolvo
