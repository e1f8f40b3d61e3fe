#ifndef QD_QDTOOLBAR_H
#define QD_QDTOOLBAR_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <boost/signals2.hpp>

#include "qdassettype.h"
#include "qdbutton.h"
#include "qdcommandmanager.h"
#include "qdlayoutstack.h"
#include "qdui.h"

class QDContextMenu;
class QDIconCtrl;
class QDToolBar;

// Fixed underlying types, so that a number read from outside that names no
// member is still a value, which the toolbar then refuses.
namespace QDToolBarEnums
{
enum ButtonType : int
{
    BTNTYPE_ICONS_WITH_TEXT = 0,
    BTNTYPE_ICONS_ONLY,
    BTNTYPE_COUNT
};

enum SideType : int
{
    SIDE_BOTTOM = 0,
    SIDE_LEFT,
    SIDE_RIGHT,
    SIDE_TOP
};

// The application's toolbar places; carried by the centre panel's reshape
// callback.
enum EToolBarLocation : int
{
    TOOLBAR_NONE = 0,
    TOOLBAR_LEFT,
    TOOLBAR_RIGHT,
    TOOLBAR_BOTTOM,
    TOOLBAR_COUNT
};

// Side toolbars stack their buttons vertically, the others horizontally.
QDView::EOrientation getOrientation(SideType side);
} // namespace QDToolBarEnums

namespace QDInitParam
{
template <>
struct TypeValues<QDToolBarEnums::ButtonType> : public TypeValuesHelper<QDToolBarEnums::ButtonType>
{
    static void declareValues();
};

template <> struct TypeValues<QDToolBarEnums::SideType> : public TypeValuesHelper<QDToolBarEnums::SideType>
{
    static void declareValues();
};
} // namespace QDInitParam

// The button a toolbar makes for one command: runs the command's functions
// on a click or as press and release, looks disabled or pressed as the
// command's check functions say, and starts a drag of its command when the
// pointer is pulled away while pressed.
class QDToolBarButton : public QDButton
{
    friend class QDToolBar;
    QD_LOG_CLASS(QDToolBarButton);

public:
    struct Params : public QDInitParam::Block<Params, QDButton::Params>
    {
        Optional<QDUI::RangeS32::Params> button_width{"button_width"};
        Optional<std::int32_t> desired_height{"desired_height", 20};
        Params();
    };

    using start_drag_callback_t = std::function<void(std::int32_t, std::int32_t, QDToolBarButton*)>;
    using handle_drag_callback_t =
        std::function<bool(std::int32_t, std::int32_t, const QDUUID&, QDAssetType::EType)>;

    explicit QDToolBarButton(const Params& p);
    ~QDToolBarButton() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseCaptureLost() override;
    std::string getToolTip() const override;
    // Changes the look only: a disabled-looking button still takes the mouse
    // so that it can be dragged away.
    void setEnabled(bool enabled) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void onMouseEnter(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    void onCommit() override;

    // Runs a command function unless the command says it is disabled.
    void callIfEnabled(const commit_callback_t& commit, QDUICtrl* ctrl, const QDSD& param);

    const QDCommandId& getCommandId() const { return mId; }
    const QDUI::RangeS32& getWidthRange() const { return mWidthRange; }
    std::int32_t getDesiredHeight() const { return mDesiredHeight; }
    bool isDragged() const { return mIsDragged; }

private:
    // The command's answer through the given signal; true when the signal
    // was never made.
    bool askCommand(const std::unique_ptr<enable_signal_t>& signal, bool running) const;
    QDToolBar* getParentToolBar() const;

    QDCommandId mId = QDCommandId::null;
    std::int32_t mMouseDownX = 0;
    std::int32_t mMouseDownY = 0;
    QDUI::RangeS32 mWidthRange;
    std::int32_t mDesiredHeight;
    bool mIsDragged = false;
    start_drag_callback_t mStartDragItemCallback;
    handle_drag_callback_t mHandleDragItemCallback;
    std::unique_ptr<enable_signal_t> mIsEnabledSignal;
    std::unique_ptr<enable_signal_t> mIsRunningSignal;

    // The look the button was built with, and the look of a disabled command.
    QDPointer<QDUIImage> mOriginalImageSelected;
    QDPointer<QDUIImage> mOriginalImageUnselected;
    QDPointer<QDUIImage> mOriginalImagePressed;
    QDPointer<QDUIImage> mOriginalImagePressedSelected;
    QDUIColor mOriginalLabelColor;
    QDUIColor mOriginalLabelColorSelected;
    QDUIColor mOriginalImageOverlayColor;
    QDUIColor mOriginalImageOverlaySelectedColor;
    QDPointer<QDUIImage> mDisabledImage;
    QDPointer<QDUIImage> mDisabledImageSelected;
    QDUIColor mDisabledLabelColor;
    QDUIColor mDisabledLabelColorSelected;
    QDUIColor mDisabledImageOverlayColor;
};

// A bar of command buttons along one side of the window: the buttons run in
// rows along the bar, wrap into further rows, stay centred through an inner
// layout stack, and the bar grows across its length to fit the rows.
// Commands may be dropped onto it, and a right-click offers the display mode
// and removing the clicked command.
class QDToolBar : public QDUICtrl
{
    QD_LOG_CLASS(QDToolBar);

public:
    // The middle panel of the centring stack; it holds the button panel and
    // reports where the buttons are so that floaters keep clear of them.
    class QDCenterLayoutPanel : public QDLayoutPanel
    {
    public:
        using reshape_callback_t = std::function<void(QDToolBarEnums::EToolBarLocation, const QDRectBase<int>&)>;

        explicit QDCenterLayoutPanel(const Params& p);
        ~QDCenterLayoutPanel() override;

        void handleReshape(const QDRectBase<int>& new_rect, bool by_user) override;

        void setLocationId(QDToolBarEnums::EToolBarLocation id) { mLocationId = id; }
        QDToolBarEnums::EToolBarLocation getLocationId() const { return mLocationId; }
        void setReshapeCallback(const reshape_callback_t& cb) { mReshapeCallback = cb; }
        void setButtonPanel(QDPanel* panel) { mButtonPanel = panel; }

    private:
        reshape_callback_t mReshapeCallback;
        QDToolBarEnums::EToolBarLocation mLocationId = QDToolBarEnums::TOOLBAR_NONE;
        QDPanel* mButtonPanel = nullptr;
    };

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Mandatory<QDToolBarEnums::ButtonType> button_display_mode{"button_display_mode",
                                                                  QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT};
        Mandatory<QDToolBarEnums::SideType> side{"side", QDToolBarEnums::SIDE_TOP};
        Optional<QDToolBarButton::Params> button_icon{"button_icon"};
        Optional<QDToolBarButton::Params> button_icon_and_text{"button_icon_and_text"};
        Optional<bool> read_only{"read_only", false};
        Optional<bool> wrap{"wrap", true};
        Optional<std::int32_t> pad_left{"pad_left", 0};
        Optional<std::int32_t> pad_top{"pad_top", 0};
        Optional<std::int32_t> pad_right{"pad_right", 0};
        Optional<std::int32_t> pad_bottom{"pad_bottom", 0};
        Optional<std::int32_t> pad_between{"pad_between", 0};
        Optional<std::int32_t> min_girth{"min_girth", 0};
        Multiple<QDCommandId::Params> commands{"command"};
        Optional<QDPanel::Params> button_panel{"button_panel"};
        Params();
    };

    using button_signal_t = boost::signals2::signal<void(QDView*)>;
    using button_callback_t = std::function<void(QDView*)>;
    using handle_drop_callback_t = std::function<bool(void*, std::int32_t, std::int32_t, QDToolBar*)>;

    // The drag type of toolbar commands, and the drop answers given back.
    static constexpr std::int32_t DAD_WIDGET = 16;
    static constexpr std::int32_t ACCEPT_NO = 1;
    static constexpr std::int32_t ACCEPT_YES_SINGLE = 5;

    explicit QDToolBar(const Params& p);
    ~QDToolBar() override;

    void initFromParams(const Params& p);

    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;

    // Rank -1 (or any rank past the end) appends.
    bool addCommand(const QDCommandId& id, std::int32_t rank = -1);
    // The rank the command had, or -1 when it was not here.
    std::int32_t removeCommand(const QDCommandId& command_id);
    bool hasCommand(const QDCommandId& id) const;
    void clearCommandsList();
    bool enableCommand(const QDCommandId& id, bool enabled);
    bool stopCommandInProgress(const QDCommandId& id);
    bool flashCommand(const QDCommandId& id, bool flash, bool force_flashing = false);

    void setButtonType(QDToolBarEnums::ButtonType button_type);
    QDToolBarEnums::ButtonType getButtonType() const { return mButtonType; }
    QDToolBarEnums::SideType getSideType() const { return mSideType; }
    bool isReadOnly() const { return mReadOnly; }
    const std::vector<QDCommandId>& getCommandsList() const { return mButtonCommands; }
    const std::vector<QDToolBarButton*>& getButtons() const { return mButtons; }
    QDPanel* getButtonPanel() const { return mButtonPanel; }
    QDLayoutStack* getCenteringStack() const { return mCenteringStack; }
    QDCenterLayoutPanel* getCenterLayoutPanel() const { return mCenterLayoutPanel; }
    QDContextMenu* getContextMenu() const;

    // The insertion rank for a drop at a toolbar point; also places the drop
    // caret. -1 when there is no button.
    std::int32_t getRankFromPosition(std::int32_t x, std::int32_t y);
    bool getShowCaret() const { return mDragAndDropTarget; }
    QDRectBase<int> getCaretRect() const;

    boost::signals2::connection setButtonAddCallback(const button_callback_t& cb);
    boost::signals2::connection setButtonEnterCallback(const button_callback_t& cb);
    boost::signals2::connection setButtonLeaveCallback(const button_callback_t& cb);
    boost::signals2::connection setButtonRemoveCallback(const button_callback_t& cb);

    void setStartDragCallback(const QDToolBarButton::start_drag_callback_t& cb) { mStartDragItemCallback = cb; }
    void setHandleDragCallback(const QDToolBarButton::handle_drag_callback_t& cb) { mHandleDragItemCallback = cb; }
    void setHandleDropCallback(const handle_drop_callback_t& cb) { mHandleDropCallback = cb; }

    // Made by the toolbar for a command; null when the command is unknown.
    QDToolBarButton* createButton(const QDCommandId& id);

private:
    friend class QDToolBarButton;

    void createButtons();
    void createContextMenu();
    void updateLayoutAsNeeded();
    void onSettingEnable(const QDSD& userdata);
    bool isSettingChecked(const QDSD& userdata);
    void onRemoveSelectedCommand();
    // Takes a button out of the panel and the lists after telling the
    // listeners; the caller has already dropped it from the map.
    void destroyButton(QDToolBarButton* button);
    void fire(const std::unique_ptr<button_signal_t>& signal, QDView* button);
    QDToolBarButton* getRightClickedButton() const;

    bool mReadOnly;
    QDToolBarEnums::SideType mSideType;
    bool mWrap;
    std::int32_t mPadLeft;
    std::int32_t mPadRight;
    std::int32_t mPadTop;
    std::int32_t mPadBottom;
    std::int32_t mPadBetween;
    std::int32_t mMinGirth;
    QDToolBarEnums::ButtonType mButtonType;
    QDToolBarButton::Params mButtonParams[QDToolBarEnums::BTNTYPE_COUNT];

    std::vector<QDCommandId> mButtonCommands;
    std::vector<QDToolBarButton*> mButtons;
    std::map<QDUUID, QDToolBarButton*> mButtonMap;

    QDLayoutStack* mCenteringStack = nullptr;
    QDCenterLayoutPanel* mCenterLayoutPanel = nullptr;
    QDPanel* mButtonPanel = nullptr;

    QDHandle<QDView> mPopupMenuHandle;
    QDHandle<QDView> mRemoveButtonHandle;
    // Weak, so that a button removed meanwhile is simply forgotten.
    QDHandle<QDView> mRightMouseTargetButton;

    bool mNeedsLayout = false;
    bool mDragAndDropTarget = false;
    std::int32_t mDragx = 0;
    std::int32_t mDragy = 0;
    std::int32_t mDragGirth = 0;
    QDHandle<QDView> mCaretIcon;
    bool mCaretSearched = false;

    QDToolBarButton::start_drag_callback_t mStartDragItemCallback;
    QDToolBarButton::handle_drag_callback_t mHandleDragItemCallback;
    handle_drop_callback_t mHandleDropCallback;

    std::unique_ptr<button_signal_t> mButtonAddSignal;
    std::unique_ptr<button_signal_t> mButtonEnterSignal;
    std::unique_ptr<button_signal_t> mButtonLeaveSignal;
    std::unique_ptr<button_signal_t> mButtonRemoveSignal;
};

#endif
