/*
 * Builds a tree of nodes from an XML file and reads typed values out of their attributes. A
 * temporary QDXmlTreeParser receives the events: an element start makes a node and steps down,
 * text is appended to the open node, and an element end tidies that text and steps back up. Names
 * are interned, attribute names in one table shared by the trees and child names in a table per
 * tree, so look-ups compare pointers. A typed getter finds the text by interned name, converts it,
 * and returns false if either step fails.
 */
#include "qdxmltree.h"

#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qderror.h"
#include "qdquaternion.h"
#include "qdstring.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"

#include <cfloat>
#include <cmath>

QDStdStringTable QDXmlTree::sAttributeKeys(1024);

QDXmlTree::QDXmlTree() : mNodeNames(512)
{
}

QDXmlTree::~QDXmlTree()
{
    // The nodes go first, since their child maps use pointers into mNodeNames as keys.
    delete mRoot;
    mRoot = nullptr;
    mNodeNames.cleanup();
}

bool QDXmlTree::parseFile(const std::string& path, bool keep_contents)
{
    // Nodes from an earlier parse are destroyed here, so callers must not keep pointers to them
    // across a second call.
    delete mRoot;
    mRoot = nullptr;

    QDXmlTreeParser parser(this, keep_contents);
    const bool success = parser.parseFile(path);
    // The parser does not delete its nodes, so the root is taken over even after a failure. The
    // tree then owns whatever was built before the error, and a later parse or the destructor
    // frees it.
    mRoot = parser.getRoot();
    if (!success)
    {
        QD_LOG_WARN() << "QDXmlTree parse failed.  Line " << parser.getCurrentLineNumber() << ": "
                      << parser.getErrorString();
    }
    return success;
}

// Storing the parent does not add the node to that parent's children; addChild does that. Both
// name cursors start at the end, so getNextNamedChild gives null until getChildByName has found
// something.
QDXmlTreeNode::QDXmlTreeNode(const std::string& name, QDXmlTreeNode* parent, QDXmlTree* tree)
    : mName(name), mNamedCursor(mChildMap.end()), mNamedEnd(mChildMap.end()), mParent(parent), mTree(tree)
{
}

QDXmlTreeNode::~QDXmlTreeNode()
{
    // Descendants are taken over before each is deleted, so deep documents
    // do not recurse.
    std::vector<QDXmlTreeNode*> pending;
    pending.swap(mChildren);
    while (!pending.empty())
    {
        QDXmlTreeNode* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->mChildren.begin(), node->mChildren.end());
        node->mChildren.clear();
        delete node;
    }
}

// The position lives in the node, so a nested walk over the same node's children would move the
// outer one. It is an index rather than an iterator, so it stays valid when addChild makes the
// vector grow.
QDXmlTreeNode* QDXmlTreeNode::getFirstChild()
{
    mChildCursor = 0;
    return getNextChild();
}

QDXmlTreeNode* QDXmlTreeNode::getNextChild()
{
    if (mChildCursor >= mChildren.size())
    {
        return nullptr;
    }
    return mChildren[mChildCursor++];
}

// Starts a walk over the children with this name and returns the first; getNextNamedChild gives
// the rest. When there is no key, or no tree to ask, both cursors go to the end, so an earlier
// walk cannot carry on by mistake.
QDXmlTreeNode* QDXmlTreeNode::getChildByName(const std::string& name)
{
    const std::string* key = mTree != nullptr ? mTree->mNodeNames.checkString(name) : nullptr;
    if (key == nullptr)
    {
        mNamedCursor = mChildMap.end();
        mNamedEnd = mChildMap.end();
        return nullptr;
    }
    auto range = mChildMap.equal_range(key);
    mNamedCursor = range.first;
    mNamedEnd = range.second;
    return getNextNamedChild();
}

QDXmlTreeNode* QDXmlTreeNode::getNextNamedChild()
{
    if (mNamedCursor == mNamedEnd)
    {
        return nullptr;
    }
    QDXmlTreeNode* child = mNamedCursor->second;
    ++mNamedCursor;
    return child;
}

// Files the child twice: in mChildren for document order and ownership, and in mChildMap for
// look-up by name. The key comes from the same table that getChildByName asks.
void QDXmlTreeNode::addChild(QDXmlTreeNode* child)
{
    mChildren.push_back(child);
    const std::string* key = mTree != nullptr ? mTree->mNodeNames.insert(child->mName) : nullptr;
    mChildMap.insert(std::make_pair(key, child));
    child->mParent = this;
}

// A repeated name replaces the earlier value, because the interned pointer is the map key.
void QDXmlTreeNode::addAttribute(const char* name, const std::string& value)
{
    mAttributes[QDXmlTree::sAttributeKeys.insert(name)] = value;
}

// The map is searched by pointer, not by text, so the name has to be interned first, even if the
// node turns out not to have it.
bool QDXmlTreeNode::hasAttribute(const std::string& name)
{
    return mAttributes.find(QDXmlTree::sAttributeKeys.insert(name)) != mAttributes.end();
}

// Expects a pointer interned in sAttributeKeys; the address of an equal string held elsewhere
// finds nothing. The result points into mAttributes and is null for a missing attribute.
const std::string* QDXmlTreeNode::getAttributeText(const std::string* name) const
{
    auto it = mAttributes.find(name);
    return it != mAttributes.end() ? &it->second : nullptr;
}

namespace
{

// Converts to 32 bits first and checks the range before the cast, so a narrow type cannot wrap.
// For an unsigned 8-bit target, "300" is read as 300, exceeds 255 and gives false with value
// untouched.
template <class T> bool convertRanged(const std::string* text, T& value, std::int32_t low, std::int32_t high)
{
    std::int32_t number = 0;
    if (text == nullptr || !QDStringUtilBase<char>::convertToS32(*text, number) || number < low || number > high)
    {
        return false;
    }
    value = static_cast<T>(number);
    return true;
}

bool convertF32(const std::string* text, float& value)
{
    double number = 0.0;
    // The comparison is negated so that NaN, which fails it, is rejected along with the
    // infinities. A text such as "1e39" fits a double but exceeds FLT_MAX, so it is refused before
    // the cast to float, which would be undefined.
    if (text == nullptr || !QDStringUtilBase<char>::convertToF64(*text, number) || !(std::fabs(number) <= FLT_MAX))
    {
        return false;
    }
    value = static_cast<float>(number);
    return true;
}

} // namespace

bool QDXmlTreeNode::getFastAttributeBOOL(const std::string* name, bool& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDStringUtilBase<char>::convertToBOOL(*text, value);
}

bool QDXmlTreeNode::getFastAttributeU32(const std::string* name, std::uint32_t& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDStringUtilBase<char>::convertToU32(*text, value);
}

bool QDXmlTreeNode::getFastAttributeS32(const std::string* name, std::int32_t& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDStringUtilBase<char>::convertToS32(*text, value);
}

bool QDXmlTreeNode::getFastAttributeF32(const std::string* name, float& value)
{
    return convertF32(getAttributeText(name), value);
}

bool QDXmlTreeNode::getFastAttributeColor4U(const std::string* name, QDColor4U& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDColor4U::parseColor4U(*text, &value);
}

bool QDXmlTreeNode::getFastAttributeVector3(const std::string* name, QDVector3& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDVector3::parseVector3(*text, &value);
}

bool QDXmlTreeNode::getFastAttributeUUID(const std::string* name, QDUUID& value)
{
    const std::string* text = getAttributeText(name);
    return text != nullptr && QDUUID::parseUUID(*text, &value);
}

bool QDXmlTreeNode::getFastAttributeString(const std::string* name, std::string& value)
{
    const std::string* text = getAttributeText(name);
    if (text == nullptr)
    {
        return false;
    }
    value = *text;
    return true;
}

bool QDXmlTreeNode::getAttributeBOOL(const std::string& name, bool& value)
{
    return getFastAttributeBOOL(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeU8(const std::string& name, std::uint8_t& value)
{
    return convertRanged(getAttributeText(QDXmlTree::sAttributeKeys.insert(name)), value, 0, 255);
}

bool QDXmlTreeNode::getAttributeS8(const std::string& name, std::int8_t& value)
{
    return convertRanged(getAttributeText(QDXmlTree::sAttributeKeys.insert(name)), value, -128, 127);
}

bool QDXmlTreeNode::getAttributeU16(const std::string& name, std::uint16_t& value)
{
    return convertRanged(getAttributeText(QDXmlTree::sAttributeKeys.insert(name)), value, 0, 65535);
}

bool QDXmlTreeNode::getAttributeS16(const std::string& name, std::int16_t& value)
{
    return convertRanged(getAttributeText(QDXmlTree::sAttributeKeys.insert(name)), value, -32768, 32767);
}

bool QDXmlTreeNode::getAttributeU32(const std::string& name, std::uint32_t& value)
{
    return getFastAttributeU32(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeS32(const std::string& name, std::int32_t& value)
{
    return getFastAttributeS32(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeF32(const std::string& name, float& value)
{
    return getFastAttributeF32(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeF64(const std::string& name, double& value)
{
    const std::string* text = getAttributeText(QDXmlTree::sAttributeKeys.insert(name));
    return text != nullptr && QDStringUtilBase<char>::convertToF64(*text, value);
}

bool QDXmlTreeNode::getAttributeColor(const std::string& name, QDColor4& value)
{
    const std::string* text = getAttributeText(QDXmlTree::sAttributeKeys.insert(name));
    return text != nullptr && QDColor4::parseColor(*text, &value);
}

bool QDXmlTreeNode::getAttributeColor4(const std::string& name, QDColor4& value)
{
    const std::string* text = getAttributeText(QDXmlTree::sAttributeKeys.insert(name));
    return text != nullptr && QDColor4::parseColor4(*text, &value);
}

bool QDXmlTreeNode::getAttributeColor4U(const std::string& name, QDColor4U& value)
{
    return getFastAttributeColor4U(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeVector3(const std::string& name, QDVector3& value)
{
    return getFastAttributeVector3(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeVector3d(const std::string& name, QDVector3d& value)
{
    const std::string* text = getAttributeText(QDXmlTree::sAttributeKeys.insert(name));
    return text != nullptr && QDVector3d::parseVector3d(*text, &value);
}

bool QDXmlTreeNode::getAttributeQuat(const std::string& name, QDQuaternion& value)
{
    const std::string* text = getAttributeText(QDXmlTree::sAttributeKeys.insert(name));
    return text != nullptr && QDQuaternion::parseQuat(*text, &value);
}

bool QDXmlTreeNode::getAttributeUUID(const std::string& name, QDUUID& value)
{
    return getFastAttributeUUID(QDXmlTree::sAttributeKeys.insert(name), value);
}

bool QDXmlTreeNode::getAttributeString(const std::string& name, std::string& value)
{
    return getFastAttributeString(QDXmlTree::sAttributeKeys.insert(name), value);
}

QDXmlTreeParser::QDXmlTreeParser(QDXmlTree* tree, bool keep_contents) : mTree(tree), mKeepContents(keep_contents)
{
}

QDXmlTreeNode* QDXmlTreeParser::CreateXmlTreeNode(const std::string& name, QDXmlTreeNode* parent)
{
    return new QDXmlTreeNode(name, parent, mTree);
}

void QDXmlTreeParser::startElement(const char* name, const char** attributes)
{
    QDXmlTreeNode* node = CreateXmlTreeNode(name, mCurrent);
    // Names and values alternate, hence the step of two: entry 0 is a name and entry 1 its value.
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    {
        node->addAttribute(attributes[i], attributes[i + 1]);
    }
    if (mCurrent != nullptr)
    {
        mCurrent->addChild(node);
    }
    else if (mRoot == nullptr)
    {
        mRoot = node;
    }
    else
    {
        // expat delivers one document element; anything else would leak.
        delete node;
        return;
    }
    mCurrent = node;
}

void QDXmlTreeParser::endElement(const char*)
{
    if (mCurrent == nullptr)
    {
        return;
    }
    std::string& contents = mCurrent->mContents;
    if (!contents.empty())
    {
        QDStringUtilBase<char>::trim(contents);
        // A carriage return is dropped and the character after it is kept
        // unexamined, so a run of them loses every other one.
        std::string normalised;
        normalised.reserve(contents.size());
        for (std::size_t i = 0; i < contents.size(); ++i)
        {
            if (contents[i] == '\r')
            {
                // The index moves past the carriage return before the bound is checked, so one in
                // last place ends the loop without a read beyond the text.
                if (++i < contents.size())
                {
                    normalised.push_back(contents[i]);
                }
            }
            else
            {
                normalised.push_back(contents[i]);
            }
        }
        contents.swap(normalised);
    }
    // The root's parent is null, so closing it leaves mCurrent null and later text is ignored.
    mCurrent = mCurrent->getParent();
}

void QDXmlTreeParser::characterData(const char* s, int len)
{
    // Text is appended because expat may split it over several calls. It also joins across
    // children: "x" before a child element and "y" after it give "xy".
    if (mKeepContents && mCurrent != nullptr && len > 0)
    {
        mCurrent->mContents.append(s, static_cast<std::size_t>(len));
    }
}

void QDXmlTreeParser::processingInstruction(const char*, const char*)
{
}

void QDXmlTreeParser::comment(const char*)
{
}

void QDXmlTreeParser::startCdataSection()
{
}

void QDXmlTreeParser::endCdataSection()
{
}

void QDXmlTreeParser::defaultData(const char*, int)
{
}

void QDXmlTreeParser::unparsedEntityDecl(const char*, const char*, const char*, const char*, const char*)
{
}
