/*
 * Builds a tree of reference-counted XML nodes with expat and lets callers edit it, search it and
 * fall back to a second tree of default nodes. The expat callbacks share the parser's user data
 * pointer, which names the open element: it moves down on a start tag and back to the parent on an
 * end tag. A temporary root receives the top element, which is detached once the parse has
 * succeeded. Defaults are matched after that, parents before children, because a child's default
 * is sought under its parent's default. Two thread-local pointers carry the running destructor's
 * release list and the running parse's nesting count.
 */
#include "qdxmlnode.h"

#include "qderror.h"
#include "qdfile.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>

// When true, XMLData removes the quotes around a piece of text and resolves escapes inside it.
// Both switches are plain variables read during a parse, so change them while no parse is running.
bool QDXMLNode::sStripEscapedStrings = true;
// When true, EndXMLNode empties a value made up of spaces, tabs and newlines; other values keep
// their surrounding white space.
bool QDXMLNode::sStripWhitespaceValues = false;

namespace
{

// Nodes whose release was deferred by a destructor further up this thread's
// stack; releasing them from the outermost destructor keeps deep trees from
// exhausting the stack.
thread_local std::vector<QDXMLNodePtr>* tPendingRelease = nullptr;

// The element nesting of the document being parsed on this thread.
struct ParseDepth
{
    // The first element raises this to 1, so 256 nested levels pass and the 257th stops the parse.
    std::int32_t depth = 0;
    // Tells a stop made by StartXMLNode apart from a syntax error, since expat reports both as an
    // error status.
    bool tooDeep = false;
};
// Points into the stack frame of the running parseBuffer call and is null outside a parse.
thread_local ParseDepth* tParseDepth = nullptr;

// Reads one decimal integer as "%d" does: leading white space, an optional
// sign, at least one digit. Out-of-range numbers saturate.
bool scanDecimal(const char*& p, std::int32_t& out)
{
    // Works on a copy so that p stays where it was when no digit is found.
    const char* s = p;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f')
    {
        ++s;
    }
    bool negative = false;
    if (*s == '+' || *s == '-')
    {
        negative = *s == '-';
        ++s;
    }
    // A sign must be followed directly by a digit: "- 5" fails here.
    if (*s < '0' || *s > '9')
    {
        return false;
    }
    std::int64_t value = 0;
    while (*s >= '0' && *s <= '9')
    {
        // Past 4294967295 the result is out of range whatever follows, so further digits are
        // consumed but not added. The largest value reached is 4294967295 * 10 + 9 = 42949672959,
        // which fits easily in 64 bits. For "99999999999" the value stops at 9999999999 and is
        // then clamped to 2147483647.
        if (value <= INT64_C(0xFFFFFFFF))
        {
            value = value * 10 + (*s - '0');
        }
        ++s;
    }
    if (negative)
    {
        value = -value;
    }
    if (value > INT32_MAX)
    {
        value = INT32_MAX;
    }
    else if (value < INT32_MIN)
    {
        value = INT32_MIN;
    }
    out = static_cast<std::int32_t>(value);
    // Leaves p on the first character after the number, where the version parser looks for a dot.
    p = s;
    return true;
}

void XMLCALL StartXMLNode(void* user_data, const XML_Char* name, const XML_Char** atts);
void XMLCALL EndXMLNode(void* user_data, const XML_Char* name);
void XMLCALL XMLData(void* user_data, const XML_Char* s, int len);

} // namespace

bool CompareAttributes::operator()(const QDStringTableEntry* const lhs, const QDStringTableEntry* const rhs) const
{
    // Two null entries give false in both directions and so count as equal, as the strict ordering
    // of a map requires.
    if (lhs == nullptr)
    {
        return rhs != nullptr;
    }
    if (rhs == nullptr)
    {
        return false;
    }
    return std::strcmp(lhs->mString, rhs->mString) < 0;
}

QDXMLNode::QDXMLNode() = default;

QDXMLNode::QDXMLNode(const char* name, bool is_attribute)
    : mIsAttribute(is_attribute), mName(gStringTable.addStringEntry(name))
{
}

QDXMLNode::QDXMLNode(QDStringTableEntry* name, bool is_attribute) : mIsAttribute(is_attribute), mName(name)
{
}

QDXMLNode::~QDXMLNode()
{
    // A nested destructor leaves its own vector empty and adds to the outermost one, so a long
    // chain of nested elements is released by one loop instead of by nested calls.
    std::vector<QDXMLNodePtr> local;
    const bool outermost = tPendingRelease == nullptr;
    if (outermost)
    {
        tPendingRelease = &local;
    }
    std::vector<QDXMLNodePtr>& pending = *tPendingRelease;

    // Nodes without element children are released in place: their
    // destructors go no deeper than their own attributes.
    if (mChildren.notNull())
    {
        // One walk along the siblings; the map holds each of them meanwhile.
        QDXMLNode* child = mChildren->head.get();
        while (child != nullptr)
        {
            // Neighbours hold counted references to each other, so a chain left linked would keep
            // itself alive after the map is cleared. The next pointer is read before the links are
            // cut.
            QDXMLNode* const next = child->mNext.get();
            child->mParent = nullptr;
            child->mNext = nullptr;
            child->mPrev = nullptr;
            if (child->mChildren.notNull())
            {
                // The extra reference keeps this child alive past the clearing of the map; the
                // outermost loop drops it later.
                pending.emplace_back(child);
            }
            child = next;
        }
        // Emptied explicitly because a caller may still share this container through
        // getChildren(), and it would then go on holding the nodes.
        mChildren->head = nullptr;
        mChildren->tail = nullptr;
        mChildren->map.clear();
        mChildren = nullptr;
    }
    for (auto& entry : mAttributes)
    {
        QDXMLNode* attribute = entry.second.get();
        // An attribute held elsewhere outlives this node, so its raw parent pointer must not stay
        // behind.
        attribute->mParent = nullptr;
        attribute->mNext = nullptr;
        attribute->mPrev = nullptr;
        if (attribute->mChildren.notNull())
        {
            pending.push_back(std::move(entry.second));
        }
    }
    mAttributes.clear();
    if (mDefault.notNull())
    {
        // This may be the last reference to another whole subtree, so its release is deferred as
        // well.
        pending.push_back(std::move(mDefault));
    }
    mDefault = nullptr;

    if (outermost)
    {
        while (!local.empty())
        {
            // Taken out of the vector before its release, because the destructor that this starts
            // may append to the same vector and reallocate it.
            QDXMLNodePtr next = std::move(local.back());
            local.pop_back();
            next = nullptr;
        }
        // Reset after the loop, since the destructors run by the loop must still find the list.
        tPendingRelease = nullptr;
    }
}

QDXMLNodePtr QDXMLNode::createChild(const char* name, bool is_attribute)
{
    return createChild(gStringTable.addStringEntry(name), is_attribute);
}

// The tree and the returned pointer each hold the new node. An attribute created this way replaces
// one of the same name.
QDXMLNodePtr QDXMLNode::createChild(QDStringTableEntry* name, bool is_attribute)
{
    QDXMLNodePtr node = new QDXMLNode(name, is_attribute);
    addChild(node);
    return node;
}

// Takes the node from its old parent, files it as attribute or element and then renews the
// defaults of its subtree. A null node or one already under this parent changes nothing, so adding
// a child again does not move it to the end.
void QDXMLNode::addChild(const QDXMLNodePtr& new_child)
{
    // A local reference: the caller's pointer may live in the old parent.
    QDXMLNodePtr node = new_child;
    if (node.isNull())
    {
        return;
    }
    // A freshly parsed element has no children yet, so the parser's calls skip this walk up the
    // tree.
    if (node.get() == this || node->mChildren.notNull())
    {
        // A node inside its own subtree would make the tree a cycle.
        for (const QDXMLNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent)
        {
            if (ancestor == node.get())
            {
                QD_LOG_ERROR("XMLNode") << "addChild: node " << node->getNameText()
                                        << " cannot become a child of itself or of its descendant";
                return;
            }
        }
    }
    if (node->mParent != nullptr)
    {
        if (node->mParent == this)
        {
            return;
        }
        // Unlinked first, because the old parent's map and sibling chain would otherwise still
        // refer to the node.
        node->mParent->removeChild(node.get());
    }
    node->mParent = this;

    if (node->mIsAttribute)
    {
        auto it = mAttributes.find(node->mName);
        if (it != mAttributes.end())
        {
            // Goes through removeChild so that the replaced attribute also loses its parent
            // pointer.
            removeChild(it->second.get());
        }
        mAttributes[node->mName] = node;
    }
    else
    {
        if (mChildren.isNull())
        {
            mChildren = new QDXMLChildren();
            // The first child is head and tail at once, which makes the append step below skip it.
            mChildren->head = node;
            mChildren->tail = node;
        }
        // A multimap inserts equal keys after the existing ones, so children of one name stay in
        // the order they were added.
        mChildren->map.insert(std::make_pair(node->mName, node));
        if (mChildren->tail != node)
        {
            mChildren->tail->mNext = node;
            node->mPrev = mChildren->tail;
            mChildren->tail = node;
        }
    }
    // Must follow the linking, as the lookup starts from the new parent's default. If that parent
    // has no default, the node keeps the one it had.
    node->updateDefault();
}

// Detaches a direct child or attribute; false means that target is null or not held by this node.
// The lookup uses the node's current name, so mName must not have changed while it was attached.
bool QDXMLNode::removeChild(QDXMLNode* target)
{
    if (target == nullptr)
    {
        return false;
    }
    // The tree may own the last reference, so this one keeps the node alive until the function
    // ends.
    QDXMLNodePtr node = target;
    if (node->mIsAttribute)
    {
        auto it = mAttributes.find(node->mName);
        // The map matches by name, so a different node of the same name can turn up here and must
        // stay.
        if (it == mAttributes.end() || it->second.get() != target)
        {
            return false;
        }
        node->mParent = nullptr;
        mAttributes.erase(it);
        return true;
    }
    if (mChildren.isNull())
    {
        return false;
    }
    // Children of one name share a key, so the range is searched for the exact node; its end
    // stands for "not found".
    auto range = mChildren->map.equal_range(node->mName);
    auto found = range.second;
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second.get() == target)
        {
            found = it;
            break;
        }
    }
    if (found == range.second)
    {
        return false;
    }
    if (mChildren->head == node && node->mNext != node)
    {
        // For an only child this sets head to null, and tail follows in the same way.
        mChildren->head = node->mNext;
    }
    if (mChildren->tail == node && node->mPrev != node)
    {
        mChildren->tail = node->mPrev;
    }
    QDXMLNodePtr prev = node->mPrev;
    QDXMLNodePtr next = node->mNext;
    if (prev.notNull())
    {
        // Joins the neighbours: taking B out of A, B, C leaves A and C linked to each other.
        prev->mNext = next;
    }
    if (next.notNull())
    {
        next->mPrev = prev;
    }
    node->mPrev = nullptr;
    node->mNext = nullptr;
    node->mParent = nullptr;
    mChildren->map.erase(found);
    if (mChildren->map.empty())
    {
        // Keeps the rule that a childless node has a null mChildren, which the lookups and walks
        // test.
        mChildren = nullptr;
    }
    return true;
}

void QDXMLNode::setName(const char* name)
{
    setName(gStringTable.addStringEntry(name));
}

// The name is the key in the parent's map, so an attached node is removed, renamed and added
// again. An element thereby becomes the last sibling, and an attribute replaces another that
// already bears the new name.
void QDXMLNode::setName(QDStringTableEntry* name)
{
    if (mParent == nullptr)
    {
        mName = name;
        return;
    }
    // Holds the node across the gap in which the parent has let go of it.
    QDXMLNodePtr self = this;
    QDXMLNode* parent = mParent;
    parent->removeChild(this);
    mName = name;
    parent->addChild(self);
}

QDXMLNodePtr QDXMLNode::getFirstChild() const
{
    return mChildren.notNull() ? mChildren->head : QDXMLNodePtr();
}

bool QDXMLNode::getChild(const char* name, QDXMLNodePtr& out, bool use_default_if_missing)
{
    return getChild(gStringTable.checkStringEntry(name), out, use_default_if_missing);
}

// Searches the direct children, then those of the default node; the false passed there ends the
// search after one level of defaults. On a miss out becomes null, unlike in getAttribute.
bool QDXMLNode::getChild(const QDStringTableEntry* name, QDXMLNodePtr& out, bool use_default_if_missing)
{
    if (mChildren.notNull() && name != nullptr)
    {
        // With several children of this name, find makes no promise about which one it returns;
        // use getChildren to see them all.
        auto it = mChildren->map.find(const_cast<QDStringTableEntry*>(name));
        if (it != mChildren->map.end())
        {
            out = it->second;
            return true;
        }
    }
    if (use_default_if_missing && mDefault.notNull())
    {
        return mDefault->getChild(name, out, false);
    }
    out = nullptr;
    return false;
}

void QDXMLNode::getChildren(const char* name, QDXMLNodeList& out, bool use_default_if_missing) const
{
    getChildren(gStringTable.checkStringEntry(name), out, use_default_if_missing);
}

// Adds to out without clearing it. Defaults are consulted only while out is empty, so one own
// child of the name hides the default ones, and entries left from an earlier call do the same.
void QDXMLNode::getChildren(const QDStringTableEntry* name, QDXMLNodeList& out, bool use_default_if_missing) const
{
    if (mChildren.notNull() && name != nullptr)
    {
        auto range = mChildren->map.equal_range(const_cast<QDStringTableEntry*>(name));
        for (auto it = range.first; it != range.second; ++it)
        {
            out.insert(std::make_pair(std::string(name->mString), it->second));
        }
    }
    if (use_default_if_missing && out.empty() && mDefault.notNull())
    {
        mDefault->getChildren(name, out, false);
    }
}

// Leaves out untouched when nothing is found, so a caller can preset it. The default node's own
// attributes are searched, but not those of its default in turn.
bool QDXMLNode::getAttribute(const QDStringTableEntry* name, QDXMLNodePtr& out, bool use_default_if_missing)
{
    if (name == nullptr)
    {
        return false;
    }
    auto* key = const_cast<QDStringTableEntry*>(name);
    auto it = mAttributes.find(key);
    if (it != mAttributes.end())
    {
        out = it->second;
        return true;
    }
    if (use_default_if_missing && mDefault.notNull())
    {
        auto dit = mDefault->mAttributes.find(key);
        if (dit != mDefault->mAttributes.end())
        {
            out = dit->second;
            return true;
        }
    }
    return false;
}

bool QDXMLNode::getAttribute(const char* name, QDXMLNodePtr& out, bool use_default_if_missing)
{
    return getAttribute(gStringTable.checkStringEntry(name), out, use_default_if_missing);
}

// An attribute supplied by the default node counts as present.
bool QDXMLNode::hasAttribute(const char* name)
{
    QDXMLNodePtr node;
    return getAttribute(gStringTable.checkStringEntry(name), node, true);
}

bool QDXMLNode::getAttributeString(const char* name, std::string& out)
{
    QDXMLNodePtr node;
    if (!getAttribute(gStringTable.checkStringEntry(name), node, true))
    {
        return false;
    }
    out = node->mValue;
    return true;
}

// Giving a container a value, even an empty one, makes it untyped; a declared type is kept.
void QDXMLNode::setValue(const std::string& value)
{
    mValue = value;
    if (mType == XML_TYPE_CONTAINER)
    {
        mType = XML_TYPE_UNTYPED;
    }
}

// Appends because expat may deliver the text of one element in several pieces.
void QDXMLNode::appendValue(const char* text, std::size_t length)
{
    mValue.append(text, length);
    if (mType == XML_TYPE_CONTAINER)
    {
        mType = XML_TYPE_UNTYPED;
    }
}

// Matches this node first and its descendants after it, since each lookup needs the parent's
// default in place. A node without a parent, or whose parent has no default, keeps what it has;
// that is how the default set on a top element survives.
void QDXMLNode::updateDefault()
{
    if (mParent != nullptr && mParent->mDefault.notNull())
    {
        QDXMLNodePtr default_parent = mParent->mDefault;
        mDefault = nullptr;
        findDefault(default_parent.get());
    }
    if (mChildren.isNull())
    {
        return;
    }
    // The rest of the subtree is walked without recursion; deep documents
    // are outside input.
    std::vector<QDXMLNode*> stack;
    for (QDXMLNode* child = mChildren->head.get(); child != nullptr; child = child->mNext.get())
    {
        stack.push_back(child);
    }
    while (!stack.empty())
    {
        QDXMLNode* node = stack.back();
        stack.pop_back();
        if (node->mParent != nullptr && node->mParent->mDefault.notNull())
        {
            QDXMLNodePtr default_parent = node->mParent->mDefault;
            node->mDefault = nullptr;
            node->findDefault(default_parent.get());
        }
        // Children are pushed after their parent has been matched, so a parent's default is
        // settled before a child looks under it.
        if (node->mChildren.notNull())
        {
            for (QDXMLNode* child = node->mChildren->head.get(); child != nullptr; child = child->mNext.get())
            {
                stack.push_back(child);
            }
        }
    }
}

// Picks a node of the same name whose major and minor version both match. With defaults of
// versions 2.0 and 2.1, a node of version 2.1 gets the second and a node of version 3.0 gets none.
void QDXMLNode::findDefault(QDXMLNode* default_parent)
{
    if (default_parent == nullptr || mName == nullptr)
    {
        mDefault = nullptr;
        return;
    }
    QDXMLNodeList candidates;
    // If default_parent has no child of this name, the children of its own default are taken
    // instead.
    default_parent->getChildren(gStringTable.checkStringEntry(mName->mString), candidates, true);
    for (const auto& entry : candidates)
    {
        const QDXMLNodePtr& candidate = entry.second;
        if (candidate->mVersionMajor == mVersionMajor && candidate->mVersionMinor == mVersionMinor)
        {
            mDefault = candidate;
            return;
        }
    }
    mDefault = nullptr;
}

bool QDXMLNode::parseFile(const std::string& filename, QDXMLNodePtr& node, QDXMLNode* defaults_tree)
{
    QD_LOG_DEBUG("XMLNode") << "parsing XML file: " << filename;

    FILE* fp = QDFile::fopen(filename, "rb");
    if (fp == nullptr)
    {
        node = nullptr;
        return false;
    }
    std::fseek(fp, 0, SEEK_END);
    // A failed ftell gives -1, which is treated as length 0; expat then rejects the empty text for
    // lack of an element.
    const long end = std::ftell(fp);
    std::fseek(fp, 0, SEEK_SET);
    // The size is an unsigned 32-bit number; the buffer is sized in size_t so
    // that the byte for the terminator cannot wrap to zero.
    const std::uint32_t length = end > 0 ? static_cast<std::uint32_t>(end) : 0;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(length) + 1]);
    // A short read is not reported here: the parser gets the bytes that arrived and decides
    // whether they form a whole document.
    const std::size_t count = length > 0 ? std::fread(buffer.get(), 1, length, fp) : 0;
    buffer[count] = '\0';
    std::fclose(fp);

    return parseBuffer(buffer.get(), static_cast<std::uint32_t>(count), node, defaults_tree);
}

// Feeds the text to expat, whose callbacks hang the tree under a temporary root, and hands out the
// top element. On failure node is null and the partial tree goes away with the temporary root.
bool QDXMLNode::parseBuffer(const char* buffer, std::uint32_t length, QDXMLNodePtr& node, QDXMLNode* defaults_tree)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, StartXMLNode, EndXMLNode);
    XML_SetCharacterDataHandler(parser, XMLData);

    QDXMLNodePtr file_node = new QDXMLNode("XML", false);
    // StartXMLNode takes the parser from the parent node, so the temporary root needs it for the
    // top element.
    file_node->mParser = parser;
    XML_SetUserData(parser, file_node.get());

    ParseDepth depth;
    // Saved and put back afterwards, so that a parse begun inside another on the same thread
    // counts its own depth.
    ParseDepth* const outer_depth = tParseDepth;
    tParseDepth = &depth;

    // expat takes an int length: larger buffers go in chunks.
    constexpr std::uint32_t max_chunk = 1u << 30;
    // Permits a null buffer when length is 0. The loop still runs once, so expat gets to report
    // the empty document.
    const char* data = length > 0 ? buffer : "";
    std::uint32_t remaining = length;
    XML_Status status = XML_STATUS_OK;
    do
    {
        // A buffer of 2500000000 bytes goes in chunks of 1073741824, 1073741824 and 352516352.
        // Because remaining is reduced before the call, the last chunk alone is marked final.
        const std::uint32_t chunk = remaining > max_chunk ? max_chunk : remaining;
        remaining -= chunk;
        status = XML_Parse(parser, data, static_cast<int>(chunk), remaining == 0);
        data += chunk;
    } while (status == XML_STATUS_OK && remaining > 0);

    const bool malformed = status != XML_STATUS_OK;
    if (malformed)
    {
        // The error code and line are read from the parser, so this must come before it is freed.
        QD_LOG_WARN("XMLNode") << "Error parsing xml error code: " << XML_ErrorString(XML_GetErrorCode(parser))
                               << " on line " << XML_GetCurrentLineNumber(parser);
    }
    XML_ParserFree(parser);
    tParseDepth = outer_depth;

    // Tested before malformed, because a stop for depth ends with an error status too.
    if (depth.tooDeep)
    {
        QD_LOG_WARN("XMLNode") << "Parse failure - elements nested deeper than " << MAX_PARSE_DEPTH << " levels.";
        node = nullptr;
        return false;
    }

    // A tree cut off at an error is not the document: a caller that saved it
    // back would lose everything after the error.
    if (malformed)
    {
        node = nullptr;
        return false;
    }

    QDXMLChildrenPtr children = file_node->mChildren;
    if (children.notNull() && children->map.size() == 1)
    {
        QDXMLNodePtr result = children->head;
        children = nullptr;
        // Releasing the pseudo-root detaches the result from it.
        file_node = nullptr;
        // The given tree becomes the top element's default without a comparison of names or
        // versions; matching begins with its children.
        result->mDefault = defaults_tree;
        // Without a defaults tree no parsed node can gain a default.
        if (defaults_tree != nullptr)
        {
            result->updateDefault();
        }
        node = result;
        return true;
    }
    QD_LOG_WARN("XMLNode") << "Parse failure - wrong number of top-level nodes xml.";
    node = nullptr;
    return false;
}

namespace
{

// Creates the node for an element and copies its attributes. Names such as version or type set a
// field and are also stored as ordinary attributes, so getAttribute finds them.
void XMLCALL StartXMLNode(void* user_data, const XML_Char* name, const XML_Char** atts)
{
    auto* parent = static_cast<QDXMLNode*>(user_data);
    if (parent == nullptr)
    {
        QD_LOG_WARN("XMLNode") << "parent (userData) is NULL; aborting function";
        return;
    }
    auto parser = static_cast<XML_Parser>(parent->mParser);
    // A bounded tree keeps whatever walks it later within its stack.
    if (tParseDepth != nullptr && ++tParseDepth->depth > QDXMLNode::MAX_PARSE_DEPTH)
    {
        tParseDepth->tooDeep = true;
        // XML_FALSE makes the stop final: XML_Parse returns an error and cannot be resumed.
        XML_StopParser(parser, XML_FALSE);
        return;
    }
    QDXMLNodePtr new_node = new QDXMLNode(name, false);
    new_node->mParser = parser;
    new_node->mLineNumber = static_cast<std::int32_t>(XML_GetCurrentLineNumber(parser));
    // Text and nested elements now go to the new node. This pointer holds no reference; new_node
    // does, until addChild makes the parent an owner.
    XML_SetUserData(parser, new_node.get());

    for (int pos = 0; atts[pos] != nullptr && atts[pos + 1] != nullptr; pos += 2)
    {
        const char* attr_name = atts[pos];
        const char* attr_value = atts[pos + 1];

        // The first letter rules out most names before any comparison.
        const char first = attr_name[0];
        if (first == 'i' && std::strcmp(attr_name, "id") == 0)
        {
            new_node->mID = attr_value;
        }
        else if (first == 'v' && std::strcmp(attr_name, "version") == 0)
        {
            // "2.7" gives 2 and 7, while "2" and "2.x" give 2 and 0. Text that does not start with
            // a number leaves both fields at 0.
            const char* p = attr_value;
            std::int32_t major = 0;
            std::int32_t minor = 0;
            if (scanDecimal(p, major))
            {
                if (*p == '.')
                {
                    ++p;
                    if (!scanDecimal(p, minor))
                    {
                        minor = 0;
                    }
                }
                new_node->mVersionMajor = static_cast<std::uint32_t>(major);
                new_node->mVersionMinor = static_cast<std::uint32_t>(minor);
            }
        }
        else if ((first == 's' && std::strcmp(attr_name, "size") == 0) ||
                 (first == 'l' && std::strcmp(attr_name, "length") == 0))
        {
            // Both names fill the same field, so the later one wins if an element has both.
            const char* p = attr_value;
            std::int32_t length = 0;
            if (scanDecimal(p, length))
            {
                new_node->mLength = static_cast<std::uint32_t>(length);
            }
        }
        else if (first == 'p' && std::strcmp(attr_name, "precision") == 0)
        {
            const char* p = attr_value;
            std::int32_t precision = 0;
            if (scanDecimal(p, precision))
            {
                new_node->mPrecision = static_cast<std::uint32_t>(precision);
            }
        }
        else if (first == 't' && std::strcmp(attr_name, "type") == 0)
        {
            // The order must follow ValueType from XML_TYPE_BOOLEAN on: "float" at index 2 gives 2
            // + 2 = 4, which is XML_TYPE_FLOAT. An unknown name leaves the type as it was.
            static const char* const type_names[] = {"boolean", "integer", "float", "string", "uuid", "noderef"};
            for (int i = 0; i < 6; ++i)
            {
                if (std::strcmp(attr_value, type_names[i]) == 0)
                {
                    new_node->mType = static_cast<QDXMLNode::ValueType>(QDXMLNode::XML_TYPE_BOOLEAN + i);
                    break;
                }
            }
        }
        else if (first == 'e' && std::strcmp(attr_name, "encoding") == 0)
        {
            if (std::strcmp(attr_value, "decimal") == 0)
            {
                new_node->mEncoding = QDXMLNode::XML_ENC_DECIMAL;
            }
            else if (std::strcmp(attr_value, "hex") == 0)
            {
                new_node->mEncoding = QDXMLNode::XML_ENC_HEX;
            }
        }

        // One look-up per attribute: the element is new and has no default
        // yet. Names the string table holds as one (alike in their first 255
        // characters) share a node, the later value winning.
        QDStringTableEntry* attr_entry = gStringTable.addStringEntry(attr_name);
        auto [slot, inserted] = new_node->mAttributes.try_emplace(attr_entry);
        if (inserted)
        {
            slot->second = new QDXMLNode(attr_entry, true);
            slot->second->mLineNumber = new_node->mLineNumber;
            // Set by hand because these attributes do not pass through addChild.
            slot->second->mParent = new_node.get();
        }
        QDXMLNode& attr_node = *slot->second;
        attr_node.mValue.assign(attr_value);
        if (attr_node.mType == QDXMLNode::XML_TYPE_CONTAINER)
        {
            attr_node.mType = QDXMLNode::XML_TYPE_UNTYPED;
        }
    }

    parent->addChild(new_node);
}

// Makes the parent the user data again, so that later text and siblings attach to it.
void XMLCALL EndXMLNode(void* user_data, const XML_Char*)
{
    auto* node = static_cast<QDXMLNode*>(user_data);
    if (node == nullptr)
    {
        return;
    }
    if (tParseDepth != nullptr)
    {
        --tParseDepth->depth;
    }
    XML_SetUserData(static_cast<XML_Parser>(node->mParser), node->mParent);

    if (QDXMLNode::sStripWhitespaceValues)
    {
        const std::string& value = node->mValue;
        // An empty value passes this test too. A value of " a " fails it and is kept with its
        // spaces.
        if (value.find_first_not_of(" \t\n") == std::string::npos)
        {
            node->setValue(std::string());
        }
    }
}

// Adds one piece of text to the open element. Quotes are judged for the piece as expat delivers
// it, not for the whole value.
void XMLCALL XMLData(void* user_data, const XML_Char* s, int len)
{
    auto* node = static_cast<QDXMLNode*>(user_data);
    if (node == nullptr || len < 0)
    {
        return;
    }
    // A lone quote (as "&quot;" arrives) is text, not an empty quoted string.
    if (QDXMLNode::sStripEscapedStrings && len >= 2 && s[0] == '"' && s[len - 1] == '"')
    {
        std::string text;
        if (len > 2)
        {
            text.reserve(static_cast<std::size_t>(len) - 2);
            for (int i = 1; i < len - 1; ++i)
            {
                // Drops a backslash before a quote or another backslash, so the quoted text "a\"b"
                // yields a"b. A backslash right before the closing quote has no partner inside the
                // quotes and is kept.
                if (s[i] == '\\' && i + 1 < len - 1 && (s[i + 1] == '"' || s[i + 1] == '\\'))
                {
                    ++i;
                }
                text.push_back(s[i]);
            }
        }
        // Called for an empty result as well, so that an element holding "" becomes untyped
        // instead of staying a container.
        node->appendValue(text.data(), text.size());
        return;
    }
    node->appendValue(s, static_cast<std::size_t>(len));
}

} // namespace
