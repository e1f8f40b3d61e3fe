#ifndef QD_QDSCROLLLISTTESTROWS_H
#define QD_QDSCROLLLISTTESTROWS_H

#include <string>

#include "qdscrolllistitem.h"

namespace qdtest
{

// A row of value n with the cells "name" (Resident n) and "group".
inline QDScrollListItem::Params residentRow(int n, const std::string& group)
{
    QDScrollListItem::Params row;
    row.value = QDSD(n);
    QDScrollListCell::Params name;
    name.column = "name";
    name.value = QDSD("Resident " + std::to_string(n));
    row.columns.add(name);
    QDScrollListCell::Params group_cell;
    group_cell.column = "group";
    group_cell.value = QDSD(group);
    row.columns.add(group_cell);
    return row;
}

} // namespace qdtest

#endif
