// The level a recorder adds to a channel (its DC offset), as the picker and the event
// processing measure every sample against it.
#pragma once
#include <cstdint>

// The median of the channel's n samples (the lower middle one for an even n): a whole
// number of counts that moves with the channel's samples when a whole count is added to
// every one of them, and so leaves the samples' values relative to it, and everything
// computed from those, exactly as they were. 0 for no samples.
int AE_ChannelLevel(const std::int16_t* x, int n);
