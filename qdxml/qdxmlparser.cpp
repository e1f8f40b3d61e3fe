/*
 * Loads a file into one buffer and parses it in a single expat call, turning expat's C callbacks
 * into overridable methods. The constructor registers static handlers with the object itself as
 * user data; while parseFile runs, expat calls a handler, which casts that pointer back and
 * forwards to the matching virtual method. The virtual methods here are empty, so a derived class
 * overrides what it needs. Error text has two sources: expat's own error code, and
 * mAuxErrorString, which parseFile fills when it fails.
 */
#include "qdxmlparser.h"

#include "qderror.h"
#include "qdfile.h"
#include "qdformat.h"

#include <climits>
#include <cstdio>

QDXmlParser::QDXmlParser() : mParser(XML_ParserCreate(nullptr)), mAuxErrorString("no error")
{
    // Expat hands this pointer back to the static handlers, so the object must stay at one address
    // for as long as the parser exists. No handler runs before parseFile, so the overrides of a
    // finished derived object are in effect by then.
    XML_SetUserData(mParser, this);
    XML_SetElementHandler(mParser, startElementHandler, endElementHandler);
    XML_SetCharacterDataHandler(mParser, characterDataHandler);
    XML_SetProcessingInstructionHandler(mParser, processingInstructionHandler);
    XML_SetCommentHandler(mParser, commentHandler);
    XML_SetCdataSectionHandler(mParser, startCdataSectionHandler, endCdataSectionHandler);
    // The expanding form keeps internal entity references expanded and
    // delivered as character data.
    XML_SetDefaultHandlerExpand(mParser, defaultDataHandler);
    XML_SetUnparsedEntityDeclHandler(mParser, unparsedEntityDeclHandler);
}

QDXmlParser::~QDXmlParser()
{
    XML_ParserFree(mParser);
}

// Notes the failure as a format string and reports it at the end, after the file is closed, so the
// handle is released on success and failure alike. Each format has one placeholder, filled with
// the path. The buffer is passed to expat as the final one, so one object parses one document.
bool QDXmlParser::parseFile(const std::string& path)
{
    const char* failure = nullptr;
    FILE* file = QDFile::fopen(path, "rb");
    if (file == nullptr)
    {
        failure = "Couldn't open file %s";
    }
    else
    {
        std::fseek(file, 0, SEEK_END);
        const long end = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        // The size is handled as a signed 32-bit value; larger files are read
        // up to that limit and fail to parse.
        const int size = end <= 0 ? 0 : (end > INT_MAX ? INT_MAX : static_cast<int>(end));
        // An empty (or unmeasurable) file is a read error; expat is not asked
        // for a zero-sized buffer, whose answer differs between its versions.
        void* buffer = nullptr;
        if (size <= 0)
        {
            failure = "Error while reading file  %s";
        }
        else if ((buffer = XML_GetBuffer(mParser, size)) == nullptr)
        {
            failure = "Unable to allocate XML buffer while reading file %s";
        }
        else
        {
            // The read can return fewer bytes than were asked for, so the returned count, not
            // size, is what goes to expat.
            const std::size_t bytes_read = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
            if (bytes_read < 1)
            {
                failure = "Error while reading file  %s";
            }
            else if (XML_ParseBuffer(mParser, static_cast<int>(bytes_read), true) == XML_STATUS_ERROR)
            {
                failure = "Error while parsing file  %s";
            }
        }
    }

    if (file != nullptr)
    {
        std::fclose(file);
    }
    if (failure == nullptr)
    {
        return true;
    }
    mAuxErrorString = qdformat(failure, path.c_str());
    QD_LOG_WARN() << mAuxErrorString;
    return false;
}

// Expat's code comes first when it is set, as it is for malformed markup. A file that cannot be
// opened leaves it at XML_ERROR_NONE, and the text from parseFile is returned instead. That
// pointer belongs to mAuxErrorString, so it lasts until the string changes or the object is
// destroyed.
const char* QDXmlParser::getErrorString()
{
    const XML_Error code = XML_GetErrorCode(mParser);
    if (code != XML_ERROR_NONE)
    {
        return XML_ErrorString(code);
    }
    return mAuxErrorString.c_str();
}

std::int32_t QDXmlParser::getCurrentLineNumber()
{
    return static_cast<std::int32_t>(XML_GetCurrentLineNumber(mParser));
}

void QDXmlParser::startElement(const char*, const char**)
{
}

void QDXmlParser::endElement(const char*)
{
}

void QDXmlParser::characterData(const char*, int)
{
}

void QDXmlParser::processingInstruction(const char*, const char*)
{
}

void QDXmlParser::comment(const char*)
{
}

void QDXmlParser::startCdataSection()
{
}

void QDXmlParser::endCdataSection()
{
}

void QDXmlParser::defaultData(const char*, int)
{
}

void QDXmlParser::unparsedEntityDecl(const char*, const char*, const char*, const char*, const char*)
{
}

void XMLCALL QDXmlParser::startElementHandler(void* user_data, const XML_Char* name, const XML_Char** atts)
{
    static_cast<QDXmlParser*>(user_data)->startElement(name, atts);
}

void XMLCALL QDXmlParser::endElementHandler(void* user_data, const XML_Char* name)
{
    static_cast<QDXmlParser*>(user_data)->endElement(name);
}

void XMLCALL QDXmlParser::characterDataHandler(void* user_data, const XML_Char* s, int len)
{
    static_cast<QDXmlParser*>(user_data)->characterData(s, len);
}

void XMLCALL QDXmlParser::processingInstructionHandler(void* user_data, const XML_Char* target,
                                                       const XML_Char* data)
{
    static_cast<QDXmlParser*>(user_data)->processingInstruction(target, data);
}

void XMLCALL QDXmlParser::commentHandler(void* user_data, const XML_Char* data)
{
    static_cast<QDXmlParser*>(user_data)->comment(data);
}

void XMLCALL QDXmlParser::startCdataSectionHandler(void* user_data)
{
    static_cast<QDXmlParser*>(user_data)->startCdataSection();
}

void XMLCALL QDXmlParser::endCdataSectionHandler(void* user_data)
{
    static_cast<QDXmlParser*>(user_data)->endCdataSection();
}

void XMLCALL QDXmlParser::defaultDataHandler(void* user_data, const XML_Char* s, int len)
{
    static_cast<QDXmlParser*>(user_data)->defaultData(s, len);
}

void XMLCALL QDXmlParser::unparsedEntityDeclHandler(void* user_data, const XML_Char* entity_name,
                                                    const XML_Char* base, const XML_Char* system_id,
                                                    const XML_Char* public_id, const XML_Char* notation_name)
{
    static_cast<QDXmlParser*>(user_data)->unparsedEntityDecl(entity_name, base, system_id, public_id,
                                                             notation_name);
}
