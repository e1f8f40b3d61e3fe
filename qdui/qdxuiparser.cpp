/*
 * Moves values between XML trees and parameter blocks in both directions. Reading walks the tree
 * from readXUI with the current path in mNameStack and the current element or attribute in
 * mCurReadNode; the block matches the path and calls the read function registered for the value's
 * type, which takes its text from that node. For writing the block serialises itself and calls the
 * write functions, which ask getNode for the output node matching their name stack. The function
 * tables are shared between parsers, while the position in a tree belongs to one parser.
 */
#include "qdxuiparser.h"

#include <cstdio>
#include <vector>

#include "qdcolor4.h"
#include "qdformat.h"
#include "qdsd.h"
#include "qduicolor.h"
#include "qduuid.h"
#include "qdvector3.h"

namespace
{
QDInitParam::Parser::parser_read_func_map_t sReadFuncs;
QDInitParam::Parser::parser_write_func_map_t sWriteFuncs;
QDInitParam::Parser::parser_inspect_func_map_t sInspectFuncs;

// Counted in bytes: text of 40 still fits an attribute, text of 41 moves into an element.
constexpr std::size_t MAX_STRING_ATTRIBUTE_LENGTH = 40;

// Cuts a name at its dots and drops empty pieces: rect.left gives rect and left, a..b gives a and
// b, and a name of dots alone gives an empty list, which callers must expect.
std::vector<std::string> splitDotted(const std::string& name)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // A pass that starts at the very end finds an empty piece, adds nothing and moves start past
    // the size, which ends the loop.
    while (start <= name.size())
    {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
        {
            dot = name.size();
        }
        if (dot > start)
        {
            pieces.push_back(name.substr(start, dot - start));
        }
        start = dot + 1;
    }
    return pieces;
}

// Keeps six significant digits and drops trailing zeros: 1.0 becomes 1, 0.25 stays 0.25 and
// 1234567 becomes 1.23457e+06. The result is far shorter than the buffer for any double.
std::string formatReal(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    return buffer;
}
} // namespace

// One node shared by all parsers stands for an element that is present but empty. It is recognised
// by its address, so its name has no meaning.
QDXMLNode* QDXUIParser::dummyNode()
{
    static QDXMLNodePtr sDummy(new QDXMLNode("dummy", false));
    return sDummy.get();
}

// Registers a reader and a writer for each type that can be held as plain text. A new value type
// needs its pair added here.
QDXUIParser::QDXUIParser() : Parser(sReadFuncs, sWriteFuncs, sInspectFuncs)
{
    // The tables outlive any one parser, so the first parser fills them and later ones find them
    // ready.
    if (sReadFuncs.empty())
    {
        registerParserFuncs<QDInitParam::Flag>(readFlag, writeFlag);
        registerParserFuncs<bool>(readBoolValue, writeBoolValue);
        registerParserFuncs<std::string>(readStringValue, writeStringValue);
        registerParserFuncs<std::uint8_t>(readU8Value, writeU8Value);
        registerParserFuncs<std::int8_t>(readS8Value, writeS8Value);
        registerParserFuncs<std::uint16_t>(readU16Value, writeU16Value);
        registerParserFuncs<std::int16_t>(readS16Value, writeS16Value);
        registerParserFuncs<std::uint32_t>(readU32Value, writeU32Value);
        registerParserFuncs<std::int32_t>(readS32Value, writeS32Value);
        registerParserFuncs<float>(readF32Value, writeF32Value);
        registerParserFuncs<double>(readF64Value, writeF64Value);
        registerParserFuncs<QDVector3>(readVector3Value, writeVector3Value);
        registerParserFuncs<QDColor4>(readColor4Value, writeColor4Value);
        registerParserFuncs<QDUIColor>(readUIColorValue, writeUIColorValue);
        registerParserFuncs<QDUUID>(readUUIDValue, writeUUIDValue);
        registerParserFuncs<QDSD>(readSDValue, writeSDValue);
    }
}

// Resets the reading state first, so one parser can read several documents in turn. The tree is
// changed on the way: child elements whose values the block took are deleted from it.
void QDXUIParser::readXUI(QDXMLNodePtr node, QDInitParam::BaseBlock& block, const std::string& filename,
                          bool silent)
{
    mNameStack.clear();
    mCurFileName = filename;
    mCurReadDepth = 0;
    setParseSilently(silent);
    // Cleared before the null check, so that its warning reports line -1 rather than a node from
    // an earlier read.
    mCurReadNode = nullptr;

    if (node.isNull())
    {
        parserWarning("Invalid node");
        return;
    }
    // Dotted names directly below the root are checked against this, because the name stack is
    // still empty there.
    mRootNodeName = node->getNameText();
    readXUIImpl(node, block);
    mCurReadNode = nullptr;
}

// Reads one element and, by recursion, those below it, with mNameStack holding the path from the
// root. For an element with content the result tells whether an attribute or a child element was
// taken; text alone does not count. The caller deletes the element when the result is true.
bool QDXUIParser::readXUIImpl(QDXMLNodePtr node, QDInitParam::BaseBlock& block)
{
    const std::int32_t depth = mCurReadDepth;
    // Below the root an element may be meant for the builder rather than for this block, so a name
    // the block does not know is reported only at the root.
    const bool silent = depth > 0;

    const QDXMLChildrenPtr children = node->getChildren();
    const bool has_children = children.notNull() && children->head.notNull();
    const std::string text = node->getTextContents();

    // An element without attributes, text or children counts by its mere presence. Making the
    // dummy the current node is what lets readFlag accept it.
    if (!has_children && node->getAttributes().empty() && text.empty())
    {
        mCurReadNode = dummyNode();
        return block.submitValue(mNameStack, *this, silent);
    }

    bool values_parsed = readAttributes(node, block);

    if (!text.empty())
    {
        mCurReadNode = node;
        mNameStack.emplace_back("value", true);
        // Text is offered first as a parameter called value and then as the element itself: text
        // in label is tried as label.value, then as label. The first try is silent because a
        // refusal is expected there.
        const bool taken = block.submitValue(mNameStack, *this, true);
        mNameStack.pop_back();
        if (!taken)
        {
            block.submitValue(mNameStack, *this, silent);
        }
    }

    // Bounds the recursion. An element at the limit has had its own attributes and text read by
    // now; only its children are passed over.
    if (depth >= MAX_READ_DEPTH)
    {
        // Deeper elements stay in the tree unread; the builder bounds its own walk.
        if (has_children)
        {
            parserWarning("Elements nested too deeply; the rest is not read");
        }
        return values_parsed;
    }

    ++mCurReadDepth;
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull();)
    {
        // Fetched before the recursion, because the child may be deleted from the tree below.
        const QDXMLNodePtr next = child->getNextSibling();
        const std::string child_name = child->getNameText();
        std::size_t pushed = 0;
        if (child_name.find('.') == std::string::npos)
        {
            mNameStack.emplace_back(child_name, true);
            pushed = 1;
        }
        else
        {
            const std::vector<std::string> pieces = splitDotted(child_name);
            if (pieces.empty())
            {
                child = next;
                continue;
            }
            // May refer to an entry inside mNameStack, so it is used before the pushes below,
            // which can move the entries.
            const std::string& parent_name = mNameStack.empty() ? mRootNodeName : mNameStack.back().first;
            // A dotted name must begin with the name of its enclosing element. Inside button,
            // button.label is read as label, while panel.label is skipped and stays in the tree.
            if (pieces.front() != parent_name)
            {
                child = next;
                continue;
            }
            for (std::size_t i = 1; i < pieces.size(); ++i)
            {
                mNameStack.emplace_back(pieces[i], true);
            }
            // The first piece repeats the parent and was not pushed, so it is not counted.
            pushed = pieces.size() - 1;
        }

        if (readXUIImpl(child, block))
        {
            // What the block has taken must not be met again by later users of the tree. The true
            // result then makes the caller remove this element in turn.
            node->deleteChild(child.get());
            values_parsed = true;
        }
        // Takes off exactly what this child pushed, so its next sibling starts from the same path.
        mNameStack.resize(mNameStack.size() - pushed);
        child = next;
    }
    --mCurReadDepth;
    return values_parsed;
}

bool QDXUIParser::readAttributes(QDXMLNodePtr node, QDInitParam::BaseBlock& block)
{
    const bool silent = mCurReadDepth > 0;
    bool any_parsed = false;
    for (const auto& attribute : node->getAttributes())
    {
        const std::vector<std::string> pieces = splitDotted(attribute.second->getNameText());
        for (const std::string& piece : pieces)
        {
            mNameStack.emplace_back(piece, true);
        }
        mCurReadNode = attribute.second;
        // The compound assignment does not short-circuit, so the remaining attributes are still
        // submitted after one has been taken.
        any_parsed |= block.submitValue(mNameStack, *this, silent);
        mNameStack.resize(mNameStack.size() - pieces.size());
    }
    return any_parsed;
}

// Lets the block walk itself and call back into the write functions, which build the tree below
// the given node.
void QDXUIParser::writeXUIImpl(QDXMLNodePtr node, const QDInitParam::BaseBlock& block,
                               const QDInitParam::predicate_rule_t rules,
                               const QDInitParam::BaseBlock* diff_block)
{
    mWriteRootNode = node;
    name_stack_t name_stack;
    block.serializeBlock(*this, name_stack, rules, diff_block);
    // The map holds nodes of this tree only; left in place, a later write would attach its values
    // to them.
    mOutNodes.clear();
}

// Finds or creates the output node for a path. The last name becomes an attribute and earlier ones
// become elements: rect, left creates an element rect with an attribute left, and rect, width then
// reuses rect. Clearing the flags in the caller's stack is what makes that reuse happen. Nodes are
// remembered by name alone, so a set flag is what separates two elements of the same name.
QDXMLNodePtr QDXUIParser::getNode(name_stack_t& stack)
{
    QDXMLNodePtr out = mWriteRootNode;
    for (auto it = stack.begin(); it != stack.end(); ++it)
    {
        // An unnamed entry makes no node; its flag is still cleared so that it counts as new only
        // once.
        if (it->first.empty())
        {
            it->second = false;
            continue;
        }
        auto next = it + 1;
        auto found = mOutNodes.find(it->first);
        // Since an unnamed entry has no node of its own, a new one must give the name before it a
        // fresh node, or its values would land in the node of the previous entry.
        const bool next_is_new_empty = next != stack.end() && next->first.empty() && next->second;
        if (found == mOutNodes.end() || it->second || next_is_new_empty)
        {
            // A name followed by an unnamed entry is not the last one, so it becomes an element.
            const bool is_attribute = next == stack.end();
            QDXMLNodePtr created = out->createChild(it->first.c_str(), is_attribute);
            mOutNodes[it->first] = created;
            out = created;
            it->second = false;
        }
        else
        {
            out = found->second;
        }
    }
    // Null means that the path held no name at all; the write functions turn that into a false
    // result.
    return out == mWriteRootNode ? QDXMLNodePtr() : out;
}

// Puts a dot after each name, the last one included: rect and left give rect.left with a closing
// dot. At the root the result is empty.
std::string QDXUIParser::getCurrentElementName()
{
    std::string name;
    for (const auto& entry : mNameStack)
    {
        name += entry.first + ".";
    }
    return name;
}

// Appends the file name and the line in brackets to the message. The line is -1 when no node is
// being read.
std::string QDXUIParser::formatMessage(const std::string& message)
{
    const std::int32_t line = mCurReadNode.notNull() ? mCurReadNode->getLineNumber() : -1;
    return qdformat("%s:\t%s(%d)", message.c_str(), mCurFileName.c_str(), line);
}

void QDXUIParser::parserWarning(const std::string& message)
{
    // The qualified call reaches the base version; without it this override would call itself.
    Parser::parserWarning(formatMessage(message));
}

void QDXUIParser::parserError(const std::string& message)
{
    // Documents are outside input: a bad one is reported, never fatal.
    Parser::parserError(formatMessage(message));
}

// A flag carries no text, so it is accepted only from an empty element, and the target pointer is
// not used.
bool QDXUIParser::readFlag(Parser& parser, void*)
{
    return self(parser).mCurReadNode.get() == dummyNode();
}

// Reads into a local first, so a failed read leaves the target as it was. The readers for narrow
// signed integers, vectors and ids do the same.
bool QDXUIParser::readBoolValue(Parser& parser, void* value)
{
    bool result = false;
    if (self(parser).mCurReadNode->getBoolValue(1, &result) == 1)
    {
        *static_cast<bool*>(value) = result;
        return true;
    }
    return false;
}

// Cannot fail, so empty text is a valid string.
bool QDXUIParser::readStringValue(Parser& parser, void* value)
{
    *static_cast<std::string*>(value) = self(parser).mCurReadNode->getSanitizedValue();
    return true;
}

bool QDXUIParser::readU8Value(Parser& parser, void* value)
{
    return self(parser).mCurReadNode->getByteValue(1, static_cast<std::uint8_t*>(value)) == 1;
}

bool QDXUIParser::readS8Value(Parser& parser, void* value)
{
    std::int32_t number = 0;
    if (self(parser).mCurReadNode->getIntValue(1, &number) == 1)
    {
        *static_cast<std::int8_t*>(value) = static_cast<std::int8_t>(number);
        return true;
    }
    return false;
}

bool QDXUIParser::readU16Value(Parser& parser, void* value)
{
    std::uint32_t number = 0;
    if (self(parser).mCurReadNode->getUnsignedValue(1, &number) == 1)
    {
        *static_cast<std::uint16_t*>(value) = static_cast<std::uint16_t>(number);
        return true;
    }
    return false;
}

bool QDXUIParser::readS16Value(Parser& parser, void* value)
{
    std::int32_t number = 0;
    if (self(parser).mCurReadNode->getIntValue(1, &number) == 1)
    {
        *static_cast<std::int16_t*>(value) = static_cast<std::int16_t>(number);
        return true;
    }
    return false;
}

bool QDXUIParser::readU32Value(Parser& parser, void* value)
{
    return self(parser).mCurReadNode->getUnsignedValue(1, static_cast<std::uint32_t*>(value)) == 1;
}

bool QDXUIParser::readS32Value(Parser& parser, void* value)
{
    return self(parser).mCurReadNode->getIntValue(1, static_cast<std::int32_t*>(value)) == 1;
}

bool QDXUIParser::readF32Value(Parser& parser, void* value)
{
    return self(parser).mCurReadNode->getFloatValue(1, static_cast<float*>(value)) == 1;
}

bool QDXUIParser::readF64Value(Parser& parser, void* value)
{
    return self(parser).mCurReadNode->getDoubleValue(1, static_cast<double*>(value)) == 1;
}

// Needs exactly three numbers; with two the target keeps its old value.
bool QDXUIParser::readVector3Value(Parser& parser, void* value)
{
    QDVector3 vector;
    if (self(parser).mCurReadNode->getFloatValue(3, vector.mV) == 3)
    {
        *static_cast<QDVector3*>(value) = vector;
        return true;
    }
    return false;
}

bool QDXUIParser::readColor4Value(Parser& parser, void* value)
{
    QDColor4* color = static_cast<QDColor4*>(value);
    // The fourth number is optional and falls back to the alpha the target already has: 1 0 0 read
    // over a colour with alpha 0.5 gives 1 0 0 0.5.
    float components[4] = {0.f, 0.f, 0.f, color->mV[3]};
    if (self(parser).mCurReadNode->getFloatValue(4, components) >= 3)
    {
        *color = QDColor4(components[0], components[1], components[2], components[3]);
        return true;
    }
    return false;
}

bool QDXUIParser::readUIColorValue(Parser& parser, void* value)
{
    // Here a missing alpha becomes 1, whatever the target held before.
    float components[4] = {0.f, 0.f, 0.f, 1.f};
    if (self(parser).mCurReadNode->getFloatValue(4, components) >= 3)
    {
        static_cast<QDUIColor*>(value)->set(
            QDColor4(components[0], components[1], components[2], components[3]));
        return true;
    }
    return false;
}

bool QDXUIParser::readUUIDValue(Parser& parser, void* value)
{
    QDUUID id;
    if (id.set(self(parser).mCurReadNode->getSanitizedValue(), 1))
    {
        *static_cast<QDUUID*>(value) = id;
        return true;
    }
    return false;
}

// Stores the text as a string and does not guess a type, so 12 arrives as text.
bool QDXUIParser::readSDValue(Parser& parser, void* value)
{
    static_cast<QDSD*>(value)->assign(self(parser).mCurReadNode->getSanitizedValue());
    return true;
}

// Short text on one line stays in the attribute. Longer text, or text with a line break, replaces
// the attribute with an element of the same name that holds it as contents. An attribute called
// value goes into the parent's own contents instead, which is where reading looks for it first.
void QDXUIParser::writeLongText(QDXMLNodePtr node, const std::string& text)
{
    if (text.find('\n') == std::string::npos && text.size() <= MAX_STRING_ATTRIBUTE_LENGTH)
    {
        node->setStringValue(text);
        return;
    }
    QDXMLNode* parent = node->getParent();
    // Name and parent are taken before the node is removed from the tree, since the replacement
    // needs both.
    const std::string name = node->getNameText();
    if (!parent)
    {
        node->setStringValue(text);
        return;
    }
    parent->deleteChild(node.get());
    if (name == "value")
    {
        parent->setValue(text);
    }
    else
    {
        parent->createChild(name.c_str(), false)->setValue(text);
    }
}

// Having getNode create the node is the whole job; the value pointer is not used.
bool QDXUIParser::writeFlag(Parser& parser, const void*, name_stack_t& stack)
{
    return self(parser).getNode(stack).notNull();
}

// Follows the pattern of the other writers: false means that the path gave no node and nothing was
// written.
bool QDXUIParser::writeBoolValue(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(*static_cast<const bool*>(value) ? "true" : "false");
    return true;
}

bool QDXUIParser::writeStringValue(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    writeLongText(node, *static_cast<const std::string*>(value));
    return true;
}

namespace
{
// The format is an ordinary argument, so T and the format must be kept in step by hand: %u for
// unsigned and %d for signed 32-bit values.
template <typename T> bool writeNumber(QDXMLNodePtr node, const void* value, const char* format)
{
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(qdformat(format, *static_cast<const T*>(value)));
    return true;
}
} // namespace

bool QDXUIParser::writeU8Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    // The cast widens the byte to the unsigned int that %u expects, so 65 is written as 65 and not
    // as a letter.
    node->setStringValue(qdformat("%u", static_cast<unsigned>(*static_cast<const std::uint8_t*>(value))));
    return true;
}

bool QDXUIParser::writeS8Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(qdformat("%d", static_cast<int>(*static_cast<const std::int8_t*>(value))));
    return true;
}

bool QDXUIParser::writeU16Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(qdformat("%u", static_cast<unsigned>(*static_cast<const std::uint16_t*>(value))));
    return true;
}

bool QDXUIParser::writeS16Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(qdformat("%d", static_cast<int>(*static_cast<const std::int16_t*>(value))));
    return true;
}

bool QDXUIParser::writeU32Value(Parser& parser, const void* value, name_stack_t& stack)
{
    return writeNumber<std::uint32_t>(self(parser).getNode(stack), value, "%u");
}

bool QDXUIParser::writeS32Value(Parser& parser, const void* value, name_stack_t& stack)
{
    return writeNumber<std::int32_t>(self(parser).getNode(stack), value, "%d");
}

bool QDXUIParser::writeF32Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    // Six digits hide the noise of widening to double, so 0.1f is written as 0.1.
    node->setStringValue(formatReal(*static_cast<const float*>(value)));
    return true;
}

// Digits beyond the sixth are lost: 3.14159265 is written as 3.14159.
bool QDXUIParser::writeF64Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(formatReal(*static_cast<const double*>(value)));
    return true;
}

bool QDXUIParser::writeVector3Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    const QDVector3& v = *static_cast<const QDVector3*>(value);
    // Separates the numbers with spaces, the form in which readVector3Value takes its three
    // floats.
    node->setStringValue(formatReal(v.mV[0]) + " " + formatReal(v.mV[1]) + " " + formatReal(v.mV[2]));
    return true;
}

namespace
{
// Writes the alpha even when it is 1, so reading the text back does not depend on a fallback
// alpha.
std::string colorText(const QDColor4& c)
{
    return formatReal(c.mV[0]) + " " + formatReal(c.mV[1]) + " " + formatReal(c.mV[2]) + " " +
           formatReal(c.mV[3]);
}
} // namespace

bool QDXUIParser::writeColor4Value(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(colorText(*static_cast<const QDColor4*>(value)));
    return true;
}

bool QDXUIParser::writeUIColorValue(Parser& parser, const void* value, name_stack_t& stack)
{
    const QDUIColor& color = *static_cast<const QDUIColor*>(value);
    // A named colour is written through its block as the name instead.
    if (color.isReference())
    {
        return false;
    }
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(colorText(color.get()));
    return true;
}

bool QDXUIParser::writeUUIDValue(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    node->setStringValue(static_cast<const QDUUID*>(value)->asString());
    return true;
}

// Writes the value's string form by the same length rule as plain strings, so long or multi-line
// text ends up as element contents.
bool QDXUIParser::writeSDValue(Parser& parser, const void* value, name_stack_t& stack)
{
    QDXMLNodePtr node = self(parser).getNode(stack);
    if (node.isNull())
    {
        return false;
    }
    writeLongText(node, static_cast<const QDSD*>(value)->asString());
    return true;
}
