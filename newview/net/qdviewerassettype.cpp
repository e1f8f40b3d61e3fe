/*
 * Maps asset types to drag-and-drop numbers and builds dated descriptions for them. The
 * dictionary's constructor fills the table from fixed rows, and lookupDragAndDropType reads it
 * through the singleton; a result of 0 can mean a row that forbids dragging or no row at all.
 */
#include "qdviewerassettype.h"

#include <ctime>

QDViewerAssetDictionary::QDViewerAssetDictionary()
{
    using T = QDAssetType;
    struct Row
    {
        QDAssetType::EType type;
        QDDragAndDropType dad;
    };
    // Item links and folder links drag alike; compiled scripts and plain
    // script assets cannot be dragged.
    static const Row rows[] = {
        {T::AT_TEXTURE, 1},      {T::AT_SOUND, 2},     {T::AT_CALLINGCARD, 3},  {T::AT_LANDMARK, 4},
        {T::AT_SCRIPT, 0},       {T::AT_CLOTHING, 6},  {T::AT_OBJECT, 7},       {T::AT_NOTECARD, 8},
        {T::AT_CATEGORY, 9},     {T::AT_QSC_TEXT, 5},  {T::AT_QSC_BYTECODE, 0}, {T::AT_TEXTURE_TGA, 0},
        {T::AT_BODYPART, 11},    {T::AT_SOUND_WAV, 0}, {T::AT_IMAGE_TGA, 0},    {T::AT_IMAGE_JPEG, 0},
        {T::AT_ANIMATION, 12},   {T::AT_GESTURE, 13},  {T::AT_SIMSTATE, 0},     {T::AT_LINK, 14},
        {T::AT_FOLDER_LINK, 14}, {T::AT_MESH, 15},     {T::AT_WIDGET, 16},      {T::AT_PERSON, 17},
        {T::AT_UNKNOWN, 0},      {T::AT_NONE, 0},      {T::AT_SETTINGS, 18},
    };
    for (const Row& row : rows)
    {
        addEntry(row.type, new ViewerAssetEntry(row.dad));
    }
}

QDDragAndDropType QDViewerAssetType::lookupDragAndDropType(QDAssetType::EType asset_type)
{
    const ViewerAssetEntry* entry = QDViewerAssetDictionary::getInstance()->lookup(asset_type);
    return entry ? entry->mDadType : 0;
}

void QDViewerAssetType::generateDescriptionFor(QDAssetType::EType asset_type, std::string& description)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // The format yields 20 characters with its trailing space, well within the buffer. The
    // returned length leaves out the terminator, so assign copies the text alone.
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S ", &local);
    description.assign(buffer, length);
    // Appending a null pointer to a string is undefined, so a type without a display name keeps
    // just the time stamp.
    if (const char* name = QDAssetType::lookupHumanReadable(asset_type))
    {
        description += name;
    }
}
