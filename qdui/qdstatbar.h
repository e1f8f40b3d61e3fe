#ifndef QD_QDSTATBAR_H
#define QD_QDSTATBAR_H

// Tick spacing and auto-scaled ranges of statistics bars.

// The value step between ticks of the range [min, max]: a fraction of the
// range chosen so that tick labels need as few decimal digits as possible;
// 0 for an empty range.
float calc_tick_value(float min, float max);

// Widens [min, max] in place to include 0 and end on tidy multiples of a
// power of ten; returns the tick value for the widened range. A range with
// an end that is not finite is left as it is, with a tick of 0.
float calc_auto_scale_range(float& min, float& max, float tick);

#endif
