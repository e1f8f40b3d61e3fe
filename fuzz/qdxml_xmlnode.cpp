// The XML node tree: any document is parsed without harm, every node's typed
// values are read, and a tree written out parses again and writes the same
// text.
//
// Parsing does not bound the depth yet and writing recurses once per level,
// so scripts/fuzz keeps inputs short (-max_len) until both are fixed.

#include "qdfuzz.h"

#include "qdxmlnode.h"

#include <sstream>
#include <vector>

namespace
{
// Reads every node's value in each typed form, without recursion.
void readValues(const QDXMLNodePtr& root)
{
    std::vector<QDXMLNodePtr> pending{root};
    size_t visited = 0;
    while (!pending.empty() && visited < 10000)
    {
        QDXMLNodePtr node = pending.back();
        pending.pop_back();
        ++visited;
        bool bools[16];
        std::uint8_t bytes[16];
        std::int32_t ints[16];
        std::uint32_t unsigneds[16];
        float floats[16];
        double doubles[16];
        std::string strings[16];
        node->getBoolValue(16, bools);
        node->getByteValue(16, bytes);
        node->getIntValue(16, ints);
        node->getUnsignedValue(16, unsigneds);
        node->getFloatValue(16, floats);
        node->getDoubleValue(16, doubles);
        node->getStringValue(16, strings);
        node->getIntValue(16, ints, QDXMLNode::XML_ENC_HEX);
        node->getDoubleValue(16, doubles, QDXMLNode::XML_ENC_HEX);
        (void)node->getTextContents();
        (void)node->getSanitizedValue();
        for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
        {
            pending.push_back(child);
        }
    }
}

std::string written(const QDXMLNodePtr& root)
{
    std::ostringstream out;
    root->writeToOstream(out);
    return out.str();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDXMLNodePtr root;
    if (!QDXMLNode::parseBuffer(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), root,
                                nullptr) ||
        root.isNull())
    {
        return 0;
    }
    readValues(root);
    const std::string text = written(root);
    QDXMLNodePtr back;
    qdfuzz::check(QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), back, nullptr) &&
                      back.notNull(),
                  "a written node tree parses again", text);
    qdfuzz::check(written(back) == text, "a node tree written again is the same text", text);
    return 0;
}
