#ifndef QD_QDCOMMONUTILS_H
#define QD_QDCOMMONUTILS_H

#include "qduuid.h"

#include <vector>

namespace QDCommonUtils
{

// The sorted multiset differences first - second and second - first.
void computeDifference(const std::vector<QDUUID>& first, const std::vector<QDUUID>& second,
                       std::vector<QDUUID>& only_first, std::vector<QDUUID>& only_second);

} // namespace QDCommonUtils

#endif
