#ifndef QD_QDUI_H
#define QD_QDUI_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "qderror.h"
#include "qdcontrol.h"
#include "qdframetimer.h"
#include "qdinitparam.h"
#include "qdrect.h"
#include "qdsingleton.h"
#include "qduuid.h"
#include "qdvector2.h"

class QDControlGroup;
class QDHelp;
class QDImageProviderInterface;
class QDView;
class QDWindow;

// The root of the UI toolkit: the application's settings groups, the sound
// players, the window and the root view, and the services built on them.
class QDUI : public QDParamSingleton<QDUI>
{
    QD_LOG_CLASS(QDUI);

public:
    using settings_map_t = std::map<std::string, QDControlGroup*>;
    using add_popup_t = std::function<void(QDView*)>;
    using remove_popup_t = std::function<void(QDView*)>;
    using clear_popups_t = std::function<void()>;
    using audio_callback_t = void (*)(const QDUUID&);

    // An inclusive range of integers; a maximum below the minimum is mended.
    struct RangeS32
    {
        QD_LOG_CLASS(RangeS32);

    public:
        struct Params : public QDInitParam::Block<Params>
        {
            Optional<std::int32_t> minimum{"min", 0};
            Optional<std::int32_t> maximum{"max", INT32_MAX};
            Params();
        };

        RangeS32();
        RangeS32(const Params& p);
        RangeS32(std::int32_t minimum, std::int32_t maximum);

        void sanitizeRange();

        std::int32_t mMinimum = 0;
        std::int32_t mMaximum = INT32_MAX;
    };

    ~QDUI() override;

    void setPopupFuncs(const add_popup_t& add_popup, const remove_popup_t& remove_popup,
                       const clear_popups_t& clear_popups);
    void addPopup(QDView* viewp);
    void removePopup(QDView* viewp);
    void clearPopups();

    static QDVector2& getScaleFactor();
    static void setScaleFactor(const QDVector2& scale_factor);
    void screenPointToGL(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* gl_x,
                         std::int32_t* gl_y) const;
    void screenRectToGL(const QDRectBase<int>& screen, QDRectBase<int>* gl) const;
    void getMousePositionScreen(std::int32_t* x, std::int32_t* y) const;
    void setMousePositionScreen(std::int32_t x, std::int32_t y);
    void getMousePositionLocal(const QDView* viewp, std::int32_t* x, std::int32_t* y) const;
    void setMousePositionLocal(const QDView* viewp, std::int32_t x, std::int32_t y);
    QDVector2 getWindowSize() const;
    // Places a view (a tool tip, an inspector) beside the mouse, inside its
    // parent and off the cursor. A coordinate of NO_SPAWN_POINT means that no
    // spawn point is given: the mouse position, offset, is used.
    static constexpr std::int32_t NO_SPAWN_POINT = 2147483647;
    void positionViewNearMouse(QDView* view, std::int32_t spawn_x = NO_SPAWN_POINT,
                               std::int32_t spawn_y = NO_SPAWN_POINT);

    QDControlGroup& getControlControlGroup(const std::string& controlname);
    QDControlGroup* getSettingsGroup(const std::string& name);
    std::string getUILanguage();
    static std::string getLanguage() { return getInstance()->getUILanguage(); }
    static std::string locateSkin(const std::string& filename);

    QDView* resolvePath(QDView* context, const std::string& path) const;

    void setWindow(QDWindow* window);
    QDWindow* getWindow() const { return mWindow; }
    void setRootView(QDView* view);
    QDView* getRootView() const { return mRootView; }
    // The application's help; not owned.
    void setHelpImpl(QDHelp* help) { mHelpImpl = help; }
    QDHelp* getHelpImpl() const { return mHelpImpl; }

    // Seconds since the mouse last moved or clicked; the window restarts it.
    float getMouseIdleTime() const { return mMouseIdleTimer.getElapsedTimeF32(); }
    void resetMouseIdleTimer() { mMouseIdleTimer.reset(); }

    QDUUID findUISound(const char* name);
    void makeUISound(const char* name, bool deferred = false);

private:
    QDSINGLETON_C11(QDUI);
    // Without an image provider, images come from the skin's textures folders.
    QDUI(const settings_map_t& settings, audio_callback_t audio_callback,
         audio_callback_t deferred_audio_callback);
    QDUI(const settings_map_t& settings, QDImageProviderInterface* image_provider,
         audio_callback_t audio_callback, audio_callback_t deferred_audio_callback);

    // The named callbacks every XUI file may use.
    static void registerStandardCallbacks();

    settings_map_t mSettingGroups;
    audio_callback_t mAudioCallback;
    audio_callback_t mDeferredAudioCallback;
    QDWindow* mWindow = nullptr;
    QDView* mRootView = nullptr;
    QDHelp* mHelpImpl = nullptr;
    QDFrameTimer mMouseIdleTimer;
    add_popup_t mAddPopupFunc;
    remove_popup_t mRemovePopupFunc;
    clear_popups_t mClearPopupsFunc;
};

// A tuning setting a widget names without knowing which group declares it;
// declared with the default when no group has it.
template <class T> class QDUICachedControl : public QDCachedControl<T>
{
public:
    QDUICachedControl(const std::string& name, const T& default_value,
                      const std::string& comment = "Declared In Code")
        : QDCachedControl<T>(QDUI::getInstance()->getControlControlGroup(name), name, default_value, comment)
    {
    }
};

QDUUID find_ui_sound(const char* name);
void make_ui_sound(const char* name);
void make_ui_sound_deferred(const char* name);
void reportBadKeystroke();

#endif
