#ifndef QD_TESTMESSAGEBODY_H
#define QD_TESTMESSAGEBODY_H

#include "qdmessagestringtable.h"
#include "qdvector3.h"

// Free of the test framework, so that benchmarks can use it too.
namespace qdtest
{

// The interned copy of a template name, as the builder wants it.
inline const char* interned(const char* text)
{
    return QDMessageStringTable::getInstance()->getString(text);
}

// Adds the blocks of "TestMessage" after its start: the value in TestBlock1,
// zeros elsewhere and four neighbour blocks. The builder is a template
// builder or a whole message system.
template <typename Builder> void addTestMessageBlocks(Builder& b, U32 value)
{
    b.nextBlock(interned("TestBlock1"));
    b.addU32(interned("Test1"), value);
    b.addF32(interned("UCoord"), 0.f);
    b.addF32(interned("VCoord"), 0.f);
    b.addVector3(interned("ObjectScale"), QDVector3());
    for (int i = 0; i < 4; ++i)
    {
        b.nextBlock(interned("NeighborBlock"));
        b.addU32(interned("Test0"), 0);
        b.addU32(interned("Test1"), 0);
        b.addU32(interned("Test2"), 0);
    }
}

} // namespace qdtest

#endif
