/*
 * Tests the helpers that the list and selection interfaces share, using a small in-memory list as
 * the implementer. Calls such as selectByValue and the label-only addSimpleElement are made on the
 * list and end in its overrides, whose effect is then read from its rows. Overrides the test has
 * no use for do nothing or report failure.
 */
#include "qdctrlselectioninterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A list of labelled values, enough to watch what the shared helpers ask of
// an implementer.
class ValueList : public QDCtrlListInterface
{
public:
    struct Row
    {
        std::string label;
        QDSD value;
        bool selected = false;
    };

    bool getCanSelect() const override { return true; }
    int getItemCount() const override { return static_cast<int>(mRows.size()); }
    bool selectFirstItem() override { return selectNthItem(0); }
    // Refuses an index outside the rows, so selectFirstItem fails on an empty list. Rows selected
    // earlier stay selected, and getFirstSelectedIndex then reports the lowest of them.
    bool selectNthItem(int index) override
    {
        if (index < 0 || index >= getItemCount())
        {
            return false;
        }
        mRows[index].selected = true;
        return true;
    }
    bool selectItemRange(int, int) override { return false; }
    int getFirstSelectedIndex() const override
    {
        for (std::size_t i = 0; i < mRows.size(); ++i)
        {
            if (mRows[i].selected)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool setCurrentByID(const QDUUID&) override { return false; }
    QDUUID getCurrentID() const override { return QDUUID::null; }
    // Compares values by their string form and stops at the first match, so a later duplicate is
    // left alone. Rows without a value are passed over. True means that a row was found, also when
    // it is being deselected.
    bool setSelectedByValue(const QDSD& value, bool selected) override
    {
        for (Row& row : mRows)
        {
            if (row.value.asString() == value.asString() && row.value.isDefined())
            {
                row.selected = selected;
                return true;
            }
        }
        return false;
    }
    // Gives an undefined value when nothing is selected, which also keeps the index -1 from
    // reaching the vector.
    QDSD getSelectedValue() override
    {
        const int index = getFirstSelectedIndex();
        return index < 0 ? QDSD() : mRows[index].value;
    }
    bool isSelected(const QDSD& value) const override
    {
        for (const Row& row : mRows)
        {
            if (row.selected && row.value.asString() == value.asString())
            {
                return true;
            }
        }
        return false;
    }
    // This and operateOnAll only answer whether an operation is supported; the rows are not
    // touched.
    bool operateOnSelection(EOperation op) override { return op == OPERATION_DESELECT; }
    bool operateOnAll(EOperation op) override { return op == OPERATION_SELECT || op == OPERATION_DESELECT; }
    void addColumn(const QDSD&, EAddPosition) override {}
    void clearColumns() override {}
    void setColumnLabel(const std::string&, const std::string&) override {}
    QDScrollListItem* addElement(const QDSD&, EAddPosition, void*) override { return nullptr; }
    using QDCtrlListInterface::addSimpleElement;
    // Only the top position inserts at the front; bottom and default both append. The result is
    // null because the rows are not scroll list items, so callers must look at mRows instead.
    QDScrollListItem* addSimpleElement(const std::string& label, EAddPosition pos, const QDSD& value) override
    {
        Row row{label, value};
        if (pos == ADD_POSITION_TOP)
        {
            mRows.insert(mRows.begin(), row);
        }
        else
        {
            mRows.push_back(row);
        }
        return nullptr;
    }
    void clearRows() override { mRows.clear(); }
    void sortByColumn(const std::string&, bool) override {}

    std::vector<Row> mRows;
};

TEST(CtrlSelectionInterfaceTest, SharedHelpersGoThroughTheImplementer)
{
    ValueList list;
    list.addSimpleElement("first", ADD_POSITION_TOP, QDSD("a"));
    // This overload lives in the base class and is visible through the using declaration, since
    // overriding the three-argument form would otherwise hide it.
    list.addSimpleElement("second");
    ASSERT_EQ(list.mRows.size(), 2u);
    // The label-only form appends, with no value.
    EXPECT_EQ(list.mRows[1].label, "second");
    EXPECT_FALSE(list.mRows[1].value.isDefined());

    EXPECT_EQ(list.getFirstSelectedIndex(), -1);
    // A value that matches no row is reported as false and leaves the selection empty.
    EXPECT_FALSE(list.selectByValue(QDSD("missing")));
    EXPECT_EQ(list.getFirstSelectedIndex(), -1);
    EXPECT_TRUE(list.selectByValue(QDSD("a")));
    EXPECT_EQ(list.getFirstSelectedIndex(), 0);
    EXPECT_TRUE(list.isSelected(QDSD("a")));

    // Values of the two enumerations are shared by every implementer.
    EXPECT_EQ(ADD_POSITION_TOP, 0);
    // The numbers are fixed here so that reordering the enumerators makes the test fail.
    EXPECT_EQ(ADD_POSITION_BOTTOM, 1);
    EXPECT_EQ(ADD_POSITION_DEFAULT, 2);
    EXPECT_EQ(QDCtrlSelectionInterface::OPERATION_DELETE, 1);
    EXPECT_EQ(QDCtrlSelectionInterface::OPERATION_DESELECT, 3);
    QDCtrlSelectionInterface& selection = list;
    // Calls through the base reference reach the list's overrides: deselect is the one operation
    // accepted on a selection, and 0 is none of those accepted on all rows.
    EXPECT_FALSE(selection.operateOnSelection(QDCtrlSelectionInterface::OPERATION_SELECT));
    EXPECT_FALSE(selection.operateOnAll(static_cast<QDCtrlSelectionInterface::EOperation>(0)));
}

} // namespace
