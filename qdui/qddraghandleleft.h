#ifndef QD_QDDRAGHANDLELEFT_H
#define QD_QDDRAGHANDLELEFT_H

#include "qddraghandle.h"

// The drag handle along a floater's left side; it shows no title.
class QDDragHandleLeft : public QDDragHandle
{
public:
    explicit QDDragHandleLeft(const Params& p) : QDDragHandle(p) {}

    void setTitle(const std::string&) override {}
    std::string getTitle() const override { return std::string(); }
};

#endif
