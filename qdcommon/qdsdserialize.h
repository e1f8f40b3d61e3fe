#ifndef QD_QDSDSERIALIZE_H
#define QD_QDSDSERIALIZE_H

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "qdrefcount.h"
#include "qdsd.h"

// Abstract writer of one serialised form of a QDSD value.
class QDSDFormatter : public QDRefCount
{
public:
    // Bit flags; they combine (FORMAT_PRETTY | FORMAT_HEX_BINARY).
    enum e_formatter_options_type : int
    {
        FORMAT_PLAIN = 0,
        FORMAT_PRETTY = 1,
        FORMAT_HEX_BINARY = 2
    };

    QDSDFormatter(bool booleanWords = false, const std::string& realFormatText = std::string(),
                  e_formatter_options_type options = FORMAT_PLAIN);
    virtual ~QDSDFormatter();

    // Writes with the stored options; returns the number of values written.
    int32_t format(const QDSD& sd, std::ostream& ostr) const;
    virtual int32_t format(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options) const;
    virtual int32_t format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                                uint32_t level) const = 0;

    void formatReal(double real, std::ostream& ostr) const;

protected:
    bool mBooleanWords;
    std::string mRealFormatText;
    e_formatter_options_type mStoredOptions;
};

constexpr QDSDFormatter::e_formatter_options_type operator|(QDSDFormatter::e_formatter_options_type a,
                                                             QDSDFormatter::e_formatter_options_type b)
{
    return static_cast<QDSDFormatter::e_formatter_options_type>(static_cast<int>(a) | static_cast<int>(b));
}

// Abstract reader of one serialised form. parse() returns the number of values
// read, 0 when the input ended before a value, or PARSE_FAILED.
class QDSDParser : public QDRefCount
{
public:
    static constexpr int32_t PARSE_FAILED = -1;
    // Nesting allowed when a caller asks for no depth limit, so that input
    // from outside cannot recurse without bound.
    static constexpr int32_t DEFAULT_DEPTH_LIMIT = 256;

    QDSDParser();
    virtual ~QDSDParser();

    // maxBytes of -1 means no byte limit; maxDepth of -1 means the default limit.
    int32_t parse(std::istream& istr, QDSD& data, int64_t maxBytes, int32_t maxDepth = -1);
    int32_t parseLines(std::istream& istr, QDSD& data);
    void reset() { doReset(); }

protected:
    friend class QDSDSerialize;

    virtual int32_t doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const = 0;
    virtual void doReset();

    // The depth to start a parse with: the caller's limit, or the default
    // limit for "no limit".
    static int32_t effectiveDepth(int32_t maxDepth);

    // Bytes taken from (or, negative, given back to) the allowance.
    void account(int64_t bytes) const { mBytesLeft -= bytes; }
    // Whether a length read from the input fits in the allowance.
    bool fitsAllowance(int64_t length) const { return !mLimitBytes || length <= mBytesLeft; }
    // The allowance to pass to length checks: -1 when limits are off.
    int64_t allowance() const { return mLimitBytes ? mBytesLeft : -1; }

    bool mLimitBytes;
    mutable int64_t mBytesLeft;
    bool mLineMode;
};

class QDSDNotationFormatter : public QDSDFormatter
{
public:
    QDSDNotationFormatter(bool booleanWords = false, const std::string& realFormatText = std::string(),
                          e_formatter_options_type options = FORMAT_PLAIN);
    ~QDSDNotationFormatter() override;

    using QDSDFormatter::format;
    int32_t format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                        uint32_t level) const override;
};

class QDSDNotationParser : public QDSDParser
{
public:
    QDSDNotationParser();
    ~QDSDNotationParser() override;

protected:
    int32_t doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const override;

private:
    int32_t parseMap(std::istream& istr, QDSD& map, int32_t maxDepth) const;
    int32_t parseArray(std::istream& istr, QDSD& array, int32_t maxDepth) const;
    bool parseString(std::istream& istr, QDSD& data) const;
    bool parseBinary(std::istream& istr, QDSD& data) const;
};

class QDSDBinaryFormatter : public QDSDFormatter
{
public:
    QDSDBinaryFormatter(bool booleanWords = false, const std::string& realFormatText = std::string(),
                        e_formatter_options_type options = FORMAT_PLAIN);
    ~QDSDBinaryFormatter() override;

    using QDSDFormatter::format;
    int32_t format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                        uint32_t level) const override;
};

class QDSDBinaryParser : public QDSDParser
{
public:
    QDSDBinaryParser();
    ~QDSDBinaryParser() override;

protected:
    int32_t doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const override;

private:
    int32_t parseMap(std::istream& istr, QDSD& map, int32_t maxDepth) const;
    int32_t parseArray(std::istream& istr, QDSD& array, int32_t maxDepth) const;
    bool parseString(std::istream& istr, std::string& value) const;
};

class QDSDXMLFormatter : public QDSDFormatter
{
public:
    QDSDXMLFormatter(bool booleanWords = false, const std::string& realFormatText = std::string(),
                     e_formatter_options_type options = FORMAT_PLAIN);
    ~QDSDXMLFormatter() override;

    using QDSDFormatter::format;
    // Writes one complete document with the given options.
    int32_t format(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options) const override;
    int32_t format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                        uint32_t level) const override;

    static std::string escapeString(const std::string& in);
};

class QDSDXMLParser : public QDSDParser
{
public:
    explicit QDSDXMLParser(bool logErrors = true);
    ~QDSDXMLParser() override;

    // Hands bytes already taken from the stream to the reader before parsing
    // continues on the stream.
    void parsePart(const char* buf, int len);

    class Impl;

protected:
    int32_t doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const override;
    void doReset() override;

private:
    std::unique_ptr<Impl> mImpl;
};

class QDSDSerialize
{
public:
    enum EQDSD_Serialize
    {
        FORM_BINARY = 0,
        FORM_XML = 1,
        FORM_NOTATION = 2
    };

    static constexpr int64_t NO_BYTE_LIMIT = -1;

    // Header line and value in the chosen form.
    static void serialize(const QDSD& sd, std::ostream& ostr, EQDSD_Serialize form,
                          QDSDFormatter::e_formatter_options_type options = QDSDFormatter::FORMAT_PLAIN);
    // Reads a header line (or a headerless XML document) and the value after it.
    static bool deserialize(QDSD& sd, std::istream& istr, int64_t maxBytes);

    static int32_t toXML(const QDSD& sd, std::ostream& ostr);
    static int32_t toPrettyXML(const QDSD& sd, std::ostream& ostr);
    static int32_t toBinary(const QDSD& sd, std::ostream& ostr);
    static int32_t toNotation(const QDSD& sd, std::ostream& ostr);
    static int32_t toPrettyNotation(const QDSD& sd, std::ostream& ostr);

    static int32_t fromBinary(QDSD& sd, std::istream& istr, int64_t maxBytes, int32_t maxDepth = -1);
    static int32_t fromNotation(QDSD& sd, std::istream& istr, int64_t maxBytes);
    static QDSD fromNotation(std::istream& istr, int64_t maxBytes);
    static int32_t fromXMLEmbedded(QDSD& sd, std::istream& istr, bool logErrors = true);
    static int32_t fromXMLDocument(QDSD& sd, std::istream& istr, bool logErrors = true);
};

extern const std::string QDSD_BINARY_HEADER;
extern const std::string QDSD_XML_HEADER;
extern const std::string QDSD_NOTATION_HEADER;
extern const char LEGACY_NON_HEADER[];

// Writes a value with a formatter of type F when streamed.
template <class F> class QDSDOStreamer
{
public:
    QDSDOStreamer(const QDSD& sd, int options = QDSDFormatter::FORMAT_PLAIN) : mSD(sd), mOptions(options) {}

    friend std::ostream& operator<<(std::ostream& ostr, const QDSDOStreamer<F>& streamer)
    {
        F formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
        formatter.format(streamer.mSD, ostr,
                         static_cast<QDSDFormatter::e_formatter_options_type>(streamer.mOptions));
        return ostr;
    }

private:
    QDSD mSD;
    int32_t mOptions;
};

// The notation form with hexadecimal byte strings: how values appear in logs.
std::ostream& operator<<(std::ostream& ostr, const QDSD& sd);

// Free helpers shared by the notation and binary readers.
int64_t deserialize_string_delim(std::istream& istr, std::string& value, char delim);
int64_t deserialize_string_raw(std::istream& istr, std::string& value, int64_t maxBytes);
int64_t deserialize_boolean(std::istream& istr, QDSD& data, const std::string& compare, bool value);

#endif
