// Comparing a timed picture with a reference drawing of the same page, pixel by pixel and
// within a neighbourhood, and the wrong pictures (blank, shifted) that such a comparison
// must reject, so that a check shows it can fail.
#pragma once
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/PictureMatch.h"
#include "common/RatioReporter.h"

namespace tv_bench {

// Whether two colours differ by at most `tolerance` in every channel.
inline bool NearColour(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The inked (not white) pixels of `a` with no pixel of `b` within `radius` pixels whose
// colour is within `tolerance` of theirs in every channel.
inline long UnmatchedColour(const QImage& a, const QImage& b, int radius, int tolerance) {
  long misses = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      if (!Inked(p)) continue;
      bool found = false;
      for (int dy = -radius; dy <= radius && !found; ++dy)
        for (int dx = -radius; dx <= radius && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.width() && v < b.height() &&
                  NearColour(b.pixel(u, v), p, tolerance);
        }
      misses += !found;
    }
  return misses;
}

// The largest difference in a colour channel between the mean colours of the inked
// pixels of the two pictures over blocks of `block` x `block` pixels, taking the blocks
// at least half inked in `b`.
inline double WorstBlockColour(const QImage& a, const QImage& b, int block) {
  double worst = 0;
  for (int by = 0; by + block <= b.height(); by += block)
    for (int bx = 0; bx + block <= b.width(); bx += block) {
      double sum[2][3] = {};
      long n[2] = {};
      for (int y = by; y < by + block; ++y)
        for (int x = bx; x < bx + block; ++x)
          for (int k = 0; k < 2; ++k) {
            const QRgb p = (k ? b : a).pixel(x, y);
            if (!Inked(p)) continue;
            ++n[k];
            sum[k][0] += qRed(p);
            sum[k][1] += qGreen(p);
            sum[k][2] += qBlue(p);
          }
      if (2 * n[1] < block * block) continue;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(sum[0][c] / std::max(n[0], 1L) - sum[1][c] / n[1]));
    }
  return worst;
}

// A timed picture against its reference: the reference's inked pixels, the pixels whose
// colours differ by more than `tolerance` in a channel, the inked pixels of either
// picture with no pixel of a near colour in the other within `radius` pixels, those with
// no inked pixel at all of the other within one pixel, and the worst mean colour of
// 16 x 16 blocks (WorstBlockColour).
struct PictureComparison {
  long inked = 0, differ = 0, unmatched = 0, inkUnmatched = 0;
  double blockColour = 0;
  std::string Describe() const {
    return std::to_string(inked) + " inked, " + std::to_string(differ) + " pixels differ, " +
           std::to_string(unmatched) + " without a like pixel of the other near, " +
           std::to_string(inkUnmatched) + " without ink of the other near, block colours " +
           std::to_string(static_cast<int>(std::ceil(blockColour))) + " apart";
  }
};

inline PictureComparison ComparePictures(const QImage& timed, const QImage& reference,
                                         int radius = 1, int tolerance = 0) {
  PictureComparison c;
  if (timed.size() != reference.size()) {
    c.differ = c.unmatched = c.inkUnmatched =
        static_cast<long>(reference.width()) * reference.height();
    c.blockColour = 255;
    return c;
  }
  for (int y = 0; y < reference.height(); ++y)
    for (int x = 0; x < reference.width(); ++x) {
      const QRgb r = reference.pixel(x, y);
      c.inked += Inked(r);
      c.differ += !NearColour(timed.pixel(x, y), r, tolerance);
    }
  c.unmatched = UnmatchedColour(timed, reference, radius, tolerance) +
                UnmatchedColour(reference, timed, radius, tolerance);
  c.inkUnmatched = UnmatchedInk(timed, reference) + UnmatchedInk(reference, timed);
  c.blockColour = WorstBlockColour(timed, reference, 16);
  return c;
}

// The picture moved by (dx, dy) pixels, the uncovered part white.
inline QImage Shifted(const QImage& image, int dx, int dy) {
  QImage out(image.size(), image.format());
  out.fill(Qt::white);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < out.width() && v < out.height())
        out.setPixel(u, v, image.pixel(x, y));
    }
  return out;
}

// A white picture of the same size and format.
inline QImage Blank(const QImage& like) {
  QImage out(like.size(), like.format());
  out.fill(Qt::white);
  return out;
}

// Checks `timed` against `reference` with `accept`, and that `accept` rejects a blank
// picture and the timed picture shifted by three pixels across and down (printed as a
// check of its own, "... rejects a blank or shifted picture").
inline void CheckPicture(const std::string& what, const QImage& timed, const QImage& reference,
                         const std::function<bool(const PictureComparison&)>& accept,
                         int radius = 1, int tolerance = 0) {
  const PictureComparison c = ComparePictures(timed, reference, radius, tolerance);
  Check(!timed.isNull() && !reference.isNull() && accept(c), what, c.Describe());
  const PictureComparison blank = ComparePictures(Blank(timed), reference, radius, tolerance);
  const PictureComparison shifted =
      ComparePictures(Shifted(timed, 3, 3), reference, radius, tolerance);
  Check(!accept(blank) && !accept(shifted), "that comparison rejects a blank or shifted picture",
        "blank: " + blank.Describe() + "; shifted by 3 pixels: " + shifted.Describe());
}

}  // namespace tv_bench
