#ifndef QD_QDDRAGHANDLETOP_H
#define QD_QDDRAGHANDLETOP_H

#include <string>

#include "qddraghandle.h"

// The drag handle over a floater's title area; it shows the floater's title,
// kept clear of the title-bar buttons.
class QDDragHandleTop : public QDDragHandle
{
public:
    explicit QDDragHandleTop(const Params& p) : QDDragHandle(p) {}

    void setTitle(const std::string& title) override;
    std::string getTitle() const override { return mTitle; }
    void setTitleVisible(bool visible) override { mTitleVisible = visible; }
    bool getTitleVisible() const { return mTitleVisible; }
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    // Where the title is drawn, in the handle's coordinates.
    const QDRectBase<int>& getTitleRect() const { return mTitleRect; }

private:
    void layoutTitle();

    std::string mTitle;
    QDRectBase<int> mTitleRect;
    bool mTitleVisible = true;
};

#endif
