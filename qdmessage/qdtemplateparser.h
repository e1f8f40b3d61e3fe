#ifndef QD_QDTEMPLATEPARSER_H
#define QD_QDTEMPLATEPARSER_H

#include "qdmessagetypes.h"

#include <list>
#include <string>
#include <vector>

class QDMessageBlock;
class QDMessageTemplate;
class QDMessageVariable;

// Reads the message template file. The file is installed with the program,
// so every fault in it is reported at error level, which stops the program.

struct QDTemplateToken
{
    std::string mText;
    U32 mLine;
};

// The words of the whole file with their line numbers, and a cursor over them
// that starts before the first word.
class QDTemplateTokenizer
{
public:
    explicit QDTemplateTokenizer(const std::string& contents);

    // Takes the next word.
    void inc();
    // Steps back one word.
    void dec();
    // The current word.
    std::string get() const;
    // Takes the next word and returns it.
    std::string next();
    // Takes the next word when it is the text; otherwise stays put.
    bool want(const std::string& text);
    bool atEOF() const { return mCurrent == mTokens.end(); }
    // The line of the current word, 0 at the end.
    U32 line() const;
    void error(const std::string& message) const;

private:
    using token_list_t = std::vector<QDTemplateToken>;
    token_list_t mTokens;
    token_list_t::const_iterator mCurrent;
    bool mStarted = false;
};

// The whole file, parsed by the constructor. The caller takes the templates.
class QDTemplateParser
{
public:
    using message_list_t = std::list<QDMessageTemplate*>;

    explicit QDTemplateParser(QDTemplateTokenizer& tokens);
    ~QDTemplateParser();
    QDTemplateParser(const QDTemplateParser&) = delete;
    QDTemplateParser& operator=(const QDTemplateParser&) = delete;

    F32 getVersion() const { return mVersion; }
    message_list_t::iterator getMessagesBegin() { return mMessages.begin(); }
    message_list_t::iterator getMessagesEnd() { return mMessages.end(); }
    // Hands every template to the caller and empties the list.
    message_list_t takeMessages();

    // Null when the next word does not open one.
    static QDMessageTemplate* parseMessage(QDTemplateTokenizer& tokens);
    static QDMessageBlock* parseBlock(QDTemplateTokenizer& tokens);
    static QDMessageVariable* parseVariable(QDTemplateTokenizer& tokens);

private:
    void parse(QDTemplateTokenizer& tokens);

    F32 mVersion = 0.f;
    message_list_t mMessages;
};

// Matches a word against a pattern of character classes: a letters, c
// letters only, f first of a name, v rest of a name, s signed digits, d
// digits; a '*' repeats the class before it to the end of the word.
bool b_check_token(const char* token, const char* regexp);
// A name: a letter or underscore, then letters, digits or underscores.
bool b_variable_ok(const char* token);
// Digits only.
bool b_positive_integer_ok(const char* token);

#endif
