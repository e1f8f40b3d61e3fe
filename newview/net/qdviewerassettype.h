#ifndef QD_QDVIEWERASSETTYPE_H
#define QD_QDVIEWERASSETTYPE_H

#include "qdassettype.h"
#include "qddictionary.h"
#include "qdsingleton.h"

#include <cstdint>
#include <string>

// The drag-and-drop type of a dragged item; 0 means it cannot be dragged.
// The values are those the drag-and-drop code gives its item kinds.
using QDDragAndDropType = std::int32_t;

struct ViewerAssetEntry : public QDDictionaryEntry
{
    explicit ViewerAssetEntry(QDDragAndDropType dad_type)
        : QDDictionaryEntry(std::string()), mDadType(dad_type)
    {
    }

    QDDragAndDropType mDadType;
};

// What the client knows of each asset type beyond the shared table: the
// drag-and-drop type of its items.
class QDViewerAssetDictionary : public QDSingleton<QDViewerAssetDictionary>,
                                public QDDictionary<QDAssetType::EType, ViewerAssetEntry>
{
    QDSINGLETON(QDViewerAssetDictionary);
};

namespace QDViewerAssetType
{
// The drag-and-drop type of an item of that asset type; 0 for a type without
// a row.
QDDragAndDropType lookupDragAndDropType(QDAssetType::EType asset_type);

// Overwrites the description with the local date and time ("%Y-%m-%d
// %H:%M:%S ") followed by the type's display name.
void generateDescriptionFor(QDAssetType::EType asset_type, std::string& description);
} // namespace QDViewerAssetType

#endif
