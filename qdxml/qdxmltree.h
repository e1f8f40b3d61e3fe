/*
 * Holds an XML document in memory as linked nodes with typed access to their attributes.
 * QDXmlTree::parseFile runs a QDXmlTreeParser, whose overrides create the nodes, and then takes
 * over the root. A node owns its children, so deleting the root frees the whole document. Names
 * are kept as pointers into string tables, one per tree for child names and one static table for
 * attributes, so those tables must outlive the look-ups made through them.
 */
#ifndef QD_QDXMLTREE_H
#define QD_QDXMLTREE_H

#include "qdstdstringtable.h"
#include "qdxmlparser.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class QDColor4;
class QDColor4U;
class QDVector3;
class QDVector3d;
class QDQuaternion;
class QDUUID;
class QDXmlTreeNode;

// A read-only document read whole from a file into nodes with a name, text
// contents, attributes and children.
class QDXmlTree
{
public:
    QDXmlTree();
    virtual ~QDXmlTree();

    QDXmlTree(const QDXmlTree&) = delete;
    QDXmlTree& operator=(const QDXmlTree&) = delete;

    // With keep_contents false the nodes, attributes and links are still built, but getContents
    // stays empty.
    virtual bool parseFile(const std::string& path, bool keep_contents = true);

    QDXmlTreeNode* getRoot() const { return mRoot; }
    QDStdStringTable& getNodeNames() { return mNodeNames; }

    // Attribute names of every tree; readers intern the names they look up
    // here once and use the fast getters.
    static QDStdStringTable sAttributeKeys;

protected:
    friend class QDXmlTreeNode;

    QDXmlTreeNode* mRoot = nullptr;
    QDStdStringTable mNodeNames;
};

// One element of the document. Walks over the children keep their position inside the node, so
// even reading through them changes it, and two walks of the same kind over one node cannot
// overlap. The typed getters return false when the attribute is missing or its text does not
// convert.
class QDXmlTreeNode
{
public:
    QDXmlTreeNode(const std::string& name, QDXmlTreeNode* parent, QDXmlTree* tree);
    virtual ~QDXmlTreeNode();

    QDXmlTreeNode(const QDXmlTreeNode&) = delete;
    QDXmlTreeNode& operator=(const QDXmlTreeNode&) = delete;

    const std::string& getName() const { return mName; }
    const std::string& getContents() const { return mContents; }
    QDXmlTreeNode* getParent() const { return mParent; }
    std::size_t getChildCount() const { return mChildren.size(); }

    QDXmlTreeNode* getFirstChild();
    QDXmlTreeNode* getNextChild();
    QDXmlTreeNode* getChildByName(const std::string& name);
    QDXmlTreeNode* getNextNamedChild();

    // Takes ownership: the destructor deletes the children, so the child must come from new and
    // belong to one parent.
    void addChild(QDXmlTreeNode* child);
    void addAttribute(const char* name, const std::string& value);
    bool hasAttribute(const std::string& name);

    // The getters that take a plain string intern it on each call. Code that reads the same
    // attribute from many nodes can intern the name once and use the getFast forms, which skip
    // that step.
    virtual bool getAttributeBOOL(const std::string& name, bool& value);
    virtual bool getAttributeU8(const std::string& name, std::uint8_t& value);
    virtual bool getAttributeS8(const std::string& name, std::int8_t& value);
    virtual bool getAttributeU16(const std::string& name, std::uint16_t& value);
    virtual bool getAttributeS16(const std::string& name, std::int16_t& value);
    virtual bool getAttributeU32(const std::string& name, std::uint32_t& value);
    virtual bool getAttributeS32(const std::string& name, std::int32_t& value);
    virtual bool getAttributeF32(const std::string& name, float& value);
    virtual bool getAttributeF64(const std::string& name, double& value);
    virtual bool getAttributeColor(const std::string& name, QDColor4& value);
    virtual bool getAttributeColor4(const std::string& name, QDColor4& value);
    virtual bool getAttributeColor4U(const std::string& name, QDColor4U& value);
    virtual bool getAttributeVector3(const std::string& name, QDVector3& value);
    virtual bool getAttributeVector3d(const std::string& name, QDVector3d& value);
    virtual bool getAttributeQuat(const std::string& name, QDQuaternion& value);
    virtual bool getAttributeUUID(const std::string& name, QDUUID& value);
    virtual bool getAttributeString(const std::string& name, std::string& value);

    // Look-ups by a name interned in QDXmlTree::sAttributeKeys.
    bool getFastAttributeBOOL(const std::string* name, bool& value);
    bool getFastAttributeU32(const std::string* name, std::uint32_t& value);
    bool getFastAttributeS32(const std::string* name, std::int32_t& value);
    bool getFastAttributeF32(const std::string* name, float& value);
    bool getFastAttributeColor4U(const std::string* name, QDColor4U& value);
    bool getFastAttributeVector3(const std::string* name, QDVector3& value);
    bool getFastAttributeUUID(const std::string* name, QDUUID& value);
    bool getFastAttributeString(const std::string* name, std::string& value);

protected:
    friend class QDXmlTreeParser;

    const std::string* getAttributeText(const std::string* name) const;

    // Ordered by the address of the interned name, so iteration is not alphabetical.
    std::map<const std::string*, std::string> mAttributes;
    std::string mName;
    std::string mContents;
    std::vector<QDXmlTreeNode*> mChildren;
    std::size_t mChildCursor = 0;
    using child_index_t = std::multimap<const std::string*, QDXmlTreeNode*>;
    child_index_t mChildMap;
    // Both iterators must be declared after mChildMap: the constructor sets them from its end(),
    // and members are initialised in order of declaration.
    child_index_t::iterator mNamedCursor;
    child_index_t::iterator mNamedEnd;
    QDXmlTreeNode* mParent;
    QDXmlTree* mTree;
};

// Builds a QDXmlTree from the callbacks of one parse.
class QDXmlTreeParser : public QDXmlParser
{
public:
    QDXmlTreeParser(QDXmlTree* tree, bool keep_contents);

    // The parser never deletes its nodes, so whoever calls this after a parse must take charge of
    // the root, as QDXmlTree::parseFile does.
    QDXmlTreeNode* getRoot() const { return mRoot; }

protected:
    void startElement(const char* name, const char** attributes) override;
    void endElement(const char* name) override;
    void characterData(const char* s, int len) override;
    void processingInstruction(const char* target, const char* data) override;
    void comment(const char* data) override;
    void startCdataSection() override;
    void endCdataSection() override;
    void defaultData(const char* s, int len) override;
    void unparsedEntityDecl(const char* entity_name, const char* base, const char* system_id,
                            const char* public_id, const char* notation_name) override;

    // An override can return a node of a derived class; startElement fills in its attributes and
    // links it to its parent.
    virtual QDXmlTreeNode* CreateXmlTreeNode(const std::string& name, QDXmlTreeNode* parent);

private:
    QDXmlTree* mTree;
    QDXmlTreeNode* mRoot = nullptr;
    // The innermost element still open; null before the document element starts and after it ends.
    QDXmlTreeNode* mCurrent = nullptr;
    bool mKeepContents;
};

#endif
