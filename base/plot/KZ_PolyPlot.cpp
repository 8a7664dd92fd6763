/*
 * Draws integer point lists as one GDI call and thins dense curves per device pixel column.
 * KZ_PolyPlot hands its whole point vector to a single Polyline or Polygon, with a temporary pen
 * and brush that are selected and then swapped back out. KZ_DeviceColumns maps a logical x to a
 * device column from a snapshot of the DC's window and viewport origins and extents.
 * KZ_ColumnThinner uses those columns to find where a run of points ends and passes the kept
 * points to a KZ_PolyPlot through AddPoint. Finish must follow the last Add, or the final run is
 * never emitted.
 */
#include "base/plot/KZ_PolyPlot.h"

#include <cmath>

#include "platform/CDC.h"

void KZ_PolyPlot::Close(bool close) {
  // The appended copy stays in m_Points, so drawing the same list again with close and without
  // clear adds one more copy.
  if (close && !m_Points.empty()) m_Points.push_back(m_Points.front());
}

void KZ_PolyPlot::Draw(plat::CDC* dc, UINT penStyle, int penWidth, COLORREF color, bool clear,
                       bool close) {
  // SelectObject returns the pen that was selected before; selecting it back afterwards leaves the
  // DC's pen as the caller had it.
  const plat::CPen old = dc->SelectObject(plat::CPen(penStyle, penWidth, color));
  DrawCurrentPen(dc, clear, close);
  dc->SelectObject(old);
}

void KZ_PolyPlot::DrawCurrentPen(plat::CDC* dc, bool clear, bool close) {
  Close(close);
  if (!m_Points.empty()) dc->Polyline(m_Points.data(), static_cast<int>(m_Points.size()));
  if (clear) m_Points.clear();
}

void KZ_PolyPlot::DrawFilled(plat::CDC* dc, UINT penStyle, int penWidth, COLORREF penColor,
                             COLORREF brushColor, bool clear) {
  const plat::CPen oldPen = dc->SelectObject(plat::CPen(penStyle, penWidth, penColor));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush(brushColor));
  // Polygon closes the outline itself, so no Close step is needed, and the brush fills the
  // interior.
  if (!m_Points.empty()) dc->Polygon(m_Points.data(), static_cast<int>(m_Points.size()));
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  if (clear) m_Points.clear();
}

KZ_DeviceColumns::KZ_DeviceColumns(const plat::CDC* dc) {
  // Without a DC the defaults stay (origins 0, extents 1), so each column equals its logical x.
  if (!dc) return;
  const plat::DcState& s = dc->State();
  m_nWindowX = s.windowOrg.x;
  m_nViewportX = s.viewportOrg.x;
  m_nExtWindow = s.windowExt.cx;
  m_nExtViewport = s.viewportExt.cx;
}

int KZ_DeviceColumns::Column(int x) {
  if (!m_bHaveX || x != m_nLastX) {
    m_nLastX = x;
    // The arithmetic is done in double, so the product of the x offset and the viewport extent
    // cannot overflow int.
    const double v = (static_cast<double>(x) - m_nWindowX) * m_nExtViewport / m_nExtWindow +
                     m_nViewportX;
    // Rounds half away from zero: v = 2.5 gives t = 2, f = 0.5 and column 3; v = -2.5 gives column
    // -3; v = 2.4 stays 2.
    const double t = std::trunc(v), f = v - t;
    m_nLastColumn = static_cast<int>(f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t);
    m_bHaveX = true;
  }
  return m_nLastColumn;
}

KZ_ColumnThinner::KZ_ColumnThinner(const plat::CDC* dc, KZ_PolyPlot* out)
    : m_pOut(out), m_Columns(dc) {}

void KZ_ColumnThinner::Add(int x, int y) {
  const int c = Column(x);
  const POINT p{x, y};
  // A point in the open run's column only updates the run. The strict comparisons keep the
  // earliest of equal lows or highs, and m_nLow and m_nHigh record their positions, counting the
  // first point as 0.
  if (m_bOpen && c == m_nColumn) {
    ++m_nCount;
    if (y < m_Low.y) m_Low = p, m_nLow = m_nCount;
    if (y > m_High.y) m_High = p, m_nHigh = m_nCount;
    m_Last = p;
    return;
  }
  // A new column closes the previous run, and this point becomes the first, lowest, highest and
  // last point of the next run.
  Finish();
  m_bOpen = true;
  m_nColumn = c;
  m_First = m_Low = m_High = m_Last = p;
  m_nLow = m_nHigh = m_nCount = 0;
}

void KZ_ColumnThinner::Finish() {
  if (!m_bOpen) return;
  m_bOpen = false;
  m_pOut->AddPoint(m_First.x, m_First.y);
  // A low or high is emitted on its own only when it is neither the first point (position 0) nor
  // the last (position m_nCount), since those two are always output. Example: ys 5, 1, 9, 3 give
  // low 1, high 2 and count 3, so the output is 5, 1, 9, 3. Ys 5, 9, 1 give 5, 9, 1, with the low
  // left to the last point.
  const bool low = m_nLow != 0 && m_nLow != m_nCount, high = m_nHigh != 0 && m_nHigh != m_nCount;
  if (low && (!high || m_nLow < m_nHigh)) m_pOut->AddPoint(m_Low.x, m_Low.y);
  if (high) m_pOut->AddPoint(m_High.x, m_High.y);
  if (low && high && m_nLow > m_nHigh) m_pOut->AddPoint(m_Low.x, m_Low.y);
  // A run of one point has count 0 and outputs only its first point.
  if (m_nCount != 0) m_pOut->AddPoint(m_Last.x, m_Last.y);
}

void KZ_DrawPointList(plat::CDC* dc, std::list<POINT>& points, int penWidth, COLORREF color,
                      bool free) {
  if (!points.empty()) {
    // Polyline needs contiguous points, so the list is copied into a vector first.
    const std::vector<POINT> line(points.begin(), points.end());
    const plat::CPen old = dc->SelectObject(plat::CPen(PS_SOLID, penWidth, color));
    dc->Polyline(line.data(), static_cast<int>(line.size()));
    dc->SelectObject(old);
  }
  if (free) points.clear();
}

namespace {
// Truncates toward zero, for the fractional offsets of the markers.
int T(double v) { return static_cast<int>(std::trunc(v)); }

void Segment(plat::CDC* dc, int x1, int y1, int x2, int y2) {
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
}

void Plus(plat::CDC* dc, int x, int y, int r) {
  Segment(dc, x - r, y, x + r, y);
  Segment(dc, x, y - r, x, y + r);
}
}  // namespace

void KZ_DrawMarker(plat::CDC* dc, int x, int y, int type, int r) {
  // Markers smaller than 10 logical units become one black pixel, whatever pen the DC holds.
  if (type < 0 || r < 10) {
    dc->SetPixel(x, y, RGB(0, 0, 0));
    return;
  }
  const double R = r;
  switch (type % 10) {
    case 0:
      dc->Ellipse(x - r, y - r, x + r, y + r);
      break;
    case 1:
      // Type 1 draws the narrow diamond; types 11, 21 and so on draw a plus sign.
      if (type > 10) {
        Plus(dc, x, y, r);
      } else {
        const POINT p[] = {{T(x + R / 2), y}, {x, y + r}, {T(x - R / 2), y}, {x, y - r}};
        dc->Polygon(p, 4);
      }
      break;
    case 2: {
      const POINT p[] = {{x + r, y}, {x, T(y + R / 2)}, {x - r, y}, {x, T(y - R / 2)}};
      dc->Polygon(p, 4);
      break;
    }
    case 3: {
      const POINT p[] = {{x + r, T(y - 0.7 * R)}, {x, T(y + 1.3 * R)}, {x - r, T(y - 0.7 * R)}};
      dc->Polygon(p, 3);
      break;
    }
    case 4:
      dc->Rectangle(x - r, y - r, x + r, y + r);
      break;
    case 5: {
      const POINT p[] = {
          {x + r, y}, {x, y + r}, {x - r, y}, {T(x - 0.6 * R), y - r}, {T(x + 0.6 * R), y - r}};
      dc->Polygon(p, 5);
      break;
    }
    case 6: {
      const int xr = T(x + R / 2), xl = T(x - R / 2);
      const int yd = T(y - 0.85 * R), yu = T(y + 0.85 * R);
      // There are seven points, the last repeating the first, though Polygon closes the outline
      // anyway.
      const POINT p[] = {{x + r, y}, {xr, yd}, {xl, yd},  {x - r, y},
                         {xl, yu},   {xr, yu}, {x + r, y}};
      dc->Polygon(p, 7);
      break;
    }
    case 7:
      Plus(dc, x, y, r);
      break;
    case 8:
      Segment(dc, x - r, y - r, x + r, y + r);
      Segment(dc, x - r, y + r, x + r, y - r);
      break;
    // Kind 9 draws nothing.
    default:
      break;
  }
}
