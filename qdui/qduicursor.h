#ifndef QD_QDUICURSOR_H
#define QD_QDUICURSOR_H

#include "qdcursortype.h"

// Asks the UI's window for a cursor; nothing without a UI root or window.
void qdSetUICursor(ECursorType cursor);

#endif
