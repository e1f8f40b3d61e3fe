/*
 * Declares a window that hosts floaters as tabs, with virtual hooks for subclasses around adding,
 * removing and selecting them. The container pointer and the map of saved settings are shared by
 * these methods, and an entry lasts from addFloater to removeFloater.
 */
#ifndef QD_QDMULTIFLOATER_H
#define QD_QDMULTIFLOATER_H

#include <cstdint>
#include <map>

#include "qdfloater.h"
#include "qdtabcontainer.h"

// A floater that hosts other floaters as the tabs of a tab container. A
// hosted floater gives up its own chrome while it is a tab and gets it back
// when it leaves.
class QDMultiFloater : public QDFloater
{
public:
    // What a floater had before it became a tab, kept so that removeFloater can restore it. The
    // size is put back only for floaters that cannot be resized.
    struct QDFloaterData
    {
        std::int32_t mWidth;
        std::int32_t mHeight;
        bool mCanMinimize;
        bool mCanResize;
        bool mSaveRect;
    };

    explicit QDMultiFloater(const QDSD& key, const Params& params = getDefaultParams());
    ~QDMultiFloater() override;

    void buildTabContainer();
    bool postBuild() override;
    bool addChild(QDView* view, std::int32_t tab_group = 0) override;

    virtual void growToFit(std::int32_t content_width, std::int32_t content_height);
    virtual void addFloater(QDFloater* floaterp, bool select_added_floater,
                            QDTabContainer::e_insertion_point insertion_point = QDTabContainer::END);
    virtual void showFloater(QDFloater* floaterp,
                             QDTabContainer::e_insertion_point insertion_point = QDTabContainer::END);
    virtual void removeFloater(QDFloater* floaterp);
    // Empty hook for subclasses. The floater may be null, after the last tab is removed.
    virtual void tabOpen(QDFloater*, bool) {}
    virtual void tabClose();
    virtual bool selectFloater(QDFloater* floaterp);
    virtual void selectNextFloater();
    virtual void selectPrevFloater();
    virtual QDFloater* getActiveFloater();
    virtual bool isFloaterFlashing(QDFloater* floaterp);
    virtual std::int32_t getFloaterCount() const;
    virtual void setFloaterFlashing(QDFloater* floaterp, bool flashing);
    virtual bool closeAllFloaters();
    virtual void updateResizeLimits();
    virtual void updateFloaterTitle(QDFloater* floaterp);
    virtual void computeResizeLimits(std::int32_t& new_min_width, std::int32_t& new_min_height);

    void setVisible(bool visible) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setCanResize(bool can_resize) override;
    void onClose(bool app_quitting) override;

    QDTabContainer* getTabContainer() const { return mTabContainer; }
    // Affects later addFloater calls only: when off, growToFit is skipped, but updateResizeLimits
    // still enforces the minimum size.
    void setAutoResize(bool auto_resize) { mAutoResize = auto_resize; }
    void setTabPosition(QDTabContainer::TabPosition pos) { mTabPos = pos; }

private:
    void onTabSelected();
    std::int32_t tabAreaHeight() const;

    QDTabContainer* mTabContainer = nullptr;
    // Keyed by handle, with one entry per floater, so adding a floater again replaces its entry.
    std::map<QDHandle<QDView>, QDFloaterData> mFloaterDataMap;
    QDTabContainer::TabPosition mTabPos = QDTabContainer::TOP;
    bool mAutoResize = true;
    // Minimum size without any tabs, the starting point of updateResizeLimits.
    std::int32_t mOrigMinWidth;
    std::int32_t mOrigMinHeight;
};

#endif
