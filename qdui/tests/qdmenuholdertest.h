#ifndef QD_QDMENUHOLDERTEST_H
#define QD_QDMENUHOLDERTEST_H

#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdview.h"

namespace qdtest
{

// Adds a menu holder covering the root and makes it where menus open; the
// test sets QDMenuGL::sMenuContainer back to null when it ends.
inline QDMenuHolderGL* addMenuHolder(QDView* root)
{
    QDMenuHolderGL::Params hp;
    hp.name = "Menu Holder";
    hp.rect = QDRectBase<int>(0, root->getRect().getHeight(), root->getRect().getWidth(), 0);
    hp.mouse_opaque = false;
    auto* holder = new QDMenuHolderGL(hp);
    root->addChild(holder);
    QDMenuGL::sMenuContainer = holder;
    return holder;
}

} // namespace qdtest

#endif
