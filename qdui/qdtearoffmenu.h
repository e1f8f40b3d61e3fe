#ifndef QD_QDTEAROFFMENU_H
#define QD_QDTEAROFFMENU_H

#include <cstdint>

#include "qdfloater.h"
#include "qdhandle.h"

class QDMenuGL;

// A small floater that holds a torn-off menu: the menu itself moves in and
// stays open until the floater closes, when it goes back where it came from.
class QDTearOffMenu : public QDFloater
{
    QD_LOG_CLASS(QDTearOffMenu);

public:
    // Builds the floater around the menu, keeps it on screen and opens it.
    static QDTearOffMenu* create(QDMenuGL* menu);

    ~QDTearOffMenu() override;

    void translate(std::int32_t x, std::int32_t y) override;
    bool handleUnicodeChar(std::uint32_t uni_char, bool called_from_parent) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void onFocusReceived() override;
    void onFocusLost() override;

    // Gives the menu back to its old parent, hidden; runs when the floater closes.
    void closeTearOff();
    // Fits the floater to the menu's current size at once.
    void updateSize();

    QDMenuGL* getMenu() const;
    std::int32_t getTargetHeight() const { return mTargetHeight; }
    bool getQuitRequested() const { return mQuitRequested; }

private:
    explicit QDTearOffMenu(QDMenuGL* menu);

    // Weak: the menu may be destroyed by its owner while torn off.
    QDHandle<QDView> mMenu;
    QDHandle<QDView> mOldParent;
    std::int32_t mTargetHeight = 0;
    bool mQuitRequested = false;
};

#endif
