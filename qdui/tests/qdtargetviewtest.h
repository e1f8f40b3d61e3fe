#ifndef QD_QDTARGETVIEWTEST_H
#define QD_QDTARGETVIEWTEST_H

#include "qduifixture.h"
#include "qdview.h"

namespace qdtest
{

// A UI test with one 160 x 160 view, "target", at (40, 40) of the root, for
// the handles and bars that move or resize the view they sit on.
template <class TargetView = QDView>
class TargetViewTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        QDView::Params vp;
        vp.name = "target";
        vp.rect = QDRectBase<int>(40, 200, 200, 40);
        mTarget = new TargetView(vp);
        root()->addChild(mTarget);
    }

    TargetView* mTarget = nullptr;
};

} // namespace qdtest

#endif
