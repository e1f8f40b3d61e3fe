/*
 * Interns texts and expects one pointer per distinct text until cleanup empties the table.
 */
#include "qdstdstringtable.h"

#include <gtest/gtest.h>

TEST(QDStdStringTableTest, InternsAndCleansUp)
{
    QDStdStringTable table(3); // rounded up to a power of two
    const std::string* a = table.insert("alpha");
    EXPECT_EQ(table.insert(std::string("alpha")), a);
    EXPECT_NE(table.insert("beta"), a);
    EXPECT_EQ(table.checkString("alpha"), a);
    EXPECT_EQ(table.checkString("gamma"), nullptr);
    table.cleanup();
    EXPECT_EQ(table.checkString("alpha"), nullptr);
    EXPECT_EQ(QDStdStringTable::hashString("ab"), 97u * 33u + 98u);
    // The byte 0xFF enters as signed -1, which wraps to 0xFFFFFFFF.
    EXPECT_EQ(QDStdStringTable::hashString("\xff"), 0xFFFFFFFFu);
}
