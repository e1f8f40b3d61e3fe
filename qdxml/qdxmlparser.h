/*
 * Offers one call, parseFile, followed on failure by getErrorString and getCurrentLineNumber;
 * events reach a derived class through protected virtual methods while parseFile is still running.
 * Private static functions sit in between, because expat calls plain C function pointers and these
 * cannot be ordinary members.
 */
#ifndef QD_QDXMLPARSER_H
#define QD_QDXMLPARSER_H

#include <expat.h>

#include <cstdint>
#include <string>

// A base over one expat stream parser: parses a whole file in one go and
// turns expat's callbacks into virtual calls that a derived class overrides.
class QDXmlParser
{
public:
    QDXmlParser();
    virtual ~QDXmlParser();

    // Copying is barred because the destructor frees the expat handle, and that handle stores the
    // address of the object it was made for.
    QDXmlParser(const QDXmlParser&) = delete;
    QDXmlParser& operator=(const QDXmlParser&) = delete;

    bool parseFile(const std::string& path);

    const char* getErrorString();
    std::int32_t getCurrentLineNumber();

protected:
    // The attributes array holds names and values in turn and ends with a null pointer.
    virtual void startElement(const char* name, const char** attributes);
    virtual void endElement(const char* name);
    // The text is not null-terminated: just len bytes are valid, and one run of text can arrive in
    // several calls.
    virtual void characterData(const char* s, int len);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void comment(const char* data);
    virtual void startCdataSection();
    virtual void endCdataSection();
    virtual void defaultData(const char* s, int len);
    virtual void unparsedEntityDecl(const char* entity_name, const char* base, const char* system_id,
                                    const char* public_id, const char* notation_name);

private:
    static void XMLCALL startElementHandler(void* user_data, const XML_Char* name, const XML_Char** atts);
    static void XMLCALL endElementHandler(void* user_data, const XML_Char* name);
    static void XMLCALL characterDataHandler(void* user_data, const XML_Char* s, int len);
    static void XMLCALL processingInstructionHandler(void* user_data, const XML_Char* target,
                                                     const XML_Char* data);
    static void XMLCALL commentHandler(void* user_data, const XML_Char* data);
    static void XMLCALL startCdataSectionHandler(void* user_data);
    static void XMLCALL endCdataSectionHandler(void* user_data);
    static void XMLCALL defaultDataHandler(void* user_data, const XML_Char* s, int len);
    static void XMLCALL unparsedEntityDeclHandler(void* user_data, const XML_Char* entity_name,
                                                  const XML_Char* base, const XML_Char* system_id,
                                                  const XML_Char* public_id, const XML_Char* notation_name);

    XML_Parser mParser;
    std::string mAuxErrorString;
};

#endif
