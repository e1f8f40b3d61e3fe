#ifndef QD_QDUICACHEDCONTROL_H
#define QD_QDUICACHEDCONTROL_H

// The cached UI setting lives with the UI root.
#include "qdui.h"

#endif
