// The XML tree (the reader of XML files that keeps element names, attributes
// and text): any file is parsed without harm, and every attribute of every
// node is read in each typed form.

#include "qdfuzz.h"

#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qdquaternion.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdxmltree.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string path = qdfuzz::writeScratchFile("tree.xml", data, size);
    QDXmlTree tree;
    // The parity of the length chooses parseFile's second argument, so both ways are tried without
    // spending an input byte on it: 7 bytes give true, 8 give false. A parse that succeeds may
    // still leave no root, hence the second test.
    if (!tree.parseFile(path, size & 1) || !tree.getRoot())
    {
        return 0;
    }
    // An explicit stack takes the place of recursion, so deep nesting in the file cannot exhaust
    // the call stack. It holds plain pointers into the tree, which must outlive it.
    std::vector<QDXmlTreeNode*> pending{tree.getRoot()};
    while (!pending.empty())
    {
        QDXmlTreeNode* node = pending.back();
        pending.pop_back();
        // Each name is asked for in every form below, whether the node has it or not, so missing
        // attributes and values of the wrong form are read as well.
        const std::string names[] = {"name", "value", "x", "color", "id"};
        for (const std::string& name : names)
        {
            // Several of these start uninitialised, and a getter may find nothing to store;
            // nothing may read them after the calls.
            bool b;
            std::uint8_t u8;
            std::int8_t s8;
            std::uint16_t u16;
            std::int16_t s16;
            std::uint32_t u32;
            std::int32_t s32;
            float f32;
            double f64;
            QDColor4 color;
            QDColor4U color4u;
            QDVector3 v3;
            QDVector3d v3d;
            QDQuaternion quat;
            QDUUID id;
            std::string text;
            node->getAttributeBOOL(name, b);
            node->getAttributeU8(name, u8);
            node->getAttributeS8(name, s8);
            node->getAttributeU16(name, u16);
            node->getAttributeS16(name, s16);
            node->getAttributeU32(name, u32);
            node->getAttributeS32(name, s32);
            node->getAttributeF32(name, f32);
            node->getAttributeF64(name, f64);
            node->getAttributeColor(name, color);
            node->getAttributeColor4(name, color);
            node->getAttributeColor4U(name, color4u);
            node->getAttributeVector3(name, v3);
            node->getAttributeVector3d(name, v3d);
            node->getAttributeQuat(name, quat);
            node->getAttributeUUID(name, id);
            node->getAttributeString(name, text);
        }
        // The node itself keeps the place in its child list, so getFirstChild must come before
        // getNextChild. The last child pushed is visited first; the order does not matter here.
        for (QDXmlTreeNode* child = node->getFirstChild(); child; child = node->getNextChild())
        {
            pending.push_back(child);
        }
    }
    return 0;
}
