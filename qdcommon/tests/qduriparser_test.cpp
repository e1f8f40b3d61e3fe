#include "qduriparser.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <csignal>
#include <cstring>

namespace
{

bool sTrapInNormalize = false;

} // namespace

// Stands in for the library's normaliser so that a test can make it trap; all
// other calls go through to the library.
extern "C" int uriNormalizeSyntaxExA(UriUriA* uri, unsigned int mask)
{
    if (sTrapInNormalize)
    {
        // Cleared before raising, because control need not come back here after the signal.
        sTrapInNormalize = false;
        std::raise(SIGILL);
    }
    using Normalizer = int (*)(UriUriA*, unsigned int);
    // Looks up the next definition of the symbol after this one; calling it by name would recurse.
    // The lookup is done once and kept.
    static const Normalizer sReal = reinterpret_cast<Normalizer>(dlsym(RTLD_NEXT, "uriNormalizeSyntaxExA"));
    return sReal(uri, mask);
}

namespace
{

// One input with its expected parts; normalise tells whether normalize() runs before they are
// extracted.
struct ParserCase
{
    const char* text;
    bool normalise;
    const char* normalised;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
};

TEST(QDUriParserTest, ExtractsParts)
{
    const ParserCase cases[] = {
        {"h/p?q#f", false, "http://h/p?q#f", "", "h", "", "/p", "q", "f"},
        {"h/p?q#f", true, "h/p?q#f", "", "h", "", "/p", "q", "f"},
        {"HTTP://H/P", true, "http://h/P", "http", "h", "", "/P", "", ""},
        {"HTTP://H/P", false, "HTTP://H/P", "HTTP", "H", "", "/P", "", ""},
        {"https://u:pw@h:8080/a//b", true, "https://u:pw@h:8080/a//b", "https", "h", "8080", "/a//b", "", ""},
        {"ftp://h/a/", true, "ftp://h/a/", "ftp", "h", "", "/a/", "", ""},
        {"Example.COM", true, "example.com", "", "example.com", "", "", "", ""},
        {"http://h", true, "http://h", "http", "h", "", "", "", ""},
    };
    for (const ParserCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << (c.normalise ? " normalised" : ""));
        QDUriParser parser(c.text);
        if (c.normalise)
        {
            EXPECT_EQ(0, parser.normalize());
        }
        EXPECT_STREQ(c.normalised, parser.normalizedUri());
        parser.extractParts();
        EXPECT_EQ(c.scheme, parser.scheme());
        EXPECT_STREQ(c.host, parser.host());
        EXPECT_EQ(c.port, parser.port());
        EXPECT_EQ(c.path, parser.path());
        EXPECT_EQ(c.query, parser.query());
        EXPECT_EQ(c.fragment, parser.fragment());
    }
}

TEST(QDUriParserTest, GlueFirst)
{
    QDUriParser given("HTTPS://Host.Example/x");
    given.normalize();
    given.extractParts();
    // The old content shows that the result replaces the string and is not appended.
    std::string glued = "stale";
    given.glueFirst(glued, true);
    EXPECT_EQ("https://host.example", glued);
    given.glueFirst(glued, false);
    EXPECT_EQ("host.example", glued);

    QDUriParser added("host.example/x");
    added.normalize();
    added.extractParts();
    // Asking for the scheme changes nothing here, since the input had none and the added one is
    // not reported.
    added.glueFirst(glued, true);
    EXPECT_EQ("host.example", glued);
    added.glueFirst(glued, false);
    EXPECT_EQ("host.example", glued);
}

TEST(QDUriParserTest, RejectedTextComesBackUnchanged)
{
    // On failure normalize() returns non-zero and the text carries no added scheme. Extracting
    // parts afterwards is still allowed and leaves them empty.
    for (const char* text : {"http://h/a b", "a b", "http://[zz]/p", "h:port"})
    {
        SCOPED_TRACE(text);
        QDUriParser parser(text);
        EXPECT_NE(0, parser.normalize());
        EXPECT_STREQ(text, parser.normalizedUri());
        parser.extractParts();
        EXPECT_STREQ("", parser.host());
        EXPECT_EQ("", parser.path());
    }
}

TEST(QDUriParserTest, TextEndsAtEmbeddedNul)
{
    // The length counts all 11 characters, so the string really holds the NUL and the seven
    // characters after it.
    const std::string text("h/p\0/hidden", 11);
    QDUriParser parser(text);
    EXPECT_STREQ("http://h/p", parser.normalizedUri());
    EXPECT_EQ(0, parser.normalize());
    EXPECT_STREQ("h/p", parser.normalizedUri());
    parser.extractParts();
    EXPECT_EQ("/p", parser.path());
}

TEST(QDUriParserTest, NormalizeRestoresPreviousIllegalInstructionHandler)
{
    // Ignoring the signal serves as a recognisable earlier setting that normalize() has to put
    // back.
    struct sigaction mine;
    struct sigaction saved;
    std::memset(&mine, 0, sizeof(mine));
    mine.sa_handler = SIG_IGN;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGILL, &mine, &saved);

    QDUriParser parser("http://H/x");
    EXPECT_EQ(0, parser.normalize());

    struct sigaction now;
    sigaction(SIGILL, nullptr, &now);
    EXPECT_EQ(SIG_IGN, now.sa_handler);
    // Gives later tests the handler that was in place before this one.
    sigaction(SIGILL, &saved, nullptr);
}

TEST(QDUriParserTest, TrapInsideLibraryIsReported)
{
    struct sigaction saved;
    sigaction(SIGILL, nullptr, &saved);
    {
#if defined(__SANITIZE_ADDRESS__)
        // A trapped record is deliberately never released.
        __lsan::ScopedDisabler leaksExpected;
#endif
        qdtest::LogCapture capture;
        QDUriParser parser("H/p");
        sTrapInNormalize = true;
        EXPECT_EQ(1, parser.normalize());
        EXPECT_TRUE(capture.contains(
            QDError::LEVEL_WARN, " normalize : Uriparser crashed with SIGILL, while processing: http://H/p"));
        // After a trap the text keeps the added scheme and its original case, unlike rejected
        // text, which comes back as it was given.
        EXPECT_STREQ("http://H/p", parser.normalizedUri());
        parser.extractParts();
        EXPECT_STREQ("", parser.host());
    }
    struct sigaction now;
    sigaction(SIGILL, nullptr, &now);
    // The earlier handler has to return on the trap path too, not just after a normal call.
    EXPECT_EQ(saved.sa_handler, now.sa_handler);

    // The next normalisation works as before.
    QDUriParser parser("H/p");
    EXPECT_EQ(0, parser.normalize());
    EXPECT_STREQ("h/p", parser.normalizedUri());
}

TEST(QDUriParserDeathTest, TrapOutsideNormalisingEndsTheProcess)
{
    // Called directly, with no normalisation under way to return to, the handler must let the
    // signal kill the process. The check runs in a child process, so the test program itself goes
    // on.
    EXPECT_EXIT(uri_signal_handler(SIGILL), testing::KilledBySignal(SIGILL), "");
}

} // namespace
