#ifndef QD_QDCTRLSELECTIONINTERFACE_H
#define QD_QDCTRLSELECTIONINTERFACE_H

#include <string>

#include "qdsd.h"
#include "qduuid.h"

class QDScrollListItem;

// Where a new item goes in a list.
enum EAddPosition
{
    ADD_POSITION_TOP = 0,
    ADD_POSITION_BOTTOM = 1,
    // The implementer's own place.
    ADD_POSITION_DEFAULT = 2
};

// Drives any control that holds selectable items without knowing its class.
class QDCtrlSelectionInterface
{
public:
    // No value 0: a zero operation is unsupported everywhere.
    enum EOperation
    {
        OPERATION_DELETE = 1,
        OPERATION_SELECT = 2,
        OPERATION_DESELECT = 3
    };

    virtual ~QDCtrlSelectionInterface() = default;

    virtual bool getCanSelect() const = 0;
    virtual int getItemCount() const = 0;
    virtual bool selectFirstItem() = 0;
    virtual bool selectNthItem(int index) = 0;
    virtual bool selectItemRange(int first, int last) = 0;
    // -1 when nothing is selected.
    virtual int getFirstSelectedIndex() const = 0;
    virtual bool setCurrentByID(const QDUUID& id) = 0;
    virtual QDUUID getCurrentID() const = 0;
    virtual bool setSelectedByValue(const QDSD& value, bool selected) = 0;
    virtual QDSD getSelectedValue() = 0;
    virtual bool isSelected(const QDSD& value) const = 0;
    // False, changing nothing, for an operation the control does not support.
    virtual bool operateOnSelection(EOperation op) = 0;
    virtual bool operateOnAll(EOperation op) = 0;

    bool selectByValue(QDSD value);
};

// A selection that is also built as rows and columns.
class QDCtrlListInterface : public QDCtrlSelectionInterface
{
public:
    virtual void addColumn(const QDSD& column, EAddPosition pos = ADD_POSITION_BOTTOM) = 0;
    virtual void clearColumns() = 0;
    virtual void setColumnLabel(const std::string& column, const std::string& label) = 0;
    // Null when nothing was added.
    virtual QDScrollListItem* addElement(const QDSD& element, EAddPosition pos = ADD_POSITION_BOTTOM,
                                         void* userdata = nullptr) = 0;
    virtual QDScrollListItem* addSimpleElement(const std::string& label, EAddPosition pos,
                                               const QDSD& value) = 0;
    virtual void clearRows() = 0;
    virtual void sortByColumn(const std::string& name, bool ascending) = 0;

    // Appends a plain text row with no value.
    QDScrollListItem* addSimpleElement(const std::string& label);
};

// The scroll position of a control with scrolling content.
class QDCtrlScrollInterface
{
public:
    virtual ~QDCtrlScrollInterface() = default;

    virtual int getScrollPos() const = 0;
    virtual void setScrollPos(int pos) = 0;
    virtual void scrollToShowSelected() = 0;
};

#endif
