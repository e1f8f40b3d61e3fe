/*
 * Forwards two non-virtual shorthands to the pure virtual calls that each control implements.
 */
#include "qdctrlselectioninterface.h"

bool QDCtrlSelectionInterface::selectByValue(QDSD value)
{
    return setSelectedByValue(value, true);
}

QDScrollListItem* QDCtrlListInterface::addSimpleElement(const std::string& label)
{
    return addSimpleElement(label, ADD_POSITION_BOTTOM, QDSD());
}
