/*
 * Parses URL text into a uriparser record on construction, can normalise its scheme and host, and
 * copies the record's pieces into strings. The library's result, kept in mRes, decides whether
 * normalize() goes ahead, and extractParts() has to run before the part accessors or glueFirst()
 * have anything to give. Normalising runs under a process-wide mutex with a temporary SIGILL
 * handler, so that a trap inside the library becomes a return value and the record is left alone
 * from then on.
 */
#include "qduriparser.h"

#include "qderror.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// The jump target of a trap inside the library. Normalisations are serialised,
// so one target serves the process; the armed flag is per thread so that a trap
// on another thread never jumps onto this thread's stack.
sigjmp_buf return_to_normalize;
thread_local volatile std::sig_atomic_t sNormalizeArmed = 0;
std::mutex sNormalizeMutex;

const size_t sAddedSchemeLength = 7; // "http://"

std::string rangeText(const UriTextRangeA& range)
{
    // A component missing from the URL has null pointers in the record; it becomes an empty
    // string, as does an empty range.
    if (!range.first || !range.afterLast || range.first >= range.afterLast)
    {
        return std::string();
    }
    return std::string(range.first, range.afterLast);
}

} // namespace

void uri_signal_handler(int signal)
{
    if (!sNormalizeArmed)
    {
        // Not raised inside the library: let the default action end the process.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    siglongjmp(return_to_normalize, 1);
}

QDUriParser::QDUriParser(const std::string& u)
    : mRes(0), mTmpScheme(false), mNormalizedTmp(false), mParsed(false), mTrapped(false)
{
    std::memset(&mUri, 0, sizeof(mUri));

    // The text ends at its first NUL character.
    const std::string text(u.c_str());
    if (text.find("://") != std::string::npos)
    {
        mNormalizedUri = text;
    }
    else
    {
        mNormalizedUri = "http://" + text;
        mTmpScheme = true;
    }

    mParsedText = mNormalizedUri;
    mRes = uriParseSingleUriA(&mUri, mParsedText.c_str(), nullptr);
    mParsed = (mRes == 0);
}

QDUriParser::~QDUriParser()
{
    if (!mTrapped)
    {
        uriFreeUriMembersA(&mUri);
    }
}

int QDUriParser::normalize()
{
    // mTmpScheme is cleared further down, so this copy lets extractParts() still know that the
    // scheme was added here and not given by the caller.
    mNormalizedTmp = mTmpScheme;

    if (mRes == 0)
    {
        std::lock_guard<std::mutex> lock(sNormalizeMutex);

        struct sigaction handler;
        struct sigaction previous;
        std::memset(&handler, 0, sizeof(handler));
        handler.sa_handler = uri_signal_handler;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGILL, &handler, &previous);

        // The direct call gives 0; a trap comes back here with 1. Saving the signal mask lets the
        // jump unblock SIGILL again, and since it lands in this same frame the lock is still
        // released on return.
        if (sigsetjmp(return_to_normalize, 1) != 0)
        {
            sNormalizeArmed = 0;
            sigaction(SIGILL, &previous, nullptr);
            mTrapped = true;
            QD_LOG_WARN() << "Uriparser crashed with SIGILL, while processing: " << mNormalizedUri;
            return 1;
        }

        sNormalizeArmed = 1;
        mRes = uriNormalizeSyntaxExA(&mUri, URI_NORMALIZE_SCHEME | URI_NORMALIZE_HOST);
        sNormalizeArmed = 0;
        sigaction(SIGILL, &previous, nullptr);
    }

    if (mRes == 0)
    {
        int charsRequired = 0;
        mRes = uriToStringCharsRequiredA(&mUri, &charsRequired);
        if (mRes == 0)
        {
            // The count leaves out the closing NUL, hence one more character here and in the limit
            // passed below.
            std::vector<char> buffer(static_cast<size_t>(charsRequired) + 1, 0);
            mRes = uriToStringA(buffer.data(), &mUri, charsRequired + 1, nullptr);
            if (mRes == 0)
            {
                mNormalizedUri = buffer.data();
                if (mTmpScheme)
                {
                    // Given Host/a, the library returns host/a with the added scheme in front;
                    // removing those 7 characters leaves host/a.
                    mNormalizedUri.erase(0, sAddedSchemeLength);
                }
                mTmpScheme = false;
                return mRes;
            }
        }
    }

    // Reached on failure: the text was not replaced, so taking the prefix off restores what the
    // caller passed in.
    if (mTmpScheme)
    {
        mNormalizedUri.erase(0, sAddedSchemeLength);
        mTmpScheme = false;
    }
    return mRes;
}

void QDUriParser::extractParts()
{
    mScheme.clear();
    mHost.clear();
    mPort.clear();
    mPath.clear();
    mQuery.clear();
    mFragment.clear();

    // A record that failed to parse, or that the library trapped on, holds
    // nothing worth reading.
    if (!mParsed || mTrapped)
    {
        return;
    }

    if (!mTmpScheme && !mNormalizedTmp)
    {
        mScheme = rangeText(mUri.scheme);
    }
    mHost = rangeText(mUri.hostText);
    mPort = rangeText(mUri.portText);
    mQuery = rangeText(mUri.query);
    mFragment = rangeText(mUri.fragment);

    // Segments a and b give /a/b; a URL without segments leaves the path empty.
    for (const UriPathSegmentA* segment = mUri.pathHead; segment; segment = segment->next)
    {
        mPath += '/';
        mPath += rangeText(segment->text);
    }
}

void QDUriParser::glueFirst(std::string& uri, bool use_scheme) const
{
    if (use_scheme && !mScheme.empty())
    {
        uri = mScheme + "://";
    }
    else
    {
        uri.clear();
    }
    uri += mHost;
}
