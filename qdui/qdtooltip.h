#ifndef QD_QDTOOLTIP_H
#define QD_QDTOOLTIP_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qdcoord.h"
#include "qdframetimer.h"
#include "qdpanel.h"
#include "qdsingleton.h"
#include "qdstyle.h"

class QDButton;
class QDTextBox;

// The one tool tip on screen: text with an optional info icon and media
// buttons, shown near the mouse and faded out when it times out.
class QDToolTip : public QDPanel
{
    QD_LOG_CLASS(QDToolTip);

public:
    // A run of styled text; set in code only.
    struct StyledText
    {
        std::string mText;
        QDStyle::Params mStyle;
    };

    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        using create_callback_t = std::function<QDToolTip*(const Params&)>;
        using click_callback_t = std::function<void()>;

        Optional<std::string> message{"message"};
        Optional<QDCoordGL> pos{"pos"};
        Optional<float> delay_time{"delay_time"};
        Optional<float> visible_time_over{"visible_time_over"};
        Optional<float> visible_time_near{"visible_time_near"};
        Optional<float> visible_time_far{"visible_time_far"};
        Optional<QDRectBase<int>> sticky_rect{"sticky_rect"};
        Optional<QDUIImage*> image{"image"};
        Optional<QDUIColor> text_color{"text_color"};
        Optional<bool> time_based_media{"time_based_media", false};
        Optional<bool> web_based_media{"web_based_media", false};
        Optional<bool> media_playing{"media_playing", false};
        Optional<std::int32_t> max_width{"max_width", 200};
        Optional<std::int32_t> padding{"padding", 4};
        Optional<bool> wrap{"wrap", true};

        // Set in code only.
        std::vector<StyledText> styled_message;
        const QDFontGL* text_font = nullptr;
        create_callback_t create_callback;
        QDSD create_params;
        click_callback_t click_callback;
        click_callback_t click_playmedia_callback;
        click_callback_t click_homepage_callback;

        Params();
    };

    explicit QDToolTip(const Params& p);

    virtual void initFromParams(const Params& p);
    void setVisible(bool visible) override;
    void draw() override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;

    // Fits the tool tip round its children, padding at the top and right.
    void snapToChildren();

    bool isFading() const { return mFadeTimer.getStarted(); }
    float getVisibleTime() const
    {
        return mVisibleTimer.getStarted() ? mVisibleTimer.getElapsedTimeF32() : 0.f;
    }
    std::string getText() const;
    QDTextBox* getTextBox() const { return mTextBox; }
    QDButton* getInfoButton() const { return mInfoButton; }
    QDButton* getPlayMediaButton() const { return mPlayMediaButton; }
    QDButton* getHomePageButton() const { return mHomePageButton; }

private:
    QDButton* addButton(const std::string& name, QDUIImage* unselected, QDUIImage* selected,
                        const QDRectBase<int>& rect, const Params::click_callback_t& on_commit);
    void moveTextBoxRight(std::int32_t pixels);

    QDTextBox* mTextBox = nullptr;
    QDButton* mInfoButton = nullptr;
    QDButton* mPlayMediaButton = nullptr;
    QDButton* mHomePageButton = nullptr;
    QDFrameTimer mFadeTimer;
    QDFrameTimer mVisibleTimer;
    bool mHasClickCallback;
    std::int32_t mPadding;
    std::int32_t mMaxWidth;
};

// An inspector-style tool tip: a tool tip whose defaults come from the
// "inspector" widget template instead of the plain tool tip's.
class QDInspector : public QDToolTip
{
public:
    struct Params : public QDInitParam::Block<Params, QDToolTip::Params>
    {
        Params();
    };

    explicit QDInspector(const Params& p);
};

// The view over the whole window that holds the tool tip; it claims no mouse
// event itself, and a press or scroll that passes through hides the tool tip.
class QDToolTipView : public QDView
{
public:
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Params();
    };

    explicit QDToolTipView(const Params& p);
    ~QDToolTipView() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    void draw() override;

    void drawStickyRect();

private:
    bool mHoverSeen = false;
    std::int32_t mLastHoverX = 0;
    std::int32_t mLastHoverY = 0;
};

// The parent of every tool tip; the main window sets it.
extern QDToolTipView* gToolTipView;

// Decides which tool tip request is shown, builds it the next frame, and
// times it out.
class QDToolTipMgr : public QDSingleton<QDToolTipMgr>
{
    QDSINGLETON(QDToolTipMgr);
    QD_LOG_CLASS(QDToolTipMgr);

public:
    void show(const std::string& message);
    void show(const QDToolTip::Params& params);
    void blockToolTips();
    void unblockToolTips() { mToolTipsBlocked = false; }
    bool toolTipsBlocked() const { return mToolTipsBlocked; }
    void updateToolTipVisibility();
    bool toolTipVisible() const;
    QDRectBase<int> getToolTipRect() const;
    void getToolTipMessage(std::string& message) const;
    const QDRectBase<int>& getMouseNearRect() const { return mMouseNearRect; }
    QDToolTip* getToolTip() const { return mToolTip; }
    bool needsToolTip() const { return mNeedsToolTip; }
    // Forgets the tool tip; for a tool tip view that is going away.
    void forgetToolTip() { mToolTip = nullptr; }

private:
    void createToolTip(const QDToolTip::Params& params);

    bool mToolTipsBlocked = false;
    QDToolTip* mToolTip = nullptr;
    QDToolTip::Params mLastToolTipParams;
    QDToolTip::Params mNextToolTipParams;
    bool mNeedsToolTip = false;
    QDRectBase<int> mMouseNearRect;
};

#endif
