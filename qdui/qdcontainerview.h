#ifndef QD_QDCONTAINERVIEW_H
#define QD_QDCONTAINERVIEW_H

#include <cstdint>
#include <string>

#include "qduictrlfactory.h"
#include "qdview.h"

// The children a "container_view" element may hold.
class QDContainerViewRegistry : public QDChildRegistry<QDContainerViewRegistry>
{
};

// The children a "stat_view" element may hold.
class QDStatViewRegistry : public QDChildRegistry<QDStatViewRegistry>
{
};

// A collapsible, titled column of child views for debugging displays: a
// click on the title strip collapses or expands it, and it always takes the
// height its children need.
class QDContainerView : public QDView
{
public:
    using child_registry_t = QDContainerViewRegistry;

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<std::string> label{"label"};
        Optional<bool> show_label{"show_label", false};
        Optional<bool> display_children{"display_children", true};
        Params();
    };

    explicit QDContainerView(const Params& p);
    ~QDContainerView() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    bool postBuild() override;
    QDRectBase<int> getRequiredRect() override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    void arrange(std::int32_t width, std::int32_t height, bool called_from_parent);
    void setDisplayChildren(bool displayChildren);
    bool getDisplayChildren() const { return mDisplayChildren; }
    const std::string& getLabel() const { return mLabel; }

private:
    std::int32_t titleHeight() const;

    std::string mLabel;
    bool mShowLabel;

protected:
    bool mDisplayChildren;
};

// A container view whose expanded state lives in a boolean setting of the
// "config" group, read at construction and written back at destruction.
class QDStatView : public QDContainerView
{
public:
    using child_registry_t = QDStatViewRegistry;

    struct Params : public QDInitParam::Block<Params, QDContainerView::Params>
    {
        Optional<std::string> setting{"setting"};
        Params();
    };

    explicit QDStatView(const Params& p);
    ~QDStatView() override;

private:
    std::string mSetting;
};

#endif
