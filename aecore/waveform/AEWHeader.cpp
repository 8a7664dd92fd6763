/*
 * Converts the header between its in-memory struct and a little-endian 68-byte image at fixed
 * offsets, and formats two values derived from it. Encoding and decoding mirror each other, except
 * that decoding reads offset 48 as unsigned into nEvent16.
 */
#include "aecore/waveform/AEWHeader.h"

#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"

void AEW_EncodeHeader(const AEWHeader& h, std::uint8_t* b) {
  std::memcpy(b, h.szMagic, 8);
  std::memcpy(b + 8, h.szName, 8);
  le::PutI32(b + 16, h.nReserved16);
  le::PutF32(b + 20, h.fScale);
  le::PutI16(b + 24, h.nMin);
  le::PutI16(b + 26, h.nMax);
  le::PutI32(b + 28, h.nReserved28);
  le::PutI32(b + 32, h.nSec);
  le::PutI32(b + 36, h.nUsec);
  // Twelve 16-bit words in header order, filling offsets 40 to 62.
  const std::int16_t words[] = {
      h.nChannels, h.nBits,  h.nSamples, h.nRate, static_cast<std::int16_t>(h.nEvent16),
      h.nYear,     h.nMonth, h.nDay,     h.nHour, h.nMinute,
      h.nSecond,   h.nStatus};
  for (int i = 0; i < 12; ++i) le::PutI16(b + 40 + 2 * i, words[i]);
  le::PutI32(b + 64, h.nEvent);
}

void AEW_DecodeHeader(const std::uint8_t* b, AEWHeader* h) {
  std::memcpy(h->szMagic, b, 8);
  std::memcpy(h->szName, b + 8, 8);
  h->nReserved16 = le::GetI32(b + 16);
  h->fScale = le::GetF32(b + 20);
  h->nMin = le::GetI16(b + 24);
  h->nMax = le::GetI16(b + 26);
  h->nReserved28 = le::GetI32(b + 28);
  h->nSec = le::GetI32(b + 32);
  h->nUsec = le::GetI32(b + 36);
  // The null slot skips offset 48, which is read as unsigned below.
  std::int16_t* words[] = {&h->nChannels, &h->nBits,   &h->nSamples, &h->nRate,
                           nullptr,       &h->nYear,   &h->nMonth,   &h->nDay,
                           &h->nHour,     &h->nMinute, &h->nSecond,  &h->nStatus};
  for (int i = 0; i < 12; ++i)
    if (words[i]) *words[i] = le::GetI16(b + 40 + 2 * i);
  h->nEvent16 = le::GetU16(b + 48);
  h->nEvent = le::GetI32(b + 64);
}

int AEW_WholeEventNumber(std::uint16_t low16, int named) {
  // With named 70000 and low16 4464 (70000 − 65536), the result is 70000; with named −1, or bits
  // that disagree, it is low16.
  return named >= 0 && (named & 0xFFFF) == low16 ? named : low16;
}

std::string AEW_SecondsText(std::int32_t sec, std::int32_t usec) {
  const long long us = static_cast<long long>(sec) * 1000000 + usec;
  // Splits the magnitude so that the division and remainder act on a non-negative value; the sign
  // is printed once, in front.
  const unsigned long long mag = us < 0 ? 0ULL - static_cast<unsigned long long>(us)
                                        : static_cast<unsigned long long>(us);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%06llu", us < 0 ? "-" : "", mag / 1000000,
                mag % 1000000);
  return text;
}
