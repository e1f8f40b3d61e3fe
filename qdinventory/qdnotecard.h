/*
 * Holds a notecard in memory, with separate stream pairs for the whole card and for its embedded
 * items, and two version numbers that start at 0 and have getters but no setters.
 */
#ifndef QD_QDNOTECARD_H
#define QD_QDNOTECARD_H

#include "qdinventory.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// A notecard asset: its text and the inventory items embedded in it.
class QDNotecard
{
public:
    explicit QDNotecard(std::int32_t max_text_length);
    virtual ~QDNotecard() = default;

    bool importStream(std::istream& str);
    bool exportStream(std::ostream& str) const;
    bool importEmbeddedItemsStream(std::istream& str);
    bool exportEmbeddedItemsStream(std::ostream& str) const;

    // The getters for items and text return references into this object, so copy the value if it
    // must outlive the notecard.
    const QDInventoryItem::item_array_t& getItems() const { return mItems; }
    const std::string& getText() const { return mText; }
    std::int32_t getVersion() const { return mVersion; }
    std::int32_t getEmbeddedVersion() const { return mEmbeddedVersion; }

    void setItems(const QDInventoryItem::item_array_t& items);
    // Stores the text as given; mMaxText is not consulted here.
    void setText(const std::string& text) { mText = text; }

private:
    QDInventoryItem::item_array_t mItems;
    std::string mText;
    std::int32_t mMaxText;
    std::int32_t mVersion = 0;
    std::int32_t mEmbeddedVersion = 0;
};

#endif
