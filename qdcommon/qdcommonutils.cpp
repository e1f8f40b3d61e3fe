/*
 * Splits two ID lists into what is only in the first and only in the second, working on sorted
 * copies because std::set_difference needs sorted ranges. Duplicates are matched one for one: {A,
 * A, B} against {A} leaves {A, B}.
 */
#include "qdcommonutils.h"

#include <algorithm>

void QDCommonUtils::computeDifference(const std::vector<QDUUID>& first, const std::vector<QDUUID>& second,
                                      std::vector<QDUUID>& only_first, std::vector<QDUUID>& only_second)
{
    std::vector<QDUUID> sorted_first(first);
    std::vector<QDUUID> sorted_second(second);
    std::sort(sorted_first.begin(), sorted_first.end());
    std::sort(sorted_second.begin(), sorted_second.end());

    // A difference is never longer than its source, so this size leaves room for both results; the
    // unused tail is erased afterwards.
    size_t max_size = std::max(first.size(), second.size());
    only_first.resize(max_size);
    only_second.resize(max_size);

    auto first_end = std::set_difference(sorted_first.begin(), sorted_first.end(), sorted_second.begin(),
                                         sorted_second.end(), only_first.begin());
    only_first.erase(first_end, only_first.end());

    auto second_end = std::set_difference(sorted_second.begin(), sorted_second.end(), sorted_first.begin(),
                                          sorted_first.end(), only_second.begin());
    only_second.erase(second_end, only_second.end());
}
