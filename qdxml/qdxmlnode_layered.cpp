/*
 * Builds one XML tree from a base file with further files laid over it, and tells whether a node
 * still equals its default. getLayeredXMLNode parses the first path into root, parses each later
 * path into a tree of its own and hands both roots to updateNode, which descends through them
 * together. The merge replaces values in the base tree but does not insert or delete nodes or
 * attributes, so the base file sets the structure.
 */
#include "qdxmlnode.h"

#include "qderror.h"

namespace
{

// The sibling after node, wrapping round to the parent's first child.
QDXMLNodePtr nextInRing(const QDXMLNodePtr& node, const QDXMLNodePtr& first)
{
    QDXMLNodePtr next = node->getNextSibling();
    return next.notNull() ? next : first;
}

// The texts an update child and a base child are matched by: their "name"
// attributes, or, when the update child has no name, their "value" attributes.
bool namesMatch(QDXMLNode* update_child, QDXMLNode* node_child)
{
    std::string update_name;
    std::string node_name;
    update_child->getAttributeString("name", update_name);
    node_child->getAttributeString("name", node_name);
    if (update_name.empty())
    {
        update_child->getAttributeString("value", update_name);
        node_child->getAttributeString("value", node_name);
    }
    // Two empty texts do not count as a match.
    return !node_name.empty() && node_name == update_name;
}

} // namespace

bool QDXMLNode::getLayeredXMLNode(QDXMLNodePtr& root, const std::vector<std::string>& paths)
{
    if (paths.empty())
    {
        return false;
    }
    const std::string& base_path = paths.front();
    if (base_path.empty())
    {
        return false;
    }
    if (!parseFile(base_path, root, nullptr))
    {
        QD_LOG_WARN("XMLNode") << "Problem reading UI description file: " << base_path;
        return false;
    }

    // Layers apply in list order, so a later file overrides an earlier one. On a parse failure the
    // earlier layers are already merged into root.
    for (auto it = paths.begin() + 1; it != paths.end(); ++it)
    {
        const std::string& layer_path = *it;
        if (layer_path.empty() || layer_path == base_path)
        {
            continue;
        }
        QDXMLNodePtr update_root;
        if (!parseFile(layer_path, update_root, nullptr))
        {
            QD_LOG_WARN("XMLNode") << "Problem reading localized UI description file: " << layer_path;
            return false;
        }
        std::string update_name;
        std::string base_name;
        update_root->getAttributeString("name", update_name);
        root->getAttributeString("name", base_name);
        if (update_name == base_name)
        {
            updateNode(root, update_root);
        }
    }
    return true;
}

bool QDXMLNode::updateNode(QDXMLNodePtr& node, QDXMLNodePtr& update_node)
{
    if (node.isNull() || update_node.isNull())
    {
        QD_LOG_WARN("XMLNode") << "Node invalid";
        return false;
    }

    // Copied even when empty, so a layer node without text clears the base text.
    node->mValue = update_node->mValue;

    for (const auto& [name, update_attribute] : update_node->mAttributes)
    {
        QDXMLNodePtr attribute;
        if (node->getAttribute(name, attribute, false) && attribute.notNull())
        {
            attribute->mValue = update_attribute->mValue;
        }
    }

    // Each search resumes after the last match and wraps round, so children in the same order pair
    // up at the first test. With base children A, B, C and update children C, A, the first search
    // steps on to C and the cursor wraps to A, which matches at once. An update child without a
    // partner is ignored.
    const QDXMLNodePtr first = node->getFirstChild();
    QDXMLNodePtr cursor = first;
    QDXMLNodePtr last_match = first;
    for (QDXMLNodePtr update_child = update_node->getFirstChild(); update_child.notNull() && cursor.notNull();
         update_child = update_child->getNextSibling())
    {
        while (true)
        {
            if (namesMatch(update_child.get(), cursor.get()))
            {
                updateNode(cursor, update_child);
                last_match = cursor;
                cursor = nextInRing(cursor, first);
                break;
            }
            cursor = nextInRing(cursor, first);
            if (cursor == last_match)
            {
                break;
            }
        }
    }
    return true;
}

// Recurses through the children, so one changed descendant makes the whole subtree count as
// changed. Without mDefault there is nothing to compare with, and the answer is false.
bool QDXMLNode::isFullyDefault()
{
    if (mDefault.isNull())
    {
        return false;
    }
    const QDXMLNode& def = *mDefault;
    if (mValue != def.mValue || mIsAttribute != def.mIsAttribute)
    {
        return false;
    }
    if (!mIsAttribute && (mLength != def.mLength || mPrecision != def.mPrecision || mType != def.mType ||
                          mEncoding != def.mEncoding))
    {
        return false;
    }
    for (QDXMLNodePtr child = getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        if (!child->isFullyDefault())
        {
            return false;
        }
    }
    return true;
}
