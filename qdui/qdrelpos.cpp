/*
 * Maps the names of the nine QDRelPos locations to their flag values through a table built once,
 * on the first call; matching is exact and case-sensitive.
 */
#include "qdrelpos.h"

#include <map>

bool QDRelPos::fromName(const std::string& name, Location& location)
{
    static const std::map<std::string, Location> sNames = {
        {"center", CENTER},
        {"left", LEFT},
        {"right", RIGHT},
        {"top", TOP},
        {"top_left", TOP_LEFT},
        {"top_right", TOP_RIGHT},
        {"bottom", BOTTOM},
        {"bottom_left", BOTTOM_LEFT},
        {"bottom_right", BOTTOM_RIGHT},
    };
    auto found = sNames.find(name);
    if (found == sNames.end())
    {
        return false;
    }
    location = found->second;
    return true;
}
