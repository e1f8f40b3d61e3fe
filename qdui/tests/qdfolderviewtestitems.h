/*
 * Supplies a working filter and a minimal item, so that folder view code can run without real
 * content behind it. The filter looks for its text in an item's searchable name and counts
 * generations, which tell whether a result recorded earlier still holds. The item answers every
 * name query from one string and does not consult the filter by itself. Callers change the
 * filter's text and then report the kind of change through setModified, as the two steps are not
 * linked.
 */
#ifndef QD_QDFOLDERVIEWTESTITEMS_H
#define QD_QDFOLDERVIEWTESTITEMS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qdfolderviewmodel.h"

// Folder view models for tests and benchmarks: a substring filter and a
// plain named item.
namespace qdtest
{

// A substring filter keeping the three generation numbers the way trees
// rely on; it never runs out of time.
class SubstringFilter : public QDFolderViewFilter
{
public:
    // The match is case-sensitive. Empty text is found at position 0 of any name, so an empty
    // filter passes everything.
    bool check(const QDFolderViewModelItem* item) override
    {
        return item->getSearchableName().find(mText) != std::string::npos;
    }
    bool checkFolder(const QDFolderViewModelItem*) const override { return true; }
    void setEmptyLookupMessage(const std::string& message) override { mEmpty = message; }
    std::string getEmptyLookupMessage(bool) const override { return mEmpty; }
    bool showAllResults() const override { return false; }
    // Searches again on each call, and translates the string class's "not found" value into the
    // NO_MATCH that item code expects.
    std::size_t getStringMatchOffset(QDFolderViewModelItem* item) const override
    {
        const std::size_t at = item->getSearchableName().find(mText);
        return at == std::string::npos ? QDFolderViewModelItem::NO_MATCH : at;
    }
    std::size_t getFilterStringSize() const override { return mText.size(); }
    bool isActive() const override { return !mText.empty(); }
    bool isModified() const override { return mPending != FILTER_NONE; }
    // Drops only the pending change; the generation numbers stay, so results recorded against them
    // keep their meaning.
    void clearModified() override { mPending = FILTER_NONE; }
    std::string getName() const override { return "test"; }
    std::string getFilterText() override { return mText; }
    // Each call opens a new generation. A tighter filter can only turn passes into failures, so
    // just the success bound moves; a looser one moves just the required bound. Two different
    // pending changes cannot be described by either, so they become a restart. For example, from
    // 0, FILTER_MORE_RESTRICTIVE gives current 1, success 1, required 0; FILTER_LESS_RESTRICTIVE
    // before clearModified then gives 2, 2, 2.
    void setModified(EFilterModified behavior) override
    {
        ++mCurrent;
        if (mPending != FILTER_NONE && mPending != behavior)
        {
            behavior = FILTER_RESTART;
        }
        mPending = behavior;
        if (behavior == FILTER_RESTART || behavior == FILTER_MORE_RESTRICTIVE)
        {
            mFirstSuccess = mCurrent;
        }
        if (behavior == FILTER_RESTART || behavior == FILTER_LESS_RESTRICTIVE)
        {
            mFirstRequired = mCurrent;
        }
    }
    void resetTime(std::int32_t) override {}
    bool isTimedOut() override { return false; }
    bool isDefault() const override { return mText.empty(); }
    bool isNotDefault() const override { return !mText.empty(); }
    void markDefault() override {}
    void resetDefault() override {}
    std::int32_t getCurrentGeneration() const override { return mCurrent; }
    std::int32_t getFirstSuccessGeneration() const override { return mFirstSuccess; }
    std::int32_t getFirstRequiredGeneration() const override { return mFirstRequired; }

    // Writing this directly takes effect at once in check and the match size, but starts no new
    // generation.
    std::string mText;
    std::string mEmpty;
    EFilterModified mPending = FILTER_NONE;
    std::int32_t mCurrent = 0;
    // Both bounds are only ever set to the current generation, so setModified never puts them
    // ahead of it.
    std::int32_t mFirstSuccess = 0;
    std::int32_t mFirstRequired = 0;
};

// An item with a name and nothing else: it cannot be moved, removed or
// copied, and passes every filter unless a subclass filters.
class NamedFolderItem : public QDFolderViewModelItemCommon
{
public:
    // The item reaches its filter through the model, so the model must outlive it.
    NamedFolderItem(QDFolderViewModelInterface& model, std::string name)
        : QDFolderViewModelItemCommon(model), mName(std::move(name))
    {
    }
    const std::string& getName() const override { return mName; }
    const std::string& getDisplayName() const override { return mName; }
    const std::string& getSearchableName() const override { return mName; }
    std::string getSearchableDescription() const override { return {}; }
    std::string getSearchableCreatorName() const override { return {}; }
    std::string getSearchableUUIDString() const override { return {}; }
    QDPointer<QDUIImage> getIcon() const override { return {}; }
    std::uint8_t getLabelStyle() const override { return 0; }
    std::string getLabelSuffix() const override { return {}; }
    void openItem() override {}
    void closeItem() override {}
    void selectItem() override {}
    void navigateToFolder(bool, bool) override {}
    bool isItemRenameable() const override { return true; }
    // Accepts any name, including an empty or duplicate one. Nothing here marks the item's filter
    // result or its parent's order as stale, so a caller that depends on either must do that.
    bool renameItem(const std::string& name) override
    {
        mName = name;
        return true;
    }
    bool isItemMovable() const override { return false; }
    void move(QDFolderViewModelItem*) override {}
    bool isItemRemovable() const override { return false; }
    bool removeItem() override { return false; }
    void removeBatch(std::vector<QDFolderViewModelItem*>&) override {}
    bool isItemCopyable(bool) const override { return false; }
    bool copyToClipboard() const override { return false; }
    bool cutToClipboard() override { return false; }
    bool isClipboardPasteable() const override { return false; }
    void pasteFromClipboard() override {}
    void pasteLinkFromClipboard() override {}
    void buildContextMenu(QDMenuGL&, std::uint32_t) override {}
    // Reports success without calling check or recording a generation, so the item's stored filter
    // state changes only through its setters.
    bool filter(QDFolderViewFilter&) override { return true; }
    bool dragOrDrop(std::uint32_t, bool, std::int32_t, void*, std::string&) override { return false; }

private:
    // The name getters return references to this string, so a rename shows through references
    // already held.
    std::string mName;
};

} // namespace qdtest

#endif
