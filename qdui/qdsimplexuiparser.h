#ifndef QD_QDSIMPLEXUIPARSER_H
#define QD_QDSIMPLEXUIPARSER_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qderror.h"
#include "qdinitparam.h"

// Streams an XUI-style data file straight into parameter blocks, without
// building a node tree. Values are plain text with a strict syntax.
class QDSimpleXUIParser : public QDInitParam::Parser
{
    QD_LOG_CLASS(QDSimpleXUIParser);

public:
    // Gives the block that an element's values go to while it is open, or null.
    using element_start_callback_t = std::function<QDInitParam::BaseBlock*(QDSimpleXUIParser&, const char*)>;

    // Elements nested deeper than this end the parse with an error.
    static constexpr std::size_t MAX_DEPTH = 256;

    explicit QDSimpleXUIParser(element_start_callback_t element_cb = element_start_callback_t());
    ~QDSimpleXUIParser() override;

    bool readXUI(const std::string& filename, QDInitParam::BaseBlock& block, bool silent = false);

    std::string getCurrentElementName() override;
    const std::string& getCurrentFileName() override { return mCurFileName; }
    void parserWarning(const std::string& message) override;
    void parserError(const std::string& message) override;

    // The expat callbacks forward here.
    void startElement(const char* name, const char** atts);
    void endElement(const char* name);
    void characterData(const char* s, int len);

private:
    bool processText();
    void submit();

    static QDSimpleXUIParser& self(Parser& parser) { return static_cast<QDSimpleXUIParser&>(parser); }
    static bool readFlag(Parser& parser, void* value);
    static bool readBoolValue(Parser& parser, void* value);
    static bool readStringValue(Parser& parser, void* value);
    static bool readU8Value(Parser& parser, void* value);
    static bool readS8Value(Parser& parser, void* value);
    static bool readU16Value(Parser& parser, void* value);
    static bool readS16Value(Parser& parser, void* value);
    static bool readU32Value(Parser& parser, void* value);
    static bool readS32Value(Parser& parser, void* value);
    static bool readF32Value(Parser& parser, void* value);
    static bool readF64Value(Parser& parser, void* value);
    static bool readColor4Value(Parser& parser, void* value);
    static bool readUIColorValue(Parser& parser, void* value);
    static bool readUUIDValue(Parser& parser, void* value);
    static bool readSDValue(Parser& parser, void* value);

    name_stack_t mNameStack;
    std::string mCurFileName;
    std::string mTextContents;
    const std::string* mCurrentValue = nullptr;
    std::vector<std::string> mScope;
    std::vector<bool> mEmptyLeafNode;
    std::vector<std::int32_t> mTokenSizeStack;
    std::vector<std::pair<QDInitParam::BaseBlock*, std::int32_t>> mOutputStack;
    element_start_callback_t mElementCB;
    void* mParser = nullptr;
};

#endif
