#ifndef QD_QDWINDOWSHADE_H
#define QD_QDWINDOWSHADE_H

#include <cstdint>
#include <list>
#include <string>

#include "qdnotifications.h"
#include "qdsd.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduiimage.h"

class QDLayoutPanel;
class QDLayoutStack;

// A control laid over another view that shows notifications in a bar across
// its top: icon, message, a small form and a close button. It keeps a queue
// and always shows the newest notification still open; when that one is
// answered, cancelled or expired the bar slides shut and the next one slides
// in. A modal shade also dims the area below the bar and catches the mouse
// there while a notification is up.
class QDWindowShade : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<QDUIImage*> bg_image{"bg_image"};
        Optional<QDUIColor> text_color{"text_color", QDColor4::black};
        Optional<QDUIColor> shade_color{"shade_color", QDColor4::black};
        Optional<bool> modal{"modal", false};
        Optional<bool> can_close{"can_close", true};
        Params();
    };

    // Heights and offsets of the bar and its form rows, in pixels.
    static constexpr std::int32_t BAR_HEIGHT = 30;
    static constexpr std::int32_t MAX_BAR_HEIGHT = 100;
    static constexpr std::int32_t ROW_TOP = 27;
    static constexpr std::int32_t ROW_STEP = 27;
    static constexpr std::int32_t ROW_HEIGHT = 24;

    explicit QDWindowShade(const Params& p);
    ~QDWindowShade() override;

    void initFromParams(const Params& p);
    void draw() override;

    void show(const QDNotificationPtr& notification);
    void hide();
    void displayLatestNotification();

    void setBackgroundImage(QDUIImage* image);
    void setTextColor(const QDColor4& color);
    void setCanClose(bool can_close);

    void onCloseNotification();
    void onClickNotificationButton(const std::string& name);
    void onEnterNotificationText(QDUICtrl* ctrl, const std::string& name);
    void onClickIgnore(QDUICtrl* ctrl);

    bool isModal() const { return mIsModal; }
    std::int32_t getFormPanelHeight() const { return mFormPanelHeight; }
    const std::list<QDNotificationPtr>& getNotificationQueue() const { return mNotificationQueue; }

private:
    QDLayoutPanel* notificationArea() const;
    QDLayoutPanel* backgroundArea() const;
    QDLayoutPanel* formPanel() const;
    QDNotificationPtr latest() const;
    bool isDone(const QDNotificationPtr& notification) const;
    void addFormRows(const QDNotificationFormPtr& form);

    std::list<QDNotificationPtr> mNotificationQueue;
    QDSD mResponseValues;
    bool mIsModal;
    std::int32_t mFormPanelHeight = 0;
    QDUIColor mShadeTextColor;
};

#endif
