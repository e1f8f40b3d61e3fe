/*
 * Builds a style from its parameters; an is_link that was provided wins, otherwise a non-empty
 * href makes the style a link.
 */
#include "qdstyle.h"

QDStyle::Params::Params() = default;

QDStyle::QDStyle(const Params& p)
    : mDropShadow(p.drop_shadow()), mVisible(p.visible()), mColor(p.color()), mReadonlyColor(p.readonly_color()),
      mSelectedColor(p.selected_color()), mFont(p.font()), mLink(p.link_href()),
      mIsLink(p.is_link.isProvided() ? p.is_link() : !p.link_href().empty()), mImage(p.image())
{
}

const QDStyle* QDStyle::getDefault()
{
    // The static pointer keeps its own reference, so callers dropping theirs do not destroy the
    // style.
    static QDStyleConstSP sDefault(new QDStyle(Params()));
    return sDefault.get();
}
