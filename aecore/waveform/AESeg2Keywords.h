// The SEG-2 keywords the program reads and writes, shared by the waveform record and the
// multichannel container so that both speak the same dialect. A string matches a keyword
// when it begins with it, compared without regard to case; the tables are tried in order.
#pragma once

#include <string>

enum AESeg2FileKey {
  kSeg2AcquisitionDate,
  kSeg2AcquisitionTime,
  kSeg2Instrument,
  kSeg2TraceSort,
  kSeg2Units,
  kSeg2FileNote,
  kSeg2TimeUnits,
  kSeg2WaveUnits,
  kSeg2Comments,
  kSeg2RcvNote,
  kSeg2NumberSources,
  kSeg2NumberReceivers,
  kSeg2Rotation,
  kSeg2TimeSecUsec,
  kSeg2FileKeyCount
};

enum AESeg2TraceKey {
  kSeg2ChannelNumber,
  kSeg2Delay,
  kSeg2DescalingFactor,
  kSeg2LineId,
  kSeg2ReceiverLocation,
  kSeg2SampleInterval,
  kSeg2Skew,
  kSeg2SourceLocation,
  kSeg2Stack,
  kSeg2Pickup,
  kSeg2AmpPickup,
  kSeg2NsRatio,
  kSeg2TraceNote,
  kSeg2DrawSizeFactor,
  kSeg2Unit,
  kSeg2TimeBegin,
  kSeg2TraceKeyCount
};

extern const char* const g_seg2FileKeys[kSeg2FileKeyCount];
extern const char* const g_seg2TraceKeys[kSeg2TraceKeyCount];

// SAMPLE_INTERVAL of the waveform record's files: the interval in microseconds of a rate of
// `rate` samples per microsecond, with enough digits that the rate reads back exactly, also
// by a reader that takes the integer part of its reciprocal (the digits are cut, not
// rounded, so that the reciprocal never falls below the rate). Rates whose interval has
// two decimals (1, 2, 4, 5, 10, 20 MHz) keep the two-decimal form of older files.
std::string KZ_Seg2IntervalText(int rate);

// The whole number of samples per microsecond that a SAMPLE_INTERVAL value (microseconds)
// stands for; 0 when the text holds no interval above 0. Exact for the intervals written by
// KZ_Seg2IntervalText; a two-decimal value of older files ("0.17", written for 6 MHz) is
// the rate whose two-decimal interval it is, the integer part of the reciprocal wherever
// that is one of them (so "0.03" stays 33 and "0.08" 12, as before).
int KZ_Seg2RateFromInterval(const char* text);

// An interval read from a file, set to the exact reciprocal of the whole rate it stands
// for when it lies within the rounding of a seven-digit interval ("%le") of one; other
// intervals are returned as they are.
double KZ_Seg2SnapInterval(double interval);
