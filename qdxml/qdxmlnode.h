/*
 * Declares the tree an XML document is held in and the containers that tie it together. A node
 * keeps attributes in a map ordered by text, and elements in a shared container with a name index
 * and a sibling chain; addChild, removeChild and setName keep these in step. Links to children,
 * siblings and defaults are counted, while the link to the parent is a plain pointer. The data
 * members are public, so code that writes them directly takes on the same rules.
 */
#ifndef QD_QDXMLNODE_H
#define QD_QDXMLNODE_H

#include "qdnodeslab.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdstringtable.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class QDXMLNode;

// Orders attribute names by their text; a null entry sorts first.
struct CompareAttributes
{
    bool operator()(const QDStringTableEntry* const lhs, const QDStringTableEntry* const rhs) const;
};

// The element children of one node: by name (entries compared by identity)
// and as a sibling chain from first to last child.
class QDXMLChildren : public QDThreadSafeRefCount
{
public:
    using child_map_t =
        std::multimap<QDStringTableEntry*, QDPointer<QDXMLNode>, std::less<QDStringTableEntry*>,
                      QDNodeSlabAllocator<std::pair<QDStringTableEntry* const, QDPointer<QDXMLNode>>>>;

    // Documents make and free these by the thousand.
    static void* operator new(std::size_t size) { return QDNodeSlab::take(size); }
    static void operator delete(void* memory, std::size_t size) noexcept { QDNodeSlab::give(memory, size); }

    // Keyed by the entry's address, so a lookup needs the entry from the string table and
    // iteration does not follow document order; the sibling chain does.
    child_map_t map;
    QDPointer<QDXMLNode> head;
    // Kept so that appending a child needs no walk along the chain.
    QDPointer<QDXMLNode> tail;

protected:
    // Protected, so that outside code lets go of the container through its reference count instead
    // of deleting it.
    ~QDXMLChildren() override = default;

    friend class QDXMLNode;
};
using QDXMLChildrenPtr = QDPointer<QDXMLChildren>;

using QDXMLNodePtr = QDPointer<QDXMLNode>;
using QDXMLNodeList = std::multimap<std::string, QDXMLNodePtr>;
using QDXMLAttribList = std::map<QDStringTableEntry*, QDXMLNodePtr, CompareAttributes,
                                 QDNodeSlabAllocator<std::pair<QDStringTableEntry* const, QDXMLNodePtr>>>;

// One element or attribute of an XML document held as a tree of
// reference-counted nodes.
class QDXMLNode : public QDThreadSafeRefCount
{
public:
    // StartXMLNode computes the values 2 to 7 by adding a table index to XML_TYPE_BOOLEAN, so
    // their order must match that table.
    enum ValueType : std::int32_t
    {
        // The initial type; setValue and appendValue turn it into XML_TYPE_UNTYPED.
        XML_TYPE_CONTAINER = 0,
        XML_TYPE_UNTYPED = 1,
        XML_TYPE_BOOLEAN = 2,
        XML_TYPE_INTEGER = 3,
        XML_TYPE_FLOAT = 4,
        XML_TYPE_STRING = 5,
        XML_TYPE_UUID = 6,
        XML_TYPE_NODEREF = 7
    };

    enum Encoding : std::int32_t
    {
        XML_ENC_DEFAULT = 0,
        XML_ENC_DECIMAL = 1,
        XML_ENC_HEX = 2
    };

    // Documents make and free nodes by the thousand.
    static void* operator new(std::size_t size) { return QDNodeSlab::take(size); }
    // The destructor is virtual, so size is that of the object's real type, and the slab gets back
    // the size it was asked for.
    static void operator delete(void* memory, std::size_t size) noexcept { QDNodeSlab::give(memory, size); }

    // Leaves the name null, which isNull reports and for which findDefault finds no default.
    QDXMLNode();
    QDXMLNode(const char* name, bool is_attribute);
    QDXMLNode(QDStringTableEntry* name, bool is_attribute);

    // A copy would share children whose parent pointer still names the original.
    QDXMLNode(const QDXMLNode&) = delete;
    QDXMLNode& operator=(const QDXMLNode&) = delete;

    // Virtual, but the parser does not go through it: StartXMLNode creates plain QDXMLNode objects
    // itself.
    virtual QDXMLNodePtr createChild(const char* name, bool is_attribute);
    virtual QDXMLNodePtr createChild(QDStringTableEntry* name, bool is_attribute);

    // Tree editing.
    void addChild(const QDXMLNodePtr& node);
    // The tree gives up its reference, so a caller that wants to go on using the node must hold a
    // counted pointer to it.
    bool removeChild(QDXMLNode* node);
    bool deleteChild(QDXMLNode* node) { return removeChild(node); }
    void setName(const char* name);
    void setName(const std::string& name) { setName(name.c_str()); }
    void setName(QDStringTableEntry* name);

    // Parsing. A document whose elements nest deeper than this fails.
    static constexpr std::int32_t MAX_PARSE_DEPTH = 256;
    // Both parse functions set node to null when they return false. defaults_tree may be null;
    // otherwise it becomes the default of the top element.
    static bool parseFile(const std::string& filename, QDXMLNodePtr& node, QDXMLNode* defaults_tree);
    // length counts bytes, and the buffer needs no terminator.
    static bool parseBuffer(const char* buffer, std::uint32_t length, QDXMLNodePtr& node,
                            QDXMLNode* defaults_tree);
    static bool getLayeredXMLNode(QDXMLNodePtr& root, const std::vector<std::string>& paths);
    static bool updateNode(QDXMLNodePtr& node, QDXMLNodePtr& update_node);

    // Writing.
    static void writeHeaderToFile(FILE* out_file);
    void writeToFile(FILE* out_file, const std::string& indent = std::string(), bool use_type_decorations = true);
    void writeToOstream(std::ostream& output_stream, const std::string& indent = std::string(),
                        bool use_type_decorations = true);
    static std::string escapeXML(const std::string& xml);
    // Writes the header and the tree to a temporary file beside filename and
    // renames it over filename only when the whole file is on disk; on failure
    // the old file is left as it was.
    bool saveToFile(const std::string& filename, const std::string& indent = std::string(),
                    bool use_type_decorations = true);

    // Typed reading of the value; each returns the number of elements stored.
    std::uint32_t getBoolValue(std::uint32_t expected_length, bool* array);
    std::uint32_t getByteValue(std::uint32_t expected_length, std::uint8_t* array, Encoding encoding = XML_ENC_DEFAULT);
    std::uint32_t getIntValue(std::uint32_t expected_length, std::int32_t* array, Encoding encoding = XML_ENC_DEFAULT);
    std::uint32_t getUnsignedValue(std::uint32_t expected_length, std::uint32_t* array,
                                   Encoding encoding = XML_ENC_DEFAULT);
    std::uint32_t getFloatValue(std::uint32_t expected_length, float* array, Encoding encoding = XML_ENC_DEFAULT);
    std::uint32_t getDoubleValue(std::uint32_t expected_length, double* array, Encoding encoding = XML_ENC_DEFAULT);
    std::uint32_t getStringValue(std::uint32_t expected_length, std::string* array);

    // Typed writing of the value.
    void setBoolValue(std::uint32_t length, const bool* array);
    void setIntValue(std::uint32_t length, const std::int32_t* array, Encoding encoding = XML_ENC_DEFAULT);
    void setUnsignedValue(std::uint32_t length, const std::uint32_t* array, Encoding encoding = XML_ENC_DEFAULT);
    void setLongValue(std::uint32_t length, const std::uint64_t* array, Encoding encoding = XML_ENC_DEFAULT);
    void setFloatValue(std::uint32_t length, const float* array, Encoding encoding = XML_ENC_DEFAULT,
                       std::uint32_t precision = 0);
    void setDoubleValue(std::uint32_t length, const double* array, Encoding encoding = XML_ENC_DEFAULT,
                        std::uint32_t precision = 0);
    void setStringValue(std::uint32_t length, const std::string* array);

    // One-element shortcuts.
    void setBoolValue(bool value) { setBoolValue(1, &value); }
    void setIntValue(std::int32_t value, Encoding encoding = XML_ENC_DEFAULT) { setIntValue(1, &value, encoding); }
    void setUnsignedValue(std::uint32_t value, Encoding encoding = XML_ENC_DEFAULT)
    {
        setUnsignedValue(1, &value, encoding);
    }
    void setFloatValue(float value, Encoding encoding = XML_ENC_DEFAULT, std::uint32_t precision = 0)
    {
        setFloatValue(1, &value, encoding, precision);
    }
    void setDoubleValue(double value, Encoding encoding = XML_ENC_DEFAULT, std::uint32_t precision = 0)
    {
        setDoubleValue(1, &value, encoding, precision);
    }
    void setStringValue(const std::string& value) { setStringValue(1, &value); }

    // Attribute shortcuts: true when the attribute exists and one value was read.
    bool getAttributeBOOL(const char* name, bool& value);
    bool getAttributeS32(const char* name, std::int32_t& value);
    bool getAttributeF32(const char* name, float& value);

    // Number parsers; each returns the position after the number, or null.
    static const char* parseInteger(const char* str, std::uint64_t* dest, bool* is_negative,
                                    std::uint32_t precision, Encoding encoding);
    static const char* parseFloat(const char* str, double* dest, std::uint32_t precision, Encoding encoding);

    // Text views of the value.
    std::string getTextContents() const;
    std::string getSanitizedValue() const;

    // Whether this node and its element subtree equal their default nodes.
    bool isFullyDefault();

    // Navigation and lookup.
    QDXMLNodePtr getFirstChild() const;
    // Null for the last child and for attributes, which are not chained.
    QDXMLNodePtr getNextSibling() const { return mNext; }
    QDXMLNodePtr getPrevSibling() const { return mPrev; }
    // Holds no reference, so the result must not be kept beyond the parent's life.
    QDXMLNode* getParent() const { return mParent; }
    bool getChild(const char* name, QDXMLNodePtr& out, bool use_default_if_missing = true);
    bool getChild(const QDStringTableEntry* name, QDXMLNodePtr& out, bool use_default_if_missing = true);
    void getChildren(const char* name, QDXMLNodeList& out, bool use_default_if_missing = true) const;
    void getChildren(const QDStringTableEntry* name, QDXMLNodeList& out, bool use_default_if_missing = true) const;
    bool getAttribute(const QDStringTableEntry* name, QDXMLNodePtr& out, bool use_default_if_missing = true);
    bool getAttribute(const char* name, QDXMLNodePtr& out, bool use_default_if_missing = true);
    bool hasAttribute(const char* name);
    bool getAttributeString(const char* name, std::string& out);
    bool getChild(const std::string& name, QDXMLNodePtr& out, bool use_default_if_missing = true)
    {
        return getChild(name.c_str(), out, use_default_if_missing);
    }
    void getChildren(const std::string& name, QDXMLNodeList& out, bool use_default_if_missing = true) const
    {
        getChildren(name.c_str(), out, use_default_if_missing);
    }
    bool getAttribute(const std::string& name, QDXMLNodePtr& out, bool use_default_if_missing = true)
    {
        return getAttribute(name.c_str(), out, use_default_if_missing);
    }
    bool hasAttribute(const std::string& name) { return hasAttribute(name.c_str()); }
    bool getAttributeString(const std::string& name, std::string& out)
    {
        return getAttributeString(name.c_str(), out);
    }
    // Holds the node's own attributes, without those its default would supply.
    const QDXMLAttribList& getAttributes() const { return mAttributes; }
    // Shares the live container instead of copying it, so later edits show through; null when
    // there are no element children.
    QDXMLChildrenPtr getChildren() const { return mChildren; }

    // Tests for a missing name, not for an empty value or a lack of children.
    bool isNull() const { return mName == nullptr; }
    std::int32_t getLineNumber() const { return mLineNumber; }
    void setLineNumber(std::int32_t line_number) { mLineNumber = line_number; }

    QDStringTableEntry* getName() const { return mName; }
    const char* getNameText() const { return mName ? mName->mString : ""; }
    const std::string& getID() const { return mID; }
    // Sets the field alone; an "id" attribute node keeps its old text.
    void setID(const std::string& id) { mID = id; }
    const std::string& getValue() const { return mValue; }
    void setValue(const std::string& value);
    void appendValue(const char* text, std::size_t length);
    ValueType getType() const { return mType; }
    Encoding getEncoding() const { return mEncoding; }
    std::uint32_t getLength() const { return mLength; }
    std::uint32_t getPrecision() const { return mPrecision; }
    bool getIsAttribute() const { return mIsAttribute; }
    std::uint32_t getVersionMajor() const { return mVersionMajor; }
    std::uint32_t getVersionMinor() const { return mVersionMinor; }
    // Sets the fields alone: a "version" attribute keeps its text, and the default is not matched
    // again until updateDefault or findDefault runs.
    void setVersion(std::uint32_t major, std::uint32_t minor)
    {
        mVersionMajor = major;
        mVersionMinor = minor;
    }

    // Defaults tree.
    QDXMLNodePtr getDefault() const { return mDefault; }
    // Touches this node alone. Calling updateDefault afterwards matches the descendants, but it
    // also replaces this default if the parent has one of its own.
    void setDefault(const QDXMLNodePtr& default_node) { mDefault = default_node; }
    void updateDefault();
    void findDefault(QDXMLNode* default_parent);

    // Class-wide parse switches.
    static bool sStripEscapedStrings;
    static bool sStripWhitespaceValues;

protected:
    // Protected, so that nodes are released through counted pointers; siblings and defaults may
    // still refer to them.
    ~QDXMLNode() override;

private:
    // Writes the start tag and its attribute lines; false when the element
    // was closed at once (no children and no value).
    bool writeOpeningTag(std::ostream& output_stream, const std::string& indent, bool use_type_decorations);

public:
    std::string mID;
    // The running parser, which the expat callbacks fetch from the node. parseBuffer frees it
    // before returning, so the pointer must not be used after the parse.
    void* mParser = nullptr;
    // Decides whether addChild and removeChild work on mAttributes or mChildren, so it must not
    // change while the node has a parent.
    bool mIsAttribute = false;
    // Major and minor must both equal those of a candidate for it to become the default.
    std::uint32_t mVersionMajor = 0;
    std::uint32_t mVersionMinor = 0;
    // The parser fills this from a "size" or "length" attribute.
    std::uint32_t mLength = 0;
    // The parser replaces the initial 64 when a "precision" attribute starts with a number.
    std::uint32_t mPrecision = 64;
    ValueType mType = XML_TYPE_CONTAINER;
    Encoding mEncoding = XML_ENC_DEFAULT;
    // Stays at -1 for nodes built in code unless it is set. Parsed attributes get the line of
    // their element.
    std::int32_t mLineNumber = -1;
    // Not counted, since the parent already holds the child and a counted link back would form a
    // cycle. The parent's destructor clears it, so a child that outlives its parent sees null.
    QDXMLNode* mParent = nullptr;
    // Null when there are no element children; removeChild drops the container along with the last
    // one.
    QDXMLChildrenPtr mChildren;
    // Holds at most one node per name text; adding another replaces the first.
    QDXMLAttribList mAttributes;
    // Neighbours count each other, a cycle that removeChild and the destructor break by hand. Code
    // that unlinks a node must clear both links, or the nodes are not freed.
    QDXMLNodePtr mPrev;
    QDXMLNodePtr mNext;
    // The key under which the parent files this node. Use setName while it is attached, since a
    // direct write would make later lookups and removal miss it.
    QDStringTableEntry* mName = nullptr;
    std::string mValue;
    // Counted, so a node of the defaults tree stays alive for as long as it serves as a default
    // here.
    QDXMLNodePtr mDefault;
};

#endif
