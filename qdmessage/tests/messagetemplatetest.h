/*
 * Gives a test a message system that knows a chosen set of templates. Making a MessageSystemScope
 * loads the template text, remembers what gMessageSystem pointed at and puts its own system there;
 * destroying it puts the old pointer back. testTemplates() returns a text that can be passed to
 * that constructor.
 */
#ifndef QD_MESSAGETEMPLATETEST_H
#define QD_MESSAGETEMPLATETEST_H

#include "qderror.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "testmessagebody.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace qdtest
{

// A message system over a template text, installed as gMessageSystem for the
// life of the object.
class MessageSystemScope
{
public:
    explicit MessageSystemScope(const std::string& templates) : mSystem(std::make_unique<QDMessageSystem>(0))
    {
        mSystem->loadTemplateText(templates);
        // Saved before the overwrite below. Nested scopes therefore form a chain and must end in
        // reverse order of their making, or gMessageSystem is left pointing at a system already
        // destroyed.
        mPrevious = gMessageSystem;
        gMessageSystem = mSystem.get();
    }
    // The body runs before the members are destroyed, so the global has left mSystem by the time
    // it is freed.
    ~MessageSystemScope() { gMessageSystem = mPrevious; }
    MessageSystemScope(const MessageSystemScope&) = delete;
    MessageSystemScope& operator=(const MessageSystemScope&) = delete;

    QDMessageSystem& operator*() const { return *mSystem; }
    QDMessageSystem* operator->() const { return mSystem.get(); }

private:
    std::unique_ptr<QDMessageSystem> mSystem;
    QDMessageSystem* mPrevious = nullptr;
};

// Messages of the tests: a zero-coded fixed message, a Variable block with a
// text field, a Multiple block, and fields of every fixed-size type.
inline const char* testTemplates()
{
    // Everything up to the closing delimiter reaches the parser, the inner comment line and the
    // tabs included. Numbers differ within a frequency: High uses 5, 6 and 7, Low 405 and 406.
    return R"(version 2.0
// Messages for the tests
{
	TestZero High 7 NotTrusted Zerocoded
	{
		Values Single
		{	First	U32	}
		{	Second	U32	}
	}
}
{
	TestObjects Medium 3 Trusted Unencoded
	{
		ObjectData Variable
		{	LocalID	U32	}
		{	Name	Variable 1	}
	}
}
{
	TestPairs Low 405 NotTrusted Unencoded UDPDeprecated
	{
		Pair Multiple 2
		{	Value	S16	}
	}
}
{
	TestEmpty High 5 NotTrusted Unencoded
}
{
	TestBlackListed High 6 NotTrusted Unencoded UDPBlackListed
	{
		Data Single
		{	Value	U8	}
	}
}
{
	TestFixed Fixed 0xFFFFFFFB NotTrusted Unencoded
	{
		Data Single
		{	Value	U8	}
	}
}
{
	TestTypes Low 406 NotTrusted Zerocoded
	{
		Types Single
		{	U8Field	U8	}
		{	U16Field	U16	}
		{	U32Field	U32	}
		{	U64Field	U64	}
		{	S8Field	S8	}
		{	S16Field	S16	}
		{	S32Field	S32	}
		{	S64Field	S64	}
		{	F32Field	F32	}
		{	F64Field	F64	}
		{	Vec3Field	QDVector3	}
		{	Vec3dField	QDVector3d	}
		{	Vec4Field	QDVector4	}
		{	QuatField	QDQuaternion	}
		{	UUIDField	QDUUID	}
		{	BOOLField	BOOL	}
		{	IPAddrField	IPADDR	}
		{	IPPortField	IPPORT	}
		{	FixedField	Fixed 3	}
		{	Text2Field	Variable 2	}
		{	Text4Field	Variable 4	}
	}
	{
		Optional Variable
		{	Value	U8	}
	}
}
)";
}

} // namespace qdtest

#endif
