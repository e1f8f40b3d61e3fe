/*
 * Seeds the view model with the initial value at construction, and clears the shared edit handler
 * pointer when the handler it names is destroyed.
 */
#include "qdf32uictrl.h"

QDEditMenuHandler* QDEditMenuHandler::gEditMenuHandler = nullptr;

QDEditMenuHandler::~QDEditMenuHandler()
{
    if (gEditMenuHandler == this)
    {
        gEditMenuHandler = nullptr;
    }
}

QDF32UICtrl::QDF32UICtrl(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mInitialValue(static_cast<float>(p.initial_value().asReal())),
      mMinValue(p.min_value()), mMaxValue(p.max_value()), mIncrement(p.increment())
{
    getViewModel()->setValue(p.initial_value());
}
