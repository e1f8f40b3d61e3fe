#ifndef QD_QDSEARCHABLECONTROL_H
#define QD_QDSEARCHABLECONTROL_H

#include <string>

#include "qdcolor4.h"
#include "qduicolortable.h"

namespace qd
{
namespace ui
{

// Mix-in of controls that a search of the interface can find: the text the
// search matches and a flag the search sets on a match.
class SearchableControl
{
public:
    virtual ~SearchableControl() = default;

    const std::string getSearchText() const { return _getSearchText(); }

    void setHighlighted(bool highlighted)
    {
        if (highlighted != mIsHighlighted)
        {
            mIsHighlighted = highlighted;
            onSetHighlight();
        }
    }
    bool getHighlighted() const { return mIsHighlighted; }

    // Looked up on each call: a colour table reloaded later would leave a
    // kept reference dangling.
    static QDColor4 getHighlightColor()
    {
        return QDUIColorTable::getInstance()
            ->getColor("SearchableControlHighlightColor", QDColor4::red)
            .get();
    }

protected:
    virtual std::string _getSearchText() const { return std::string(); }
    virtual void onSetHighlight() const {}

private:
    mutable bool mIsHighlighted = false;
};

} // namespace ui
} // namespace qd

#endif
