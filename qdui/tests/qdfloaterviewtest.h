#ifndef QD_QDFLOATERVIEWTEST_H
#define QD_QDFLOATERVIEWTEST_H

#include "qdfloaterview.h"
#include "qdview.h"

namespace qdtest
{

// Adds a floater view covering the root and makes it the one floaters open
// in (gFloaterView); the test clears gFloaterView when it ends.
inline QDFloaterView* addFloaterView(QDView* root)
{
    QDFloaterView::Params p;
    p.name = "Floater View";
    p.rect = QDRectBase<int>(0, root->getRect().getHeight(), root->getRect().getWidth(), 0);
    p.mouse_opaque = false;
    gFloaterView = new QDFloaterView(p);
    root->addChild(gFloaterView);
    return gFloaterView;
}

} // namespace qdtest

#endif
