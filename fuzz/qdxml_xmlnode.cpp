// The XML node tree: any document is parsed without harm, every node's typed
// values are read, and a tree written out parses again into the same elements,
// attributes and text. (The writer puts text on lines of its own, indented,
// and the reader keeps white space, so text is compared without the white
// space at its ends.)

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

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
    {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Element names, attributes (but the type decorations) and trimmed text of the whole tree, in document
// order, without recursion.
std::string outline(const QDXMLNodePtr& root, bool* quoted = nullptr)
{
    std::string out;
    std::vector<std::pair<QDXMLNodePtr, size_t>> pending{{root, 0}};
    while (!pending.empty())
    {
        auto [node, depth] = pending.back();
        pending.pop_back();
        out += std::to_string(depth) + "<" + node->getNameText();
        for (const auto& [name, attribute] : node->getAttributes())
        {
            // The writer adds type decorations of its own.
            const std::string key = attribute->getNameText();
            if (key == "type" || key == "length" || key == "precision" || key == "encoding" || key == "version")
            {
                continue;
            }
            out += " " + std::string(attribute->getNameText()) + "=" + attribute->getValue();
        }
        out += ">" + trimmed(node->getValue()) + "\n";
        if (quoted && trimmed(node->getValue()).starts_with('"'))
        {
            *quoted = true;
        }
        std::vector<QDXMLNodePtr> children;
        for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
        {
            children.push_back(child);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            pending.emplace_back(*it, depth + 1);
        }
    }
    return out;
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
    // Text that opens with a quote is written as the quoted strings it
    // holds (what getTextContents gives), so it is left out of the comparison.
    bool quoted = false;
    const std::string expected = outline(root, &quoted);
    if (quoted)
    {
        return 0;
    }
    qdfuzz::check(outline(back) == expected, "a written node tree reads back the same",
                  text + "\nread back as\n" + outline(back) + "\nnot\n" + expected);
    return 0;
}
