/*
 * Carries one link that a search found, from the finder that fills it by a single setValues() call
 * to the code that reads it through the getters.
 */
#ifndef QD_QDURLMATCH_H
#define QD_QDURLMATCH_H

#include <cstdint>
#include <string>

#include "qdstyle.h"
#include "qduuid.h"

// A link found in a text: where it lies (inclusive byte indexes for UTF-8
// text, character indexes for wide text) and how it is shown and opened.
class QDUrlMatch
{
public:
    QDUrlMatch();

    // A match that was never filled has an empty url, which tells it from a found link; the
    // positions cannot, since 0 and 0 also describe a one-character link at the start.
    bool empty() const { return mUrl.empty(); }

    std::uint32_t getStart() const { return mStart; }
    // The last unit of the link itself, not the one after it: the length is getEnd() - getStart()
    // + 1, so 4 and 9 cover six units.
    std::uint32_t getEnd() const { return mEnd; }
    const std::string& getUrl() const { return mUrl; }
    const std::string& getLabel() const { return mLabel; }
    const std::string& getQuery() const { return mQuery; }
    const std::string& getTooltip() const { return mTooltip; }
    const std::string& getIcon() const { return mIcon; }
    const std::string& getMenuName() const { return mMenuName; }
    const std::string& getLocation() const { return mLocation; }
    const QDUUID& getID() const { return mID; }
    const QDStyle::Params& getStyle() const { return mStyle; }
    bool underlineOnHoverOnly() const { return mUnderlineOnHoverOnly; }
    bool isTrusted() const { return mTrusted; }

    void setValues(std::uint32_t start, std::uint32_t end, const std::string& url, const std::string& label,
                   const std::string& query, const std::string& tooltip, const std::string& icon,
                   const QDStyle::Params& style, const std::string& menu, const std::string& location,
                   const QDUUID& id, bool underline_on_hover_only = false, bool trusted = false);

private:
    std::uint32_t mStart;
    std::uint32_t mEnd;
    std::string mUrl;
    std::string mLabel;
    std::string mQuery;
    std::string mTooltip;
    std::string mIcon;
    std::string mMenuName;
    std::string mLocation;
    QDUUID mID;
    QDStyle::Params mStyle;
    bool mUnderlineOnHoverOnly;
    bool mTrusted;
};

#endif
