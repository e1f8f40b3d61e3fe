#ifndef QD_QDMODALDIALOG_H
#define QD_QDMODALDIALOG_H

#include <cstdint>
#include <list>

#include "qdfloater.h"
#include "qdframetimer.h"

// A floater that can be modal: while a modal dialog is open and visible it
// holds the mouse capture and the keyboard focus, swallows every key but
// Ctrl+Q and every click, and cannot be closed or minimised from its title
// bar. Modal dialogs stack; only the one opened last is shown.
class QDModalDialog : public QDFloater
{
public:
    QDModalDialog(const QDSD& key, bool modal = true);
    ~QDModalDialog() override;

    void openFloater(const QDSD& key = QDSD());
    void onOpen(const QDSD& key) override;
    void stopModal();

    bool postBuild() override;
    void setVisible(bool visible) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleKeyHere(KEY key, MASK mask) override;

    bool isModal() const override { return mIsModal; }

    static void onAppFocusGained();
    static void shutdownModals();
    static std::int32_t getActiveModalCount() { return static_cast<std::int32_t>(sModalStack.size()); }
    static const std::list<QDModalDialog*>& getModalStack() { return sModalStack; }

private:
    void centerOnScreen();

    bool mIsModal;
    QDFrameTimer mCreationTimer;

    static std::list<QDModalDialog*> sModalStack;
};

#endif
