#ifndef QD_QDKEYBOARDTEST_H
#define QD_QDKEYBOARDTEST_H

#include "qdkeyboard.h"
#include "qduifixture.h"

namespace qdtest
{

// Makes the headless keyboard when there is none yet and lets go of every key.
inline void readyHeadlessKeyboard()
{
    if (!gKeyboard)
    {
        gKeyboard = new QDKeyboardHeadless();
    }
    gKeyboard->resetKeys();
}

// A UI test with the UI root made and no key held when each test begins and ends.
class KeyboardUITest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        UIRoot::ensure();
        readyHeadlessKeyboard();
    }

    void TearDown() override
    {
        gKeyboard->resetKeys();
        UIFixture::TearDown();
    }
};

} // namespace qdtest

#endif
