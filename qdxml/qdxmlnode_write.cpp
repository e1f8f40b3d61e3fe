/*
 * Writes a node tree as indented XML to an open file, to a stream or, by way of a temporary file,
 * to a named file. All three routes go through writeToOstream, which keeps its own stack of open
 * elements and calls writeOpeningTag for each node; that method's result decides whether children,
 * text and a closing tag follow. Nodes for which isFullyDefault holds are left out, and settings
 * or attributes equal to the default are omitted from the tags.
 */
#include "qdxmlnode.h"

#include "qderror.h"
#include "qdfile.h"
#include "qdsdserialize.h"

#include <sstream>
#include <vector>

#include <unistd.h>

namespace
{

const char* typeDecoration(QDXMLNode::ValueType type)
{
    switch (type)
    {
    case QDXMLNode::XML_TYPE_BOOLEAN:
        return " type=\"boolean\"";
    case QDXMLNode::XML_TYPE_INTEGER:
        return " type=\"integer\"";
    case QDXMLNode::XML_TYPE_FLOAT:
        return " type=\"float\"";
    case QDXMLNode::XML_TYPE_STRING:
        return " type=\"string\"";
    case QDXMLNode::XML_TYPE_UUID:
        return " type=\"uuid\"";
    case QDXMLNode::XML_TYPE_NODEREF:
        return " type=\"noderef\"";
    default:
        // Null tells writeOpeningTag to write no line at all, as for an untyped node.
        return nullptr;
    }
}

const char* encodingDecoration(QDXMLNode::Encoding encoding)
{
    switch (encoding)
    {
    case QDXMLNode::XML_ENC_HEX:
        return " encoding=\"hex\"";
    case QDXMLNode::XML_ENC_DECIMAL:
        return " encoding=\"decimal\"";
    default:
        return nullptr;
    }
}

// Attributes whose content the decoration lines carry.
bool isDecorationAttribute(const std::string& name)
{
    return name == "id" || name == "type" || name == "encoding" || name == "precision" || name == "version" ||
           name == "length";
}

} // namespace

void QDXMLNode::writeHeaderToFile(FILE* out_file)
{
    static const char header[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n";
    // The size is reduced by one to leave out the string's terminating null.
    std::fwrite(header, 1, sizeof(header) - 1, out_file);
}

void QDXMLNode::writeToFile(FILE* out_file, const std::string& indent, bool use_type_decorations)
{
    if (isFullyDefault())
    {
        return;
    }
    // The text is built in memory first because writeOpeningTag has to step back in its output,
    // which needs a seekable stream.
    std::ostringstream stream;
    writeToOstream(stream, indent, use_type_decorations);
    const std::string text = stream.str();
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), out_file);
    if (written != text.size())
    {
        QD_LOG_WARN("XMLNode") << "Short write";
    }
}

void QDXMLNode::writeToOstream(std::ostream& output_stream, const std::string& indent,
                               bool use_type_decorations)
{
    if (isFullyDefault())
    {
        return;
    }
    // Written without recursion and with one indent buffer, so that a deep
    // tree needs neither a deep stack nor a copy of the indent per level.
    struct Open
    {
        // A plain pointer that owns nothing, so the tree must not be changed while it is being
        // written.
        QDXMLNode* node;
        // The next child still to be written; null once the children are done.
        QDXMLNodePtr next;
    };
    std::vector<Open> open;
    std::string pad = indent;
    QDXMLNode* node = this;
    while (true)
    {
        if (node != nullptr)
        {
            if (node->writeOpeningTag(output_stream, pad, use_type_decorations))
            {
                // The indent holds four extra spaces for each entry in open; the push here and the
                // pop with its resize below keep the two in step.
                pad.append(4, ' ');
                open.push_back(Open{node, node->getFirstChild()});
            }
            node = nullptr;
        }
        // Reached at once if the starting node had neither children nor text, and otherwise after
        // its closing tag.
        if (open.empty())
        {
            break;
        }
        Open& top = open.back();
        // Default children are passed over here, so writeOpeningTag is not called for them.
        while (top.next.notNull() && top.next->isFullyDefault())
        {
            top.next = top.next->getNextSibling();
        }
        if (top.next.notNull())
        {
            node = top.next.get();
            // Advanced before the child is opened, because pushing the child may move the vector's
            // storage and leave top dangling.
            top.next = top.next->getNextSibling();
            continue;
        }
        QDXMLNode* closing = top.node;
        open.pop_back();
        // The element's own text follows its children and is written before the indent shrinks, so
        // it lines up with them.
        if (!closing->mValue.empty())
        {
            output_stream << pad << escapeXML(closing->getTextContents()) << "\n";
        }
        pad.resize(pad.size() - 4);
        output_stream << pad << "</" << closing->getNameText() << ">\n";
    }
}

// Returns true if the element is left open, in which case the caller must write its closing tag.
// The stream must be seekable, and each piece written before the step back must end in exactly one
// line feed, since that one character is overwritten.
bool QDXMLNode::writeOpeningTag(std::ostream& output_stream, const std::string& indent, bool use_type_decorations)
{
    const QDXMLNode* def = mDefault.get();
    // Without a default node these four flags are false, so nothing is held back as default.
    const bool has_default_type = def && mType == def->mType;
    const bool has_default_encoding = def && mEncoding == def->mEncoding;
    const bool has_default_precision = def && mPrecision == def->mPrecision;
    const bool has_default_length = def && mLength == def->mLength;

    output_stream << indent << "<" << getNameText() << "\n";

    if (use_type_decorations)
    {
        if (!mID.empty())
        {
            output_stream << indent << " id=\"" << escapeXML(mID) << "\"\n";
        }
        if (!has_default_type)
        {
            if (const char* line = typeDecoration(mType))
            {
                output_stream << indent << line << "\n";
            }
        }
        if (!has_default_encoding)
        {
            if (const char* line = encodingDecoration(mEncoding))
            {
                output_stream << indent << line << "\n";
            }
        }
        // A bit width is written for the two numeric types only.
        if (!has_default_precision && (mType == XML_TYPE_INTEGER || mType == XML_TYPE_FLOAT))
        {
            output_stream << indent << " precision=\"" << mPrecision << "\"\n";
        }
        if (mVersionMajor != 0 || mVersionMinor != 0)
        {
            output_stream << indent << " version=\"" << mVersionMajor << "." << mVersionMinor << "\"\n";
        }
        if (!has_default_length && mLength != 0)
        {
            output_stream << indent << " length=\"" << mLength << "\"\n";
        }
    }

    for (const auto& [name, attribute] : mAttributes)
    {
        if (attribute.isNull())
        {
            continue;
        }
        const QDXMLNodePtr attribute_default = attribute->getDefault();
        if (attribute_default.notNull() && attribute_default->mValue == attribute->mValue)
        {
            continue;
        }
        const std::string attribute_name = attribute->getNameText();
        // With decorations on, these names are left to the lines above, since an XML element may
        // not carry the same attribute twice. With decorations off, they are written like other
        // attributes.
        if (use_type_decorations && isDecorationAttribute(attribute_name))
        {
            continue;
        }
        output_stream << indent << " " << attribute_name << "=\"" << escapeXML(attribute->mValue) << "\"\n";
    }

    // The next text replaces the line feed after the name or the last attribute.
    output_stream.seekp(-1, std::ios_base::cur);

    // An element whose children are all default still gets a separate closing tag, because only
    // the presence of children is tested.
    if (mChildren.isNull() && mValue.empty())
    {
        output_stream << " />\n";
        return false;
    }
    output_stream << ">\n";
    return true;
}

// Writes to a temporary file beside the target and renames it only after everything has succeeded,
// so a failure before the rename leaves the old file's content in place.
bool QDXMLNode::saveToFile(const std::string& filename, const std::string& indent, bool use_type_decorations)
{
    const std::string temp_name = filename + ".tmp";
    FILE* file = QDFile::fopen(temp_name, "wb");
    if (!file)
    {
        QD_LOG_WARN("XMLNode") << "Unable to open " << temp_name << " for writing";
        return false;
    }

    static const char header[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n";
    std::ostringstream stream;
    stream << header;
    // A fully default tree still produces a file, containing the header alone.
    if (!isFullyDefault())
    {
        writeToOstream(stream, indent, use_type_decorations);
    }
    const std::string text = stream.str();
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before ok in each of these conditions, so that it runs even after an earlier
    // failure and the file is closed in any case. Flushing must precede fsync, which does not see
    // data still held in the stdio buffer.
    ok = std::fflush(file) == 0 && ok;
    // The data must be on disk before the rename makes it the file's content.
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
    {
        QD_LOG_WARN("XMLNode") << "Short write to " << temp_name;
        QDFile::remove(temp_name);
        return false;
    }
    // If the rename fails, the temporary file is removed so that it is not left beside the target.
    if (QDFile::rename(temp_name, filename) != 0)
    {
        QDFile::remove(temp_name);
        return false;
    }
    return true;
}

std::string QDXMLNode::escapeXML(const std::string& xml)
{
    // The same five entities as the structured-value XML form.
    return QDSDXMLFormatter::escapeString(xml);
}
