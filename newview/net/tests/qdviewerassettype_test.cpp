/*
 * Checks the mapping from asset types to drag-and-drop types against a table, and the description
 * text generated for an asset. The description test relies on a helper that matches only the form
 * of the leading timestamp, so it holds whatever the clock reads.
 */
#include "qdviewerassettype.h"

#include <gtest/gtest.h>

#include <cctype>

namespace
{

TEST(QDViewerAssetType, DragAndDropTypes)
{
    struct Case
    {
        int type;
        QDDragAndDropType expected;
    };
    const Case cases[] = {
        {0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 0},   {5, 6},   {6, 7},   {7, 8},   {8, 9},
        {10, 5},  {11, 0},  {13, 11}, {20, 12}, {21, 13}, {24, 14}, {25, 14}, {40, 16}, {45, 17},
        {49, 15}, {56, 18}, {255, 0}, {-1, 0},  {26, 0},  {57, 0},  {9, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected,
                  QDViewerAssetType::lookupDragAndDropType(static_cast<QDAssetType::EType>(c.type)))
            << "asset type " << c.type;
    }
    // Adding or removing a dictionary entry changes this count.
    EXPECT_EQ(27u, QDViewerAssetDictionary::getInstance()->size());
}

// In the shape, d stands for any digit and every other character for itself. Text after the 20
// characters of the shape, trailing space included, is ignored.
bool startsWithTimestamp(const std::string& text)
{
    // "YYYY-MM-DD HH:MM:SS "
    const std::string shape = "dddd-dd-dd dd:dd:dd ";
    if (text.size() < shape.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        // The cast matters because std::isdigit is undefined for negative char values.
        const bool ok =
            shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

TEST(QDViewerAssetType, DescriptionIsTimestampAndDisplayName)
{
    // Starts non-empty to show that the old text is replaced, not appended to.
    std::string description = "old text";
    QDViewerAssetType::generateDescriptionFor(QDAssetType::AT_TEXTURE, description);
    EXPECT_TRUE(startsWithTimestamp(description)) << description;
    EXPECT_EQ(std::string(QDAssetType::lookupHumanReadable(QDAssetType::AT_TEXTURE)), description.substr(20));
    EXPECT_EQ("texture", description.substr(20));

    for (QDAssetType::EType bare : {QDAssetType::AT_UNKNOWN, QDAssetType::AT_NONE})
    {
        QDViewerAssetType::generateDescriptionFor(bare, description);
        EXPECT_EQ(20u, description.size()) << description;
        EXPECT_TRUE(startsWithTimestamp(description));
    }
}

} // namespace
