/*
 * Describes the tokens of a script language and the tables that turn script text into coloured
 * segments. Words sit in an ordered map keyed by character ranges, while line tokens and delimiter
 * tokens sit in two separate lists; the tables own their tokens through unique pointers. Syntax
 * data comes in through initialize, and findSegments takes a text, a default colour and an editor
 * and fills the caller's segment list.
 */
#ifndef QD_QDKEYWORDS_H
#define QD_QDKEYWORDS_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdcolor4.h"
#include "qdsd.h"
#include "qdstring.h"
#include "qdtextsegment.h"

class QDTextEditor;

// One token of the script language's syntax: a word, or a delimited run
// (comment, string), with its colour and tool tip.
class QDKeywordToken
{
public:
    enum e_token_type
    {
        TOKEN_NONE = 0,
        TOKEN_WORD,
        TOKEN_LINE_START,
        TOKEN_PAIRED,
        TOKEN_TO_LINE_END,
        TOKEN_QUOTED,
        TOKEN_CONSTANT,
        TOKEN_CONTROL,
        TOKEN_EVENT,
        TOKEN_FUNCTION,
        TOKEN_LABEL,
        TOKEN_OTHER_WORD,
        TOKEN_TYPE
    };

    QDKeywordToken(e_token_type type, const QDColor4& color, const QDWString& token, const QDWString& tool_tip,
                   const QDWString& delimiter)
        : mType(type), mToken(token), mColor(color), mToolTip(tool_tip), mDelimiter(delimiter)
    {
    }

    // Length of the token text when it matches at pos, else 0; an empty token matches anywhere.
    bool isHead(const qdwchar* s) const;
    bool isTail(const qdwchar* s) const;
    std::size_t getLengthHead() const { return mToken.size(); }
    // Measures the closing delimiter, so it is 0 for a token built with an empty one;
    // getLengthHead measures the opening text.
    std::size_t getLengthTail() const { return mDelimiter.size(); }
    const QDWString& getToken() const { return mToken; }
    const QDColor4& getColor() const { return mColor; }
    e_token_type getType() const { return mType; }
    const QDWString& getToolTip() const { return mToolTip; }
    const QDWString& getDelimiter() const { return mDelimiter; }

private:
    e_token_type mType;
    QDWString mToken;
    QDColor4 mColor;
    QDWString mToolTip;
    QDWString mDelimiter;
};

// The token tables of the script language, built from the syntax data, and
// the colouring of a script's text with them.
class QDKeywords
{
public:
    // A key of the word table: stored keys own their characters, lookup keys
    // point into the scanned text.
    class WStringMapIndex
    {
    public:
        // Explicit, so a string never becomes a key without the caller asking for it.
        explicit WStringMapIndex(const QDWString& str);
        // Takes a start and a length, so the range needs no terminator; the characters must
        // outlive a key that only points at them.
        WStringMapIndex(const qdwchar* start, std::size_t length);
        WStringMapIndex(const WStringMapIndex& other);
        // Keys in a std::map are const and never assigned, so the table does without assignment,
        // and mOwner never has to change on an existing key.
        WStringMapIndex& operator=(const WStringMapIndex&) = delete;
        ~WStringMapIndex();
        // std::map orders and finds keys with this alone: a lookup key must be equivalent to a
        // stored key with the same characters, whichever of them owns its characters.
        bool operator<(const WStringMapIndex& other) const;
        QDWString toString() const { return QDWString(mData, mLength); }

    private:
        const qdwchar* mData;
        std::size_t mLength;
        bool mOwner;
    };

    using word_token_map_t = std::map<WStringMapIndex, std::unique_ptr<QDKeywordToken>>;
    using token_list_t = std::deque<std::unique_ptr<QDKeywordToken>>;
    using keyword_iterator_t = word_token_map_t::const_iterator;

    // The tables hold unique pointers, so code that copies a QDKeywords does not compile.
    QDKeywords() = default;
    ~QDKeywords();

    void initialize(const QDSD& syntax);
    bool isLoaded() const { return mLoaded; }
    void processTokens();
    void findSegments(std::vector<QDTextSegmentPtr>* seg_list, const QDWString& text, const QDColor4& default_color,
                      QDTextEditor& editor);
    void addToken(QDKeywordToken::e_token_type type, const std::string& key, const QDColor4& color,
                  const std::string& tool_tip = std::string(), const std::string& delimiter = std::string());
    QDColor4 getColorGroup(const std::string& key_in);
    std::string getArguments(const QDSD& arguments);

    // Walks the word table only, in the order set by WStringMapIndex::operator<; tokens in the two
    // lists are not reached this way.
    keyword_iterator_t begin() const { return mWordTokenMap.begin(); }
    keyword_iterator_t end() const { return mWordTokenMap.end(); }
    const token_list_t& getDelimiterTokens() const { return mDelimiterTokenList; }

private:
    void processTokensGroup(const QDSD& tokens, const std::string& group);
    void insertSegments(const QDWString& wtext, std::vector<QDTextSegmentPtr>& seg_list, QDKeywordToken* token,
                        std::int32_t text_len, std::int32_t seg_start, std::int32_t seg_end,
                        const QDColor4& default_color, QDTextEditor& editor);
    void insertSegment(std::vector<QDTextSegmentPtr>& seg_list, QDTextSegmentPtr new_segment,
                       std::int32_t text_len, const QDColor4& default_color, QDTextEditor& editor);

    bool mLoaded = false;
    QDSD mSyntax;
    word_token_map_t mWordTokenMap;
    token_list_t mLineTokenList;
    token_list_t mDelimiterTokenList;
    std::map<std::string, std::string> mAttributes;
};

#endif
