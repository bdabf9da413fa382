/*
 * Draws the video buffer through ncurses and keeps a copy of the cells it sent, so the next draw
 * passes on just those that differ. A change of size or palette, or a call of RedrawAll, overrides
 * that comparison for one draw. The cursor is placed after the cells, and a single doupdate sends
 * the result.
 */
#include "platform/host/terminal_screen.h"

#include "platform/cp437.h"

// Only the functions: the macro forms of ncurses clash with ordinary names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace dkl {

void TerminalScreen::Draw(const VideoAdapter& video, TerminalPalette palette) {
  const uint16_t columns = video.columns();
  const uint16_t rows = video.rows();
  if (columns != shown_columns_ || rows != shown_rows_ || palette != shown_palette_) {
    shown_.assign(static_cast<std::size_t>(columns) * rows, 0);
    shown_columns_ = columns;
    shown_rows_ = rows;
    shown_palette_ = palette;
    ::werase(stdscr);
    // Zero is also a possible cell value, so the zeroed copy alone would leave such cells undrawn.
    redraw_all_ = true;
  }
  const int foregrounds = palette == TerminalPalette::kSixteen ? 16 : 8;
  for (uint16_t row = 0; row < rows; ++row) {
    for (uint16_t column = 0; column < columns; ++column) {
      const uint16_t cell = video.CellAt(column, row);
      uint16_t& shown = shown_[static_cast<std::size_t>(row) * columns + column];
      if (!redraw_all_ && shown == cell) continue;
      shown = cell;
      const auto attribute = static_cast<uint8_t>(cell >> 8);
      const TerminalStyle style = StyleOfAttribute(attribute, palette);
      const wchar_t glyph[2] = {
          style.invisible ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[cell & 0xFF]), L'\0'};
      attr_t attributes = A_NORMAL;
      if (style.bold) attributes |= A_BOLD;
      if (style.blink) attributes |= A_BLINK;
      if (style.reverse) attributes |= A_REVERSE;
      if (style.underline) attributes |= A_UNDERLINE;
      short pair = 0;
      if (palette != TerminalPalette::kMonochrome) {
        // The numbering must match TerminalSession::MakePairs. With 16 foregrounds, attribute 0x1F
        // has background 4 and foreground 15, so the pair is 1 + 4 * 16 + 15 = 80.
        pair = static_cast<short>(1 + style.background * foregrounds + style.foreground);
      }
      cchar_t shape{};
      ::setcchar(&shape, glyph, attributes, pair, nullptr);
      ::mvwadd_wch(stdscr, row, column, &shape);  // the last cell reports ERR and is drawn
    }
  }
  redraw_all_ = false;

  const CursorPosition cursor = video.cursor();
  const int visible = video.cursor_visible() ? 1 : 0;
  if (visible != cursor_shown_) {
    ::curs_set(visible);
    cursor_shown_ = visible;
  }
  // Adding cells moved the window's cursor, so it is put in place last.
  if (visible == 1) ::wmove(stdscr, cursor.row, cursor.column);
  ::wnoutrefresh(stdscr);
  ::doupdate();
}

}  // namespace dkl
