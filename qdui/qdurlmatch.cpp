/*
 * Replaces every field of a found link in one call, so that no value of an earlier link is left
 * behind.
 */
#include "qdurlmatch.h"

QDUrlMatch::QDUrlMatch() : mStart(0), mEnd(0), mUnderlineOnHoverOnly(false), mTrusted(false)
{
}

void QDUrlMatch::setValues(std::uint32_t start, std::uint32_t end, const std::string& url,
                           const std::string& label, const std::string& query, const std::string& tooltip,
                           const std::string& icon, const QDStyle::Params& style, const std::string& menu,
                           const std::string& location, const QDUUID& id, bool underline_on_hover_only,
                           bool trusted)
{
    mStart = start;
    mEnd = end;
    mUrl = url;
    mLabel = label;
    mQuery = query;
    mTooltip = tooltip;
    mIcon = icon;
    mStyle = style;
    // Must follow the copy of the style: the link target in the caller's style gives way to this
    // match's own url.
    mStyle.link_href = url;
    mMenuName = menu;
    mLocation = location;
    mID = id;
    mUnderlineOnHoverOnly = underline_on_hover_only;
    mTrusted = trusted;
}
