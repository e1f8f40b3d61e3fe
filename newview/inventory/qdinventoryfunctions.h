#ifndef QD_QDINVENTORYFUNCTIONS_H
#define QD_QDINVENTORYFUNCTIONS_H

#include "qdfolderviewitem.h"

// Opens the folders that lead to rows passing the filter and closes folders
// in which nothing passes.
class QDOpenFilteredFolders : public QDFolderViewFunctor
{
public:
    void doFolder(QDFolderViewFolder* folder) override;
    void doItem(QDFolderViewItem* item) override;
};

// Selects the first row that passes the filter and opens its way; a folder
// chosen first gives way to the first passing item.
class QDSelectFirstFilteredItem : public QDFolderViewFunctor
{
public:
    void doFolder(QDFolderViewFolder* folder) override;
    void doItem(QDFolderViewItem* item) override;
    bool wasItemSelected() const { return mItemSelected; }

private:
    bool mItemSelected = false;
    bool mFolderSelected = false;
};

// Hands both functors to every tree, which applies them when a changed filter
// leaves the current row behind or shows all results.
void qdInstallFolderViewFilterFunctors();

#endif
