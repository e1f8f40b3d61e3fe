/*
 * Applies a filter's outcome to a folder tree, one row per call, while the tree walks its rows.
 * One functor opens the parents of passing rows and closes folders without matches; the other
 * selects a row and uses its two flags to ignore later candidates.
 */
#include "qdinventoryfunctions.h"

#include <memory>

#include "qdfolderview.h"

namespace
{

void qdOpenUpward(QDFolderViewFolder* folder)
{
    if (folder)
    {
        folder->setOpenArrangeRecursively(true, QDFolderViewFolder::RECURSE_UP);
    }
}

} // namespace

void QDOpenFilteredFolders::doFolder(QDFolderViewFolder* folder)
{
    if (!folder)
    {
        return;
    }
    QDFolderViewFolder* parent = folder->getParentFolder();
    // A passing folder has its parents opened, but its own open state is left alone.
    if (folder->passedFilter() && parent)
    {
        qdOpenUpward(parent);
        return;
    }
    QDFolderViewModelItem* model = folder->getViewModelItem();
    // The tree's root stays open whatever the filter says.
    if (parent && model && !model->passedFilter() && !model->descendantsPassedFilter())
    {
        folder->setOpenArrangeRecursively(false, QDFolderViewFolder::RECURSE_NO);
    }
}

void QDOpenFilteredFolders::doItem(QDFolderViewItem* item)
{
    if (item && item->passedFilter())
    {
        qdOpenUpward(item->getParentFolder());
    }
}

void QDSelectFirstFilteredItem::doFolder(QDFolderViewFolder* folder)
{
    if (mItemSelected || mFolderSelected || !folder || !folder->passedFilter() || !folder->getParentFolder())
    {
        return;
    }
    if (QDFolderView* root = folder->getRoot())
    {
        root->setSelection(folder, false, false);
    }
    qdOpenUpward(folder->getParentFolder());
    mFolderSelected = true;
}

void QDSelectFirstFilteredItem::doItem(QDFolderViewItem* item)
{
    // Tests only mItemSelected, so an item still replaces a folder chosen earlier, whereas
    // doFolder gives way to either.
    if (mItemSelected || !item || !item->passedFilter())
    {
        return;
    }
    if (QDFolderView* root = item->getRoot())
    {
        root->setSelection(item, false, false);
    }
    qdOpenUpward(item->getParentFolder());
    mItemSelected = true;
}

void qdInstallFolderViewFilterFunctors()
{
    // Each call makes a new functor, because the selection flags are never reset and one object
    // serves a single walk.
    QDFolderView::sMakeSelectFirstFilteredItem = []
    { return std::unique_ptr<QDFolderViewFunctor>(new QDSelectFirstFilteredItem()); };
    QDFolderView::sMakeOpenFilteredFolders = []
    { return std::unique_ptr<QDFolderViewFunctor>(new QDOpenFilteredFolders()); };
}
