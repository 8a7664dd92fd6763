/*
 * Sizes, queries, sorts, extracts contour lines from and appends derived columns to a table laid
 * out column-major in one block, where column i starts at block + i × row capacity. SetSize builds
 * the m_ppData pointers and the KZ_Var1D columns over m_Block, so it must run before anything is
 * written; every other method reaches the data through m_ppData and bounds rows by a column's
 * count and the row capacity. Derived-column methods write into column m_nColumns, the first free
 * one, and then raise m_nColumns; HasFreeColumn guards this and warns the user. Removals shift
 * later columns down with MoveColumn, which copies both data and settings.
 */
#include "base/series/KZ_MultiVarObj.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/numerics/KZ_FFT.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

// Releases the analysis matrix, the one buffer the table holds as a raw pointer; the block, the
// columns and the sub-table go with their members.
KZ_MultiVarObj::~KZ_MultiVarObj() { KZ_FreeMatrix(m_ppMatrix); }

void KZ_CopyColumnSettings(KZ_Var1D& to, const KZ_Var1D& from) {
  to.m_nCount = from.m_nCount;
  to.m_nComponents = from.m_nComponents;
  to.m_dMin = from.m_dMin;
  to.m_dMax = from.m_dMax;
  to.m_dScale = from.m_dScale;
  to.m_strTitle = from.m_strTitle;
  to.m_strUnit = from.m_strUnit;
  to.m_nLog = from.m_nLog;
  to.m_fPlotMin = from.m_fPlotMin;
  to.m_fPlotMax = from.m_fPlotMax;
  to.m_fPlotSpan = from.m_fPlotSpan;
  for (int k = 0; k < 3; ++k) to.m_nPlot[k] = from.m_nPlot[k];
  to.m_nAxisFlags = from.m_nAxisFlags;
  to.m_fLevel = from.m_fLevel;
}

void KZ_MultiVarObj::SetSize(int a, int b) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  bool fresh = false;  // a new block, all zero already
  if (a != m_nColumnCapacity || b != m_nRowCapacity) {
    // The product is formed in long long so that large capacities cannot overflow int before the
    // comparison.
    const long long have = static_cast<long long>(m_nColumnCapacity) * m_nRowCapacity;
    if (static_cast<long long>(a) * b <= have) {
      if (a > m_nColumnCapacity) {
        // The block is reused by reshaping it: with 3 x 100 = 300 cells, a request for 5 x 40
        // gives 5 columns of 300 / 5 = 60 rows. A request that fits in both dimensions keeps the
        // capacities as they are.
        m_nRowCapacity = static_cast<int>(have / a);
        m_nColumnCapacity = a;
      } else if (b > m_nRowCapacity) {
        m_nColumnCapacity = static_cast<int>(have / b);
        m_nRowCapacity = b;
      }
    } else {
      // A new block has at least 3 columns of 100 rows, so SetSize(2, 10) on an empty table
      // allocates 3 x 100.
      const int nr = std::max(b, 100), nc = std::max(a, 3);
      plat::ZeroedArray<double> block(static_cast<std::size_t>(nc) * nr);
      m_Block.swap(block);
      fresh = true;
      m_nRowCapacity = nr;
      m_nColumnCapacity = nc;
      m_nRows = 0;
    }
    // Rows in use cannot exceed a row capacity that the reshaping has just reduced.
    m_nRows = std::min(m_nRows, m_nRowCapacity);
    // SetSize(0, 0) never rebuilds the columns, because 0 cells always fit the current block; only
    // its clearing branch further down runs.
    if (a > 0 || b > 0) {
      const int nc = m_nColumnCapacity, nr = m_nRowCapacity;
      m_HValues.assign(static_cast<std::size_t>(nc), 0.0);
      m_pHVar = std::make_unique<KZ_Var1D>();
      m_pHVar->Attach("", "", m_HValues.data(), nullptr, nc, 0, 1, -1, 1, 0, 0);
      m_ppData.assign(static_cast<std::size_t>(nc), nullptr);
      m_Columns.assign(static_cast<std::size_t>(nc), KZ_Var1D());
      for (int i = 0; i < nc; ++i) {
        // With nr = 100, column 2 starts at block offset 200; the columns never overlap.
        m_ppData[i] = m_Block.data() + static_cast<std::size_t>(i) * nr;
        if (fresh) {
          // Attached over the new block's zeros, a column's plot values are nr zeros:
          // made so without reading the block or writing them.
          m_Columns[i].Attach("Null", "", m_ppData[i], nullptr, 0, 0, 0, 50, 1, 0, 0);
          m_Columns[i].m_PlotValues.assign(static_cast<std::size_t>(nr), 0.0);
        } else {
          m_Columns[i].Attach("Null", "", m_ppData[i], nullptr, nr, 0, 0, 50, 1, 0, 0);
        }
        // Each column starts empty; loaders and derived-column methods set the counts later.
        m_Columns[i].m_nCount = 0;
      }
    }
  }
  // Runs on every call, including one that does not change the capacity.
  for (KZ_Var1D& c : m_Columns) {
    c.m_nPlotStyle = 2;
    c.m_nLog = 0;
  }
  // Writing zeros over a new block would only take all its memory at once.
  if (!fresh) std::fill(m_Block.begin(), m_Block.end(), 0.0);
  if (a == 0 && b == 0) {
    // Resized to nothing (a companion table whose owner is resized): the table is empty,
    // so no sheet shows and no file saves zeros under the titles and header lines of its
    // former content.
    m_nColumns = 0;
    m_nRows = 0;
    for (KZ_Var1D& c : m_Columns) c.m_nCount = 0;
    for (std::string& line : m_strHeader) line.clear();
    m_nHeaders = 1;
  }
  if (m_pHVar) m_pHVar->SetAll(0, 0, 0, "", "", 0);
  if (m_pSubTable) m_pSubTable->SetSize(0, 0);
}

KZ_Var1D* KZ_MultiVarObj::GetColumn(int i) {
  // Checks the vector size as well as the capacity, since SetSize(0, 0) can leave the two
  // unrebuilt.
  if (i < 0 || i >= m_nColumnCapacity || i >= static_cast<int>(m_Columns.size())) return nullptr;
  return &m_Columns[i];
}

int KZ_MultiVarObj::GetFirstXColumn() const {
  // Only columns in use are searched; -1 means that no column has the X flag.
  for (int i = 0; i < m_nColumns; ++i)
    if (m_Columns[i].m_nAxisFlags & KZ_AXIS_X) return i;
  return -1;
}

int KZ_MultiVarObj::GetFirstYColumn() const {
  // Same search as GetFirstXColumn, for the Y flag.
  for (int i = 0; i < m_nColumns; ++i)
    if (m_Columns[i].m_nAxisFlags & KZ_AXIS_Y) return i;
  return -1;
}

bool KZ_MultiVarObj::IsRowInRange(int row) const {
  if (row < 0 || row >= m_nRowCapacity) return false;
  for (int i = 0; i < m_nColumns; ++i) {
    const KZ_Var1D& c = m_Columns[i];
    if (!c.m_nRangeFilter) continue;
    const double v = m_ppData[i][row];
    // A NaN value fails both comparisons, so it never excludes a row.
    if (v < c.m_dMin || v > c.m_dMax) return false;
  }
  return true;
}

void KZ_MultiVarObj::GetAxisIndexRange(int* first, int* last) const {
  if (m_nColumns < 1) {
    *first = 0;
    *last = -1;
    return;
  }
  // The axis is the first range-filtered column, or the last column when none is filtered.
  int axis = m_nColumns - 1;
  for (int i = 0; i < m_nColumns; ++i)
    if (m_Columns[i].m_nRangeFilter) {
      axis = i;
      break;
    }
  const KZ_Var1D& c = m_Columns[axis];
  const int n = std::min<int>(c.m_nCount, static_cast<int>(c.m_PlotValues.size()));
  const double lo = c.m_fPlotMin, hi = c.m_fPlotMax;
  int i = 0;
  while (i < n && !(c.m_PlotValues[i] >= lo)) ++i;
  int j = i;
  while (j < n && !(c.m_PlotValues[j] >= hi)) ++j;
  *first = i;
  *last = std::min(j, n - 1);
}

int KZ_MultiVarObj::RemoveOutOfRangeRows(int column) {
  if (column < 0 || column >= m_nColumns) return 0;
  const KZ_Var1D& key = m_Columns[column];
  const double lo = key.m_fPlotMin, hi = key.m_fPlotMax;
  const int n = std::min(key.m_nCount, m_nRowCapacity);
  int kept = 0;
  // Kept rows move to index kept ≤ i, so no row is overwritten before it is read, and order is
  // preserved. A NaN key fails the test and its row is dropped. Cells past kept keep their old
  // values.
  for (int i = 0; i < n; ++i) {
    const double v = m_ppData[column][i];
    if (v >= lo && v <= hi) {
      for (int c = 0; c < m_nColumns; ++c) m_ppData[c][kept] = m_ppData[c][i];
      ++kept;
    }
  }
  for (int c = 0; c < m_nColumns; ++c) m_Columns[c].m_nCount = kept;
  return kept;
}

int KZ_MultiVarObj::FillUndefined(int column) {
  if (column < 0 || column >= m_nColumns) return column;
  KZ_Var1D& c = m_Columns[column];
  // The column index is returned unchanged, whether or not it was valid.
  KZ_HoldOutOfRange(m_ppData[column], std::min(c.m_nCount, m_nRowCapacity), c.m_fPlotMin,
                    c.m_fPlotMax);
  return column;
}

void KZ_MultiVarObj::SortRows(int column, bool descending) {
  if (column < 0 || column >= m_nColumns) return;
  // The row count comes from the key column alone and is applied to every column.
  const int n = std::min(m_Columns[column].m_nCount, m_nRowCapacity);
  if (n < 1) return;
  // Rows whose key is not a number have no place in the order: they go last, in the
  // order they had, whichever way the others are sorted.
  std::vector<int> index;
  std::vector<double> keys;
  std::vector<int> undefined;
  index.reserve(static_cast<std::size_t>(n));
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (std::isnan(m_ppData[column][i])) {
      undefined.push_back(i);
    } else {
      index.push_back(i);
      keys.push_back(m_ppData[column][i]);
    }
  }
  const int sorted = static_cast<int>(index.size());
  // After this call, index[k] names the source row for sorted position k, which is what the copy
  // below relies on.
  KZ_QuickSort(sorted, keys.data(), index.data());
  // Only the defined keys are reversed, because the undefined rows are appended afterwards. For
  // the keys 3, NaN, 1, ascending order gives the rows 2, 0, 1 and descending gives 0, 2, 1.
  if (descending) std::reverse(index.begin(), index.end());
  index.insert(index.end(), undefined.begin(), undefined.end());
  std::vector<double> copy(static_cast<std::size_t>(n));
  for (int c = 0; c < m_nColumns; ++c) {
    double* d = m_ppData[c];
    // Each column is copied first, because permuting in place would overwrite rows that are still
    // needed.
    std::copy(d, d + n, copy.begin());
    for (int k = 0; k < n; ++k) d[k] = copy[index[k]];
  }
}

void KZ_MultiVarObj::MakeContourLine(KZ_MultiVarObj* dest, float level) {
  // dest must not be this table, because resizing dest clears every value, including the source
  // data.
  if (!dest || dest == this || !m_pHVar || m_nColumns < 1) return;
  KZ_Var1D& h = *m_pHVar;
  KZ_Var1D& x = m_Columns[0];
  h.MakePlotValues(false, false);
  x.MakePlotValues(false, false);
  const int n = h.m_nCount;
  dest->SetSize(2, n);
  const double L = level;
  // Output row k - 1 pairs H sample k - 1 with column k. Rows that have no crossing keep the 0
  // left by dest->SetSize.
  for (int k = 1; k <= n; ++k) {
    dest->m_ppData[0][k - 1] = h.m_PlotValues[k - 1];
    if (k >= m_nColumns) continue;  // no such column: no crossing
    KZ_Var1D& col = m_Columns[k];
    col.MakePlotValues(false, false);
    const int m = std::min({col.m_nCount, x.m_nCount, static_cast<int>(col.m_PlotValues.size())});
    const auto& p = col.m_PlotValues;
    const auto& xs = x.m_PlotValues;
    for (int i = 1; i < m; ++i) {
      // The product is ≤ 0 when the level lies between two samples or on one of them. For p = 2, 5
      // and L = 3, the crossing x is xs[i-1] + 1 × (xs[i] - xs[i-1]) / 3.
      if ((L - p[i - 1]) * (L - p[i]) <= 0) {
        // Two samples both at the level (a flat stretch) cross it where the first one is.
        dest->m_ppData[1][k - 1] =
            p[i] == p[i - 1]
                ? xs[i - 1]
                : xs[i - 1] + (L - p[i - 1]) * (xs[i] - xs[i - 1]) / (p[i] - p[i - 1]);
        break;
      }
    }
  }
  dest->m_nColumns = 2;
  dest->m_nRows = n;
  dest->m_Columns[0].SetAll(n, h.m_fPlotMin, h.m_fPlotMax, h.m_strTitle, h.m_strUnit, KZ_AXIS_X);
  // The crossing column takes the range and title of x column 0.
  dest->m_Columns[1].SetAll(n, x.m_fPlotMin, x.m_fPlotMax, x.m_strTitle, x.m_strUnit, KZ_AXIS_Y);
}

bool KZ_MultiVarObj::HasFreeColumn() {
  // A negative m_nColumns also counts as no free column.
  if (m_nColumns >= 0 && m_nColumns < m_nColumnCapacity) return true;
  plat::AfxMessageBox(
      plat::Format("The table has no free column (%d of %d in use): the column was not added.",
                   m_nColumns, m_nColumnCapacity),
      MB_OK | MB_ICONWARNING);
  return false;
}

namespace {

// Takes the first free column, whose n rows the caller has written, into the table with
// its range and title; returns the new column count.
int TakeDerivedColumn(KZ_MultiVarObj& t, int n, const std::string& title) {
  KZ_Var1D& c = t.m_Columns[t.m_nColumns];
  c.m_nCount = n;
  c.UpdateRange();
  c.m_strTitle = title;
  return ++t.m_nColumns;
}

}  // namespace

int KZ_MultiVarObj::AddScaledColumn(int column, float factor) {
  if (column < 0 || column >= m_nColumns || !HasFreeColumn()) return 0;
  // The row count always comes from column 0, not from the source column.
  const int m = m_nColumns, n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
  for (int i = 0; i < n; ++i) m_ppData[m][i] = factor * m_ppData[column][i];
  return TakeDerivedColumn(*this, n, plat::Format("[%d]*%.1f", column, factor));
}

int KZ_MultiVarObj::AddSumColumn(int first, int last, std::uint32_t axisFlags) {
  if (!HasFreeColumn()) return 0;
  const int m = m_nColumns, n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
  double* out = m_ppData[m];
  std::fill(out, out + n, 0.0);
  int matched = -1;
  for (int k = std::max(first, 0); k <= std::min(last, m_nColumns - 1); ++k) {
    // The axis flags must match exactly, so columns that carry several flags are not summed under
    // just one of them.
    if (m_Columns[k].m_nAxisFlags != axisFlags) continue;
    for (int i = 0; i < n; ++i) out[i] += m_ppData[k][i];
    matched = k;
  }
  KZ_Var1D& c = m_Columns[m];
  c.m_nCount = n;
  if (matched >= 0) {
    const KZ_Var1D& src = m_Columns[matched];
    // The sum takes its range and style from the last matching column, not from the sum's own
    // values.
    c.SetRange(src.m_dMin, src.m_dMax);
    c.m_nPlotStyle = src.m_nPlotStyle;
    c.m_nLog = src.m_nLog;
    c.m_nAxisFlags = src.m_nAxisFlags;
  } else {
    c.UpdateRange();
  }
  c.m_strTitle = plat::Format("Sum[%d, %d]", first, last);
  return ++m_nColumns;
}

int KZ_MultiVarObj::AddCorrelationColumn(int a, int b) {
  if (a < 0 || b < 0 || a >= m_nColumns || b >= m_nColumns || !HasFreeColumn()) return 0;
  const int m = m_nColumns, n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
  if (n > 0) KZ_Correl(m_ppData[a], m_ppData[b], n, m_ppData[m]);
  return TakeDerivedColumn(*this, n, plat::Format("CC[%d, %d]", a, b));
}

int KZ_MultiVarObj::AddIntegralColumn(int column) {
  const int xc = FirstXColumn();
  if (xc < 0 || column < 0 || column >= m_nColumns || !HasFreeColumn()) return 0;
  const int m = m_nColumns, n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
  const double *x = m_ppData[xc], *y = m_ppData[column];
  double* out = m_ppData[m];
  if (n > 0) out[0] = 0.0;
  // Trapezoid rule: for x = 0, 1, 2 and y = 0, 2, 2 the result is 0, 1, 3.
  for (int i = 1; i < n; ++i) out[i] = out[i - 1] + (y[i] + y[i - 1]) / 2 * (x[i] - x[i - 1]);
  return TakeDerivedColumn(*this, n, plat::Format("Int([%d]*d[%d])", column, xc));
}

int KZ_MultiVarObj::AddDerivativeColumn(int column) {
  const int xc = FirstXColumn();
  if (xc < 0 || column < 0 || column >= m_nColumns || !HasFreeColumn()) return 0;
  const int m = m_nColumns, n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
  const double *x = m_ppData[xc], *y = m_ppData[column];
  double* out = m_ppData[m];
  if (n == 1) out[0] = 0.0;  // no slope from one point
  if (n >= 2) {
    // The ends use one-sided slopes; inside, each value is the mean of the slopes on either side.
    // For x = 0, 1, 2 and y = 0, 1, 3 the result is 1, 1.5, 2.
    out[0] = (y[1] - y[0]) / (x[1] - x[0]);
    out[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (int i = 1; i + 1 < n; ++i)
      out[i] = ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) + (y[i] - y[i - 1]) / (x[i] - x[i - 1])) / 2;
  }
  return TakeDerivedColumn(*this, n, plat::Format("d[%d]/d[%d]", column, xc));
}

void KZ_MultiVarObj::MoveColumn(int to, int from, int n) {
  std::copy(m_ppData[from], m_ppData[from] + n, m_ppData[to]);
  KZ_CopyColumnSettings(m_Columns[to], m_Columns[from]);
}

int KZ_MultiVarObj::RemoveColumn(int column) {
  if (column < 0 || column >= m_nColumns) return 0;
  // Removing the last column only lowers the count; its data stay in the block.
  if (column < m_nColumns - 1) {
    const int n = std::min(m_Columns[0].m_nCount, m_nRowCapacity);
    for (int c = column; c + 1 < m_nColumns; ++c) MoveColumn(c, c + 1, n);
  }
  return --m_nColumns;
}

int KZ_MultiVarObj::RemoveUnselectedColumns() {
  const int n = m_nColumns > 0 ? std::min(m_Columns[0].m_nCount, m_nRowCapacity) : 0;
  int kept = 0;
  for (int c = 0; c < m_nColumns; ++c) {
    if (!m_Columns[c].m_nAxisFlags) continue;
    // Since kept ≤ c, moving a column down never overwrites a column that has not been read yet.
    if (kept != c) MoveColumn(kept, c, n);
    ++kept;
  }
  // 0 both when every column is kept and when none is.
  if (kept == m_nColumns) return 0;
  return m_nColumns = kept;
}
