#include "sdk/SentryDsn.h"
#include "sdk/SentryEnvelope.h"
#include "sdk/SentryRateLimits.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(SentryDsn, ValidDsnsGiveTheEnvelopeEndpointAndAuthHeader) {
    struct Case {
        const char* dsn;
        const char* endpoint;
        const char* auth;
    };
    const Case cases[] = {
        {"https://abc123@o1.ingest.sentry.io/42", "https://o1.ingest.sentry.io/api/42/envelope/",
         "Sentry sentry_key=abc123, sentry_version=7, sentry_client=c/1"},
        {"http://key:secret@127.0.0.1:9000/sub/path/7",
         "http://127.0.0.1:9000/sub/path/api/7/envelope/",
         "Sentry sentry_key=key, sentry_version=7, sentry_client=c/1, sentry_secret=secret"},
    };
    for (const auto& c : cases) {
        const auto dsn = SentryDsn::parse(QString::fromLatin1(c.dsn));
        ASSERT_TRUE(dsn) << c.dsn;
        EXPECT_EQ(dsn->envelopeEndpoint().toString(), QString::fromLatin1(c.endpoint));
        EXPECT_EQ(dsn->authHeader(QStringLiteral("c/1")), QByteArray(c.auth));
    }
}

TEST(SentryDsn, MalformedDsnsAreRejected) {
    for (const char* text : {"", "not a dsn", "https://o1.ingest.sentry.io/42", "ftp://key@host/1",
                             "https://key@host/", "https://key@/1"})
        EXPECT_FALSE(SentryDsn::parse(QString::fromLatin1(text))) << text;
}

TEST(SentryEnvelope, ItemsSurviveARoundTripEvenWithNewlinesInPayloads) {
    SentryEnvelope envelope;
    envelope.header = {{QStringLiteral("event_id"), QStringLiteral("abc")}};
    envelope.items.push_back({QStringLiteral("event"), QByteArray("{\"message\":\"a\nb\"}")});
    envelope.items.push_back({QStringLiteral("session"), QByteArray("{}")});
    const QByteArray bytes = envelope.serialize();
    EXPECT_TRUE(bytes.startsWith("{\"event_id\":\"abc\"}\n{\"length\":" +
                                 QByteArray::number(envelope.items[0].payload.size()) +
                                 ",\"type\":\"event\"}\n{\"message\""));

    const auto parsed = SentryEnvelope::parse(bytes);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->items.size(), 2u);
    EXPECT_EQ(parsed->items[0].payload, envelope.items[0].payload);
    EXPECT_EQ(parsed->items[1].type, QStringLiteral("session"));
    // A truncated envelope (a killed writer) is not taken for a whole one.
    EXPECT_FALSE(SentryEnvelope::parse(bytes.left(bytes.size() - 8)));
}

TEST(SentryEnvelope, LengthsMustBeWholeNumbersOfBytesThatAreThere) {
    struct Case {
        QByteArray length;
        bool whole;
    };
    const Case cases[] = {
        {"5", true},
        {"5.0", true},
        {"2.9", false},
        {"-1", false},
        {"7", false},
        {"1e300", false},
        {"9223372036854774784", false},
        {"-1e300", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length.constData());
        const QByteArray bytes = "{}\n{\"type\":\"event\",\"length\":" + c.length + "}\nhello\n";
        const auto parsed = SentryEnvelope::parse(bytes);
        EXPECT_EQ(parsed.has_value(), c.whole);
        if (parsed) {
            EXPECT_EQ(parsed->items.at(0).payload, "hello");
        }
    }
}

TEST(SentryRateLimits, OutlandishDurationsAreCappedAtADayNotLost) {
    const auto now = SentryRateLimits::Clock::now();
    struct Case {
        int status;
        QByteArray retryAfter;
        QByteArray rateLimits;
        std::chrono::seconds limit;
    };
    const Case cases[] = {
        {429, "inf", "", 24h},
        {429, "1e16", "", 24h},
        {429, "9.3e15", "", 24h},
        {429, "1e10", "", 24h},
        {429, "nan", "", 60s}, // no number at all: as without the header
        {200, "", "inf:error:key", 24h},
        {200, "", "1e300:error:key", 24h},
        {200, "", "nan:error:key", 60s},
        // Found by fuzzing: a 429 that asks for no wait would be sent again and again at once.
        {429, "0", "", 1s},
        {429, "", "0:error:key", 1s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.retryAfter + c.rateLimits).constData());
        SentryRateLimits limits;
        limits.update(c.status, c.retryAfter, c.rateLimits, now);
        EXPECT_TRUE(limits.isLimited(QStringLiteral("error"), now + c.limit - 1s));
        EXPECT_FALSE(limits.isLimited(QStringLiteral("error"), now + c.limit + 1s));
    }
}

TEST(SentryRateLimits, HeadersLimitTheirCategoriesForTheirTime) {
    const auto now = SentryRateLimits::Clock::now();
    struct Case {
        int status;
        QByteArray retryAfter;
        QByteArray rateLimits;
        std::vector<std::pair<QString, std::chrono::seconds>> limited; // category, for how long
        std::vector<QString> free;
    };
    const Case cases[] = {
        {429, "7", "", {{"error", 7s}, {"session", 7s}}, {}},
        {429, "", "", {{"default", 60s}}, {}},
        {200,
         "",
         "60:transaction:key, 2700:default;error;security:organization",
         {{"default", 2700s}, {"error", 2700s}},
         {"session"}},
        {429, "5", "30::organization", {{"session", 30s}}, {}}, // the header wins over Retry-After
        {200, "", "999999:error:key", {{"error", 24h}}, {"default"}},
        {200, "", "", {}, {"error", "default"}},
    };
    for (const auto& c : cases) {
        SentryRateLimits limits;
        limits.update(c.status, c.retryAfter, c.rateLimits, now);
        for (const auto& [category, duration] : c.limited) {
            EXPECT_TRUE(limits.isLimited(category, now + duration - 1s)) << c.rateLimits.data();
            EXPECT_FALSE(limits.isLimited(category, now + duration + 1s)) << c.rateLimits.data();
        }
        for (const auto& category : c.free)
            EXPECT_FALSE(limits.isLimited(category, now)) << c.rateLimits.data();
    }
}

} // namespace
