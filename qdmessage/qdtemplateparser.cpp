/*
 * Splits template text into words and builds message templates from them by recursive descent. The
 * tokenizer does all the splitting in its constructor and then serves as one shared cursor that
 * the parse functions move forward. The parser reads the version, then calls parseMessage until it
 * yields null; parseMessage calls parseBlock, which calls parseVariable, and each level is
 * enclosed in braces. want() tests whether an optional word or another nested item follows, while
 * next() takes a word that has to be there. Finished templates belong to the parser until
 * takeMessages() hands them over.
 */
#include "qdtemplateparser.h"

#include "qderror.h"
#include "qdmessagestringtable.h"
#include "qdmessagetemplate.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace
{
// Plain ASCII range tests do not depend on the locale and accept negative char values, for which
// the <cctype> functions are undefined.
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

BOOL b_return_alphanumeric_ok(char c)
{
    return isUpper(c) || isLower(c) || isDigit(c);
}
BOOL b_return_character_ok(char c)
{
    return isUpper(c) || isLower(c);
}
BOOL b_return_first_variable_ok(char c)
{
    return isUpper(c) || isLower(c) || c == '_';
}
BOOL b_return_variable_ok(char c)
{
    return isUpper(c) || isLower(c) || isDigit(c) || c == '_';
}
// The check looks at one character without its position, so under "s*" a '-' passes anywhere in
// the word, not just in front.
BOOL b_return_signed_integer_ok(char c)
{
    return isDigit(c) || c == '-';
}
BOOL b_return_integer_ok(char c)
{
    return isDigit(c);
}

using char_check_t = BOOL (*)(char);
// Indexed by the result of classOf(), so the order here and the numbers there must change
// together: 'v' gives 3, which selects b_return_variable_ok.
const char_check_t gParseCheckCharacters[] = {b_return_alphanumeric_ok,   b_return_character_ok,
                                              b_return_first_variable_ok, b_return_variable_ok,
                                              b_return_signed_integer_ok, b_return_integer_ok};

// The class index of a pattern letter, or -1.
int classOf(char c)
{
    switch (c)
    {
    case 'a':
        return 0;
    case 'c':
        return 1;
    case 'f':
        return 2;
    case 'v':
        return 3;
    case 's':
        return 4;
    case 'd':
        return 5;
    default:
        return -1;
    }
}

// A decimal size or count; out-of-range values are clamped rather than
// left to overflow.
S32 readDecimal(const std::string& word)
{
    // strtol saturates at the limits of long. Where long is 64 bits wide, "3000000000" arrives
    // here intact and the test below turns it into INT_MAX; where it is 32 bits wide, strtol has
    // already clamped it. A word without leading digits gives 0.
    const long value = std::strtol(word.c_str(), nullptr, 10);
    if (value > INT_MAX)
    {
        return INT_MAX;
    }
    if (value < INT_MIN)
    {
        return INT_MIN;
    }
    return static_cast<S32>(value);
}

const char* intern(const std::string& name)
{
    // The result is the table's pointer, not one into the caller's string, which is a local of the
    // parse function and is gone once that returns.
    return QDMessageStringTable::getInstance()->getString(name.c_str());
}
} // namespace

// Walks the word and the pattern together, with current as the class for the next character. For
// "a1_" against "fv*", 'a' passes f, '1' passes v, then the '*' sets repeat and '_' is tested
// against v again. Only characters that are present get tested, so a word shorter than the pattern
// passes, and so does an empty one.
bool b_check_token(const char* token, const char* regexp)
{
    if (regexp[0] == '*')
    {
        QD_LOG_ERROR() << "Regular expression can't start with *!";
        return false;
    }
    int current = classOf(regexp[0]);
    if (current < 0)
    {
        QD_LOG_ERROR() << "Invalid regular expression value!";
        return false;
    }
    std::size_t position = 1;
    bool repeat = false;
    for (const char* c = token; *c; ++c)
    {
        // Reached when the pattern ran out on the previous character: with pattern "f" and word
        // "ab", 'a' passes, the end of the pattern sets current to -1, and 'b' lands here. The
        // test must come before the table lookup, which -1 would index out of bounds.
        if (current < 0)
        {
            QD_LOG_ERROR() << "Input exceeds regular expression!\nDid you forget a *?";
            return false;
        }
        if (!gParseCheckCharacters[current](*c))
        {
            return false;
        }
        // Once repeat is set the pattern is not read any further, so whatever follows a '*' has no
        // effect.
        if (!repeat)
        {
            const char next = regexp[position];
            if (next == '*')
            {
                repeat = true;
                ++position;
            }
            else if (classOf(next) >= 0)
            {
                current = classOf(next);
                ++position;
            }
            else
            {
                // position stays where it is, so the pattern is not read beyond its terminator.
                current = -1;
            }
        }
    }
    return true;
}

bool b_variable_ok(const char* token)
{
    if (!b_check_token(token, "fv*"))
    {
        QD_LOG_WARN() << "Token '" << token << "' isn't a variable!";
        return false;
    }
    return true;
}

bool b_positive_integer_ok(const char* token)
{
    if (!b_check_token(token, "d*"))
    {
        QD_LOG_WARN() << "Token isn't an integer!";
        return false;
    }
    return true;
}

// Cuts the text at line ends, then each line at spaces and tabs. Words keep their line number
// because the line structure is lost once they sit in one flat list.
QDTemplateTokenizer::QDTemplateTokenizer(const std::string& contents)
{
    U32 line = 1;
    std::size_t start = 0;
    const std::size_t length = contents.size();
    // The bound is inclusive so that the last line is handled when no line end follows it; start
    // then becomes length + 1 and ends the loop. Empty text makes one pass and yields no words.
    while (start <= length)
    {
        std::size_t end = contents.find_first_of("\r\n", start);
        if (end == std::string::npos)
        {
            end = length;
        }
        std::size_t at = start;
        while (at < end)
        {
            while (at < end && (contents[at] == ' ' || contents[at] == '\t'))
            {
                ++at;
            }
            if (at >= end)
            {
                break;
            }
            std::size_t word_end = at;
            while (word_end < end && contents[word_end] != ' ' && contents[word_end] != '\t')
            {
                ++word_end;
            }
            // A word that starts with '/' drops the rest of the line as a comment. One slash is
            // enough, but a slash inside a word, as in "a/b", stays part of that word.
            if (contents[at] == '/')
            {
                break;
            }
            mTokens.push_back(QDTemplateToken{contents.substr(at, word_end - at), line});
            at = word_end;
        }
        ++line;
        start = end + 1;
    }
    // Set only now because push_back can reallocate the vector and invalidate earlier iterators.
    mCurrent = mTokens.begin();
    mStarted = false;
}

void QDTemplateTokenizer::inc()
{
    if (atEOF())
    {
        error("trying to increment token of EOF");
        return;
    }
    // "Before the first word" and "on the first word" share the same iterator and differ only in
    // mStarted. The first step therefore just sets the flag; moving the iterator too would lose
    // the first word.
    if (!mStarted)
    {
        mStarted = true;
        return;
    }
    ++mCurrent;
}

void QDTemplateTokenizer::dec()
{
    // Undoes the special first step of inc(): on the first word it clears mStarted, and a further
    // step back is an error. From the end position the ordinary decrement below leads back to the
    // last word.
    if (mCurrent == mTokens.begin())
    {
        if (mStarted)
        {
            mStarted = false;
        }
        else
        {
            error("trying to decrement past beginning of file");
        }
        return;
    }
    --mCurrent;
}

std::string QDTemplateTokenizer::get() const
{
    if (atEOF())
    {
        error("trying to get EOF");
        return std::string();
    }
    return mCurrent->mText;
}

std::string QDTemplateTokenizer::next()
{
    inc();
    return get();
}

bool QDTemplateTokenizer::want(const std::string& text)
{
    if (atEOF())
    {
        return false;
    }
    inc();
    // Running off the end is not undone, so the cursor stays at the end. parse() depends on this:
    // after the last message the failed want("{") leaves atEOF() true, which marks a complete
    // file.
    if (atEOF())
    {
        return false;
    }
    if (get() != text)
    {
        // Puts the cursor back so that the next want() sees the same word; parseMessage tries
        // several alternatives in a row this way.
        dec();
        return false;
    }
    return true;
}

U32 QDTemplateTokenizer::line() const
{
    return atEOF() ? 0 : mCurrent->mLine;
}

void QDTemplateTokenizer::error(const std::string& message) const
{
    // At the end there is no word to dereference, hence the separate message without line or text.
    if (atEOF())
    {
        QD_LOG_ERROR() << "Unexpected end of file: " << message;
    }
    else
    {
        QD_LOG_ERROR() << "Problem parsing message template at line " << mCurrent->mLine << ", with token '"
                       << mCurrent->mText << "' : " << message;
    }
}

QDTemplateParser::QDTemplateParser(QDTemplateTokenizer& tokens)
{
    // A fatal report may be turned into an exception (fuzzing); the templates
    // parsed so far must not leak then.
    try
    {
        parse(tokens);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so this loop has to
        // do its work.
        for (QDMessageTemplate* message : mMessages)
        {
            delete message;
        }
        mMessages.clear();
        throw;
    }
}

void QDTemplateParser::parse(QDTemplateTokenizer& tokens)
{
    if (tokens.want("version"))
    {
        const std::string word = tokens.next();
        // The version word is not checked; strtod gives 0 for text that is not a number.
        mVersion = static_cast<F32>(std::strtod(word.c_str(), nullptr));
        QD_LOG_INFO() << "### Message template version " << mVersion << "  ###";
    }
    else
    {
        QD_LOG_ERROR() << "Version must be first in the message template, found " << tokens.next();
    }

    while (true)
    {
        std::unique_ptr<QDMessageTemplate> message(parseMessage(tokens));
        if (!message)
        {
            break;
        }
        // Fully deprecated messages are parsed like the others to move the cursor past them, then
        // freed by the unique_ptr instead of being listed.
        if (message->getDeprecation() != DEPRECATION_FULL)
        {
            mMessages.push_back(message.release());
        }
    }

    // Words are left over. The cursor is on the last word consumed, so one step forward reaches
    // the word that did not open a message, and line() then refers to that word.
    if (!tokens.atEOF())
    {
        tokens.inc();
        if (!tokens.atEOF())
        {
            tokens.dec();
            const std::string word = tokens.next();
            QD_LOG_ERROR() << "Expected end of template or a message, instead found: " << word << " at "
                           << tokens.line();
        }
    }
}

QDTemplateParser::~QDTemplateParser()
{
    for (QDMessageTemplate* message : mMessages)
    {
        delete message;
    }
}

QDTemplateParser::message_list_t QDTemplateParser::takeMessages()
{
    message_list_t taken;
    // The swap leaves mMessages empty, so the destructor does not delete templates the caller now
    // owns.
    taken.swap(mMessages);
    return taken;
}

// Reads name, frequency, number, trust, encoding, an optional deprecation word and the blocks, in
// that fixed order. The caller owns the result. The unique_ptr holds it until the return, so an
// exception thrown by a report frees a half-built message.
QDMessageTemplate* QDTemplateParser::parseMessage(QDTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = tokens.next();
    if (!b_variable_ok(name.c_str()))
    {
        QD_LOG_ERROR() << "Not legit variable name: " << name << " at " << tokens.line();
    }

    e_message_frequency frequency = FREQ_HIGH;
    const std::string frequency_word = tokens.next();
    if (frequency_word == "High")
    {
        frequency = FREQ_HIGH;
    }
    else if (frequency_word == "Medium")
    {
        frequency = FREQ_MEDIUM;
    }
    else if (frequency_word == "Low" || frequency_word == "Fixed")
    {
        frequency = FREQ_LOW;
    }
    else
    {
        QD_LOG_ERROR() << "Expected frequency, got " << frequency_word << " at " << tokens.line();
    }

    const std::string number_word = tokens.next();
    // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10.
    U32 number = static_cast<U32>(std::strtoul(number_word.c_str(), nullptr, 0));
    // The frequency is folded into the upper bits so that equal file numbers of different
    // frequencies stay distinct: 5 becomes 0xFF05 for Medium and 0xFFFF0005 for Low, and stays 5
    // for High. A "Fixed" number written with the prefix already in it, such as 0xFFFFFFFB, is
    // unchanged by the OR.
    switch (frequency)
    {
    case FREQ_MEDIUM:
        number |= 0xFF00;
        break;
    case FREQ_LOW:
        number |= 0xFFFF0000;
        break;
    default:
        break;
    }

    auto message = std::make_unique<QDMessageTemplate>(intern(name), number, frequency);

    const std::string trust = tokens.next();
    if (trust == "Trusted")
    {
        message->setTrust(TRUST_TRUSTED);
    }
    else if (trust == "NotTrusted")
    {
        message->setTrust(TRUST_NOT_TRUSTED);
    }
    else
    {
        QD_LOG_ERROR() << "Bad trust " << trust << " at " << tokens.line();
    }

    const std::string encoding = tokens.next();
    if (encoding == "Unencoded")
    {
        message->setEncoding(ENCODING_UNENCODED);
    }
    else if (encoding == "Zerocoded")
    {
        message->setEncoding(ENCODING_ZEROCODED);
    }
    else
    {
        QD_LOG_ERROR() << "Bad encoding " << encoding << " at " << tokens.line();
    }

    // The deprecation word is optional. When none of the four matches, the cursor has not moved
    // past the next word and the message keeps the value it was constructed with.
    if (tokens.want("Deprecated"))
    {
        message->setDeprecation(DEPRECATION_FULL);
    }
    else if (tokens.want("UDPDeprecated"))
    {
        message->setDeprecation(DEPRECATION_UDP);
    }
    else if (tokens.want("UDPBlackListed"))
    {
        message->setDeprecation(DEPRECATION_UDP_BLACKLISTED);
    }
    else if (tokens.want("NotDeprecated"))
    {
        message->setDeprecation(DEPRECATION_NONE);
    }

    while (true)
    {
        std::unique_ptr<QDMessageBlock> block(parseBlock(tokens));
        // Null means either that no '{' follows or that the block type was bad; both end the list,
        // and the check for '}' comes next.
        if (!block)
        {
            break;
        }
        message->addBlock(block.release());
    }

    if (!tokens.want("}"))
    {
        QD_LOG_ERROR() << "Expecting closing } for message " << name << " at " << tokens.line();
    }
    return message.release();
}

QDMessageBlock* QDTemplateParser::parseBlock(QDTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = tokens.next();
    if (!b_variable_ok(name.c_str()))
    {
        QD_LOG_ERROR() << "not a legal block name: " << name << " at " << tokens.line();
    }

    std::unique_ptr<QDMessageBlock> block;
    const std::string type = tokens.next();
    if (type == "Single")
    {
        block = std::make_unique<QDMessageBlock>(intern(name), MBT_SINGLE, 1);
    }
    else if (type == "Multiple")
    {
        const std::string count = tokens.next();
        if (!b_positive_integer_ok(count.c_str()))
        {
            QD_LOG_ERROR() << "not a legal integer for block multiple count: " << count << " at "
                           << tokens.line();
        }
        // The count goes through readDecimal, so an oversized one is clamped. Single and Variable
        // blocks have no count word and store 1.
        block = std::make_unique<QDMessageBlock>(intern(name), MBT_MULTIPLE, readDecimal(count));
    }
    else if (type == "Variable")
    {
        block = std::make_unique<QDMessageBlock>(intern(name), MBT_VARIABLE, 1);
    }
    else
    {
        QD_LOG_ERROR() << "bad block type: " << type << " at " << tokens.line();
        return nullptr;
    }

    while (true)
    {
        std::unique_ptr<QDMessageVariable> variable(parseVariable(tokens));
        if (!variable)
        {
            break;
        }
        // The block is given the name, type and size, not the object, which is freed at the end of
        // each pass. The name outlives it because it points into the string table.
        block->addVariable(variable->getName(), variable->getType(), variable->getSize());
    }

    if (!tokens.want("}"))
    {
        QD_LOG_ERROR() << "Expecting closing } for block " << name << " at " << tokens.line();
    }
    return block.release();
}

QDMessageVariable* QDTemplateParser::parseVariable(QDTemplateTokenizer& tokens)
{
    if (!tokens.want("{"))
    {
        return nullptr;
    }

    const std::string name = tokens.next();
    if (!b_variable_ok(name.c_str()))
    {
        QD_LOG_ERROR() << "Not a legit variable name: " << name << " at " << tokens.line();
    }

    static const e_message_variable_type fixed_size_types[] = {
        MVT_U8,      MVT_U16,        MVT_U32,           MVT_U64,    MVT_S8,   MVT_S16,
        MVT_S32,     MVT_S64,        MVT_F32,           MVT_F64,    MVT_QDVECTOR3,
        MVT_QDVECTOR3D, MVT_QDVECTOR4, MVT_QDQUATERNION, MVT_QDUUID, MVT_BOOL, MVT_IPADDR,
        MVT_IPPORT};

    const std::string type_word = tokens.next();
    e_message_variable_type type = MVT_NULL;
    // MVT_NULL marks "no keyword matched yet". The -1 is replaced on each path that reaches the
    // construction below.
    S32 size = -1;
    for (e_message_variable_type candidate : fixed_size_types)
    {
        if (type_word == qdMessageVariableTypeKeyword(candidate))
        {
            type = candidate;
            size = qdMessageVariableTypeSize(candidate);
            break;
        }
    }
    if (type == MVT_NULL)
    {
        // These two types take one more word, the size: "{ Data Variable 2 }" gives MVT_VARIABLE
        // with size 2. The types in the table above get theirs from qdMessageVariableTypeSize.
        if (type_word == "Fixed" || type_word == "Variable")
        {
            const std::string size_word = tokens.next();
            if (!b_positive_integer_ok(size_word.c_str()))
            {
                QD_LOG_ERROR() << "not a legal integer variable size: " << size_word << " at " << tokens.line();
            }
            type = type_word == "Fixed" ? MVT_FIXED : MVT_VARIABLE;
            size = readDecimal(size_word);
        }
        else
        {
            QD_LOG_ERROR() << "bad variable type:" << type_word << " at " << tokens.line();
            return nullptr;
        }
    }

    auto variable = std::make_unique<QDMessageVariable>(intern(name), type, size);
    if (!tokens.want("}"))
    {
        QD_LOG_ERROR() << "Expecting closing } for variable " << name << " at " << tokens.line();
    }
    return variable.release();
}
