/*
 * Provides a built-in stroke font for OpenGL text and captures the frame to a 24-bit BMP. Each
 * character's shape string is parsed once, on the first use of TheFont, into an int array of
 * strokes. KZ_glGlyph exposes that array, and DrawGlyph emits it as immediate-mode primitives,
 * either directly or compiled into 256 display lists by KZ_glFontGlyphs. KZ_glDrawText places and
 * scales a string and draws it through either path. KZ_glReadFrame reads the viewport in BMP row
 * layout, and KZ_glSaveFrameBMP writes it behind a 54-byte header through an AtomicFile.
 */
#include "base/plot/glview/KZ_glText.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

namespace {

// The font's shapes, in a cell 100 wide with the baseline at y = 0 and capitals 100 high:
// strokes separated by ';', each a line strip of "x,y" points; a stroke starting with 'P'
// is a filled polygon. Lower-case letters use the capitals' shapes.
const char* Shape(unsigned char c) {
  switch (c) {
    case '0':
      return "0,0 80,0 80,100 0,100 0,0;0,0 80,100";
    case '1':
      return "20,80 40,100 40,0;20,0 60,0";
    case '2':
      return "0,100 80,100 80,50 0,50 0,0 80,0";
    case '3':
      return "0,100 80,100 80,0 0,0;0,50 80,50";
    case '4':
      return "0,100 0,50 80,50;80,100 80,0";
    case '5':
      return "80,100 0,100 0,50 80,50 80,0 0,0";
    case '6':
      return "80,100 0,100 0,0 80,0 80,50 0,50";
    case '7':
      return "0,100 80,100 30,0";
    case '8':
      return "0,0 80,0 80,100 0,100 0,0;0,50 80,50";
    case '9':
      return "80,50 0,50 0,100 80,100 80,0 0,0";
    case 'A':
      return "0,0 40,100 80,0;20,50 60,50";
    case 'B':
      return "0,0 0,100 60,100 80,75 60,50 0,50;60,50 80,25 60,0 0,0";
    case 'C':
      return "80,0 0,0 0,100 80,100";
    case 'D':
      return "0,0 0,100 50,100 80,70 80,30 50,0 0,0";
    case 'E':
      return "80,0 0,0 0,100 80,100;0,50 60,50";
    case 'F':
      return "0,0 0,100 80,100;0,50 60,50";
    case 'G':
      return "80,100 0,100 0,0 80,0 80,40 40,40";
    case 'H':
      return "0,0 0,100;80,0 80,100;0,50 80,50";
    case 'I':
      return "40,0 40,100;20,0 60,0;20,100 60,100";
    case 'J':
      return "0,30 0,0 60,0 60,100";
    case 'K':
      return "0,0 0,100;80,100 0,50 80,0";
    case 'L':
      return "0,100 0,0 60,0";
    case 'M':
      return "0,0 0,100 40,50 80,100 80,0";
    case 'N':
      return "0,0 0,100 80,0 80,100";
    case 'O':
      return "0,0 80,0 80,100 0,100 0,0";
    case 'P':
      return "0,0 0,100 80,100 80,50 0,50";
    case 'Q':
      return "0,0 80,0 80,100 0,100 0,0;50,30 80,0";
    case 'R':
      return "0,0 0,100 80,100 80,50 0,50 80,0";
    case 'S':
      return "80,100 0,100 0,50 80,50 80,0 0,0";
    case 'T':
      return "0,100 80,100;40,100 40,0";
    case 'U':
      return "0,100 0,0 80,0 80,100";
    case 'V':
      return "0,100 40,0 80,100";
    case 'W':
      return "0,100 20,0 40,50 60,0 80,100";
    case 'X':
      return "0,0 80,100;0,100 80,0";
    case 'Y':
      return "0,100 40,50 80,100;40,50 40,0";
    case 'Z':
      return "0,100 80,100 0,0 80,0";
    case '.':
      return "P35,0 45,0 45,10 35,10";
    case ',':
      return "45,10 35,-10";
    case '-':
      return "10,50 70,50";
    case '+':
      return "10,50 70,50;40,20 40,80";
    case ':':
      return "40,20 40,30;40,70 40,80";
    case ';':
      return "40,70 40,80;40,30 30,10";
    case '/':
      return "0,0 80,100";
    case '\\':
      return "0,100 80,0";
    case '(':
      return "60,100 30,70 30,30 60,0";
    case ')':
      return "20,100 50,70 50,30 20,0";
    case '[':
      return "60,100 30,100 30,0 60,0";
    case ']':
      return "20,100 50,100 50,0 20,0";
    case '=':
      return "10,35 70,35;10,65 70,65";
    case '_':
      return "0,-10 80,-10";
    case '*':
      return "40,20 40,80;15,35 65,65;15,65 65,35";
    case '%':
      return "0,0 80,100;0,100 0,80 20,80 20,100 0,100;60,0 60,20 80,20 80,0 60,0";
    case '<':
      return "80,100 0,50 80,0";
    case '>':
      return "0,100 80,50 0,0";
    case '\'':
      return "40,100 40,75";
    case '"':
      return "30,100 30,75;50,100 50,75";
    case '#':
      return "20,0 30,100;50,0 60,100;0,35 80,35;0,65 80,65";
    case '|':
      return "40,0 40,100";
    case '!':
      return "40,100 40,30;40,10 40,0";
    case '?':
      return "0,100 80,100 80,50 40,50 40,30;40,10 40,0";
    case '^':
      return "10,70 40,100 70,70";
    case '~':
      return "0,50 20,60 60,40 80,50";
    case '@':
      return "60,30 30,30 30,70 60,70 60,30 80,30 80,100 0,100 0,0 80,0";
    case '&':
      return "80,0 0,80 30,100 50,80 0,30 0,0 50,0 80,40";
    case '$':
      return "80,90 0,90 0,50 80,50 80,10 0,10;40,100 40,0";
    default:
      break;
  }
  // Lower-case letters recurse once into their capital. Any other byte without a case, space
  // included, has no shape and draws as an empty cell.
  if (c >= 'a' && c <= 'z') return Shape(static_cast<unsigned char>(c - 'a' + 'A'));
  return nullptr;
}

// The glyph table in the stroke encoding, built once from the shapes.
struct Font {
  // The table is indexed by byte value. Each stroke is stored as its type (1 line strip, 3
  // polygon), its point count, then its x,y pairs, and the glyph ends in -1. '1' becomes 1, 3, 20,
  // 80, 40, 100, 40, 0, 1, 2, 20, 0, 60, 0, -1. Bytes without a shape keep an empty vector.
  std::array<std::vector<int>, 256> glyphs;
  Font() {
    for (int c = 0; c < 256; ++c) {
      const char* s = Shape(static_cast<unsigned char>(c));
      if (!s) continue;
      std::vector<int>& g = glyphs[c];
      while (*s) {
        int type = 1;
        if (*s == 'P') type = 3, ++s;
        std::vector<int> pts;
        while (*s && *s != ';') {
          int x = 0, y = 0, used = 0;
          // %n gives the number of characters the pair consumed, so the pointer moves past it; the
          // spaces between pairs are skipped afterwards.
          if (std::sscanf(s, "%d,%d%n", &x, &y, &used) != 2) break;
          pts.push_back(x);
          pts.push_back(y);
          s += used;
          while (*s == ' ') ++s;
        }
        g.push_back(type);
        g.push_back(static_cast<int>(pts.size() / 2));
        g.insert(g.end(), pts.begin(), pts.end());
        // Skipping the ';' starts the next stroke, whose leading 'P', if present, marks it as a
        // polygon.
        if (*s == ';') ++s;
      }
      g.push_back(-1);
    }
  }
};

const Font& TheFont() {
  // The function-local static is built on the first call, and C++ runs that initialisation once,
  // even across threads.
  static const Font font;
  return font;
}

// One glyph at the current position, then the position moves one cell (100) along x.
void DrawGlyph(unsigned char c) {
  const int* g = KZ_glGlyph(c);
  while (g && *g != -1) {
    const int type = g[0], n = g[1];
    // Type 2 (separate segments) is drawn as GL_LINES, though the parser only produces types 1 and
    // 3.
    glBegin(type == 1 ? GL_LINE_STRIP : type == 2 ? GL_LINES : GL_POLYGON);
    for (int i = 0; i < n; ++i)
      glVertex2i(static_cast<GLint>(std::lround(g[2 + 2 * i] * 0.75)), g[3 + 2 * i]);
    glEnd();
    g += 2 + 2 * n;
  }
  // The advance is part of the glyph, so a display list compiled from it also moves the position,
  // and glCallLists then lays a string out left to right.
  glTranslatef(100.0f, 0.0f, 0.0f);
}

}  // namespace

const int* KZ_glGlyph(unsigned char c) {
  const std::vector<int>& g = TheFont().glyphs[c];
  return g.empty() ? nullptr : g.data();
}

void KZ_glFontGlyphs() {
  // Only the first list is checked; once it exists, all 256 are taken as compiled. List
  // kFirstGlyphList + c holds byte c, which the glListBase call in KZ_glDrawText relies on.
  if (glIsList(kFirstGlyphList)) return;
  for (unsigned c = 0; c < 256; ++c) {
    glNewList(kFirstGlyphList + c, GL_COMPILE);
    DrawGlyph(static_cast<unsigned char>(c));
    glEndList();
  }
}

void KZ_glDrawText(double x, double y, double z, const std::string& text, float size,
                   unsigned flags, bool useLists) {
  const double n = static_cast<double>(text.size());
  // The push and the pop undo the placement, the scale and every glyph advance, so the caller's
  // current matrix is left unchanged.
  glPushMatrix();
  // The low three bits pick the horizontal placement and the rest pick the vertical. Each glyph
  // advances 100 units before the size/100 scale, so the string is n * size wide. With size 10 and
  // "abc", h = 6 gives dx = -15, which centres the string on x; h = 2 ends it at x.
  const unsigned h = flags & 7, v = flags & 0xF8;
  const double dx = h == 2 ? -n * size : h == 6 ? -n * size / 2 : 0.0;
  // Capitals span 0 to size above the shifted baseline: v = 0 puts their top at y, v = 24 centres
  // them on y, and other values keep the baseline at y.
  const double dy = v == 0 ? -size : v == 24 ? -size / 2.0 : 0.0;
  glTranslated(x + dx, y + dy, z);
  glScaled(size / 100.0, size / 100.0, size);
  if (useLists) {
    KZ_glFontGlyphs();
    // Saving the list bit restores the caller's glListBase afterwards.
    glPushAttrib(GL_LIST_BIT);
    glListBase(kFirstGlyphList);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
    glPopAttrib();
  } else {
    for (unsigned char c : text) DrawGlyph(c);
  }
  glPopMatrix();
}

std::vector<unsigned char> KZ_glReadFrame(int* w, int* h) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  *w = viewport[2];
  *h = viewport[3];
  // w and h are reported even when the viewport is empty and no pixels come back.
  if (*w <= 0 || *h <= 0) return {};
  // Rows are padded to a multiple of 4 bytes, as GL_PACK_ALIGNMENT 4 makes glReadPixels write them
  // and as BMP rows are laid out: w = 3 gives 9 bytes, padded to 12.
  const std::size_t row = ((static_cast<std::size_t>(*w) * 24 + 31) / 32) * 4;
  std::vector<unsigned char> pixels(row * *h);
  // Setting the pack state here keeps the caller's settings from changing the layout. Rows come
  // bottom-up in BGR order, which is a BMP's own order when its height is positive.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, *w, *h, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void KZ_glSaveFrameBMP(const std::string& path, std::string* reason) {
  std::string ignored;
  // A null reason is replaced by a local string, so the body can always set why.
  std::string& why = reason ? *reason : ignored;
  why.clear();
  int w = 0, h = 0;
  const std::vector<unsigned char> pixels = KZ_glReadFrame(&w, &h);
  // A view of no pixels (hidden, or not made yet) has no picture to keep: an empty file
  // would replace an earlier snapshot.
  if (pixels.empty()) {
    why = "the 3-D view shows no picture (its drawing area is empty)";
    return;
  }
  plat::AtomicFile f;
  if (!f.Open(path, "wb")) {
    why = f.Reason();
    return;
  }
  const std::uint32_t image = static_cast<std::uint32_t>(pixels.size());
  // The header is a 14-byte file header followed by the 40-byte BITMAPINFOHEADER. Its fields are
  // the file size at 2, the pixel offset at 10, the width at 18, the height at 22 (positive, so
  // rows run bottom-up), planes at 26, bits per pixel at 28 and the image size at 34. The
  // zero-filled fields include compression (BI_RGB), resolution and palette counts.
  unsigned char head[54] = {'B', 'M'};
  le::PutU32(head + 2, 54 + image);
  le::PutU32(head + 10, 54);
  le::PutU32(head + 14, 40);
  le::PutU32(head + 18, static_cast<std::uint32_t>(w));
  le::PutU32(head + 22, static_cast<std::uint32_t>(h));
  le::PutU16(head + 26, 1);
  le::PutU16(head + 28, 24);
  le::PutU32(head + 34, image);
  f.Write(head, sizeof head);
  f.Write(pixels.data(), pixels.size());
  if (!f.Commit()) why = f.Reason();  // an old snapshot stays whole
}
