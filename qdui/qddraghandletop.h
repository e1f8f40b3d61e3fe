#ifndef QD_QDDRAGHANDLETOP_H
#define QD_QDDRAGHANDLETOP_H

#include <string>

#include "qddraghandle.h"

class QDTextBox;

// The drag handle over a floater's title area; it shows the floater's title
// in a text box of its own, kept clear of the title-bar buttons.
class QDDragHandleTop : public QDDragHandle
{
public:
    explicit QDDragHandleTop(const Params& p) : QDDragHandle(p) {}
    ~QDDragHandleTop() override;

    void setTitle(const std::string& title) override;
    std::string getTitle() const override;
    void setTitleVisible(bool visible) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    QDTextBox* getTitleBox() const { return mTitleBox; }

private:
    void layoutTitle();

    QDTextBox* mTitleBox = nullptr;
};

#endif
