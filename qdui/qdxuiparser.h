/*
 * Converts between XML nodes and typed parameter values, with one static reader and one static
 * writer for every supported value type. These functions share one signature per direction and
 * take the value as an untyped pointer, so the parser object passed along has to supply the rest
 * of the context. Nodes, name stack, depth and file name are therefore members, and overlapping
 * runs on one object would share them. Writing enters through a template that settles which block
 * to compare with, then continues in a non-template function.
 */
#ifndef QD_QDXUIPARSER_H
#define QD_QDXUIPARSER_H

#include <cstdint>
#include <map>
#include <string>

#include "qderror.h"
#include "qdinitparam.h"
#include "qdxmlnode.h"

// Maps an XUI document (an XML node tree) onto a parameter block and writes
// a block back as XUI. Elements read as parameters are removed from the tree,
// so that what remains under the root are the child widgets.
class QDXUIParser : public QDInitParam::Parser
{
    QD_LOG_CLASS(QDXUIParser);

public:
    // Elements nested deeper than this below the root are left unread.
    static constexpr std::int32_t MAX_READ_DEPTH = 64;

    QDXUIParser();

    void readXUI(QDXMLNodePtr node, QDInitParam::BaseBlock& block,
                 const std::string& filename = std::string(), bool silent = false);

    // A template because defaultValue<BLOCK>() needs the concrete block type, while writeXUIImpl
    // sees just the base class.
    template <typename BLOCK>
    void writeXUI(QDXMLNodePtr node, const BLOCK& block,
                  const QDInitParam::predicate_rule_t rules = QDInitParam::default_parse_rules(),
                  const QDInitParam::BaseBlock* diff_block = nullptr)
    {
        // A diff_block given by the caller wins. A null one is replaced by the defaults of BLOCK,
        // unless the rules report isAllOrNone for HAS_DEFAULT_VALUE; then null is passed on, so
        // writeXUIImpl must accept it.
        if (!diff_block && !rules.isAllOrNone(QDInitParam::HAS_DEFAULT_VALUE))
        {
            diff_block = &QDInitParam::defaultValue<BLOCK>();
        }
        writeXUIImpl(node, block, rules, diff_block);
    }

    // A direct call skips the choice of a default block: a null diff_block stays null here
    // whatever the rules say.
    void writeXUIImpl(QDXMLNodePtr node, const QDInitParam::BaseBlock& block,
                      const QDInitParam::predicate_rule_t rules, const QDInitParam::BaseBlock* diff_block);

    std::string getCurrentElementName() override;
    // Returns a reference to the member, so a caller that needs the name after the parser moves to
    // another file must copy it.
    const std::string& getCurrentFileName() override { return mCurFileName; }
    void parserWarning(const std::string& message) override;
    void parserError(const std::string& message) override;

    // The shared empty element that stands for a flag.
    static QDXMLNode* dummyNode();

private:
    bool readXUIImpl(QDXMLNodePtr node, QDInitParam::BaseBlock& block);
    bool readAttributes(QDXMLNodePtr node, QDInitParam::BaseBlock& block);
    std::string formatMessage(const std::string& message);
    QDXMLNodePtr getNode(name_stack_t& stack);

    // Static functions have no this and get it back here. The cast is unchecked: a Parser of
    // another class would be undefined behaviour.
    static QDXUIParser& self(Parser& parser) { return static_cast<QDXUIParser&>(parser); }

    // The void pointer carries no type, so the compiler cannot check that a reader matches its
    // target. Whoever pairs them must pass the address of the type the reader expects.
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
    static bool readVector3Value(Parser& parser, void* value);
    static bool readColor4Value(Parser& parser, void* value);
    static bool readUIColorValue(Parser& parser, void* value);
    static bool readUUIDValue(Parser& parser, void* value);
    static bool readSDValue(Parser& parser, void* value);

    // The writers need the same type pairing as the readers. The stack comes by non-const
    // reference, so changes to it reach the caller.
    static bool writeFlag(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeBoolValue(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeStringValue(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeU8Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeS8Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeU16Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeS16Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeU32Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeS32Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeF32Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeF64Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeVector3Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeColor4Value(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeUIColorValue(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeUUIDValue(Parser& parser, const void* value, name_stack_t& stack);
    static bool writeSDValue(Parser& parser, const void* value, name_stack_t& stack);

    static void writeLongText(QDXMLNodePtr node, const std::string& text);

    name_stack_t mNameStack;
    QDXMLNodePtr mCurReadNode;
    std::int32_t mCurReadDepth = 0;
    std::string mRootNodeName;
    std::string mCurFileName;
    QDXMLNodePtr mWriteRootNode;
    std::map<std::string, QDXMLNodePtr> mOutNodes;
};

#endif
