// How the sheets read the numbers typed into their cells, so that a cell takes only a text
// that the code reading it later reads as the cell shows it. The readers skip a label
// ("Ns=", "x,y,z="), read numbers with '.' as the decimal point and a list's numbers
// separated by commas.
#pragma once
#include <string>
#include <vector>

// The numbers a cell's text holds: those after its label (a '=' after '+' or '*' belongs
// to a step), separated by commas or blanks, then whatever follows them (a unit, "log", a
// step "*=10").
struct CellNumbers {
  std::vector<double> values;
  std::string bad;   // a field among the numbers that is no number
  std::string tail;  // what follows the numbers
};
CellNumbers ReadCellNumbers(const std::string& text);

bool IsBlank(char c);
// The text without the blanks around it.
std::string Trimmed(const std::string& text);
// The text in double quotes, cut after 60 characters.
std::string Quoted(const std::string& text);

// The names of a list cell's label ("x,y,z=1,2,3": x, y and z), one per number its reader
// reads; none when the label names one value or the text has no label.
std::vector<std::string> ListNames(const std::string& text);

// Why `text` (without the blanks around it) is not taken by a list cell of `names`: empty
// when it is, with `taken` (may be null) set to the text the cell is to show. The cell
// takes exactly one number per name, separated by commas, no field empty; after the last
// one a unit only where the cell held one, standing apart by a blank. The reason starts
// with " takes", for the caller to put the cell's name before it.
// With `step`, a step field ("*=1.02" or "+=5", a finite number after it) follows the
// numbers, itself after a comma.
std::string WhyListNotTaken(const std::string& text, const std::vector<std::string>& names,
                            bool unit, std::string* taken, bool step = false);

// Why `text` (without the blanks around it) is not taken by a cell that holds `count`
// numbers (a tail after them allowed when `tail`), each finite and within +-`limit`;
// empty when it is. A one-number cell refuses a second number, and names a decimal comma.
// The reason starts with " takes".
std::string WhyNumbersNotTaken(const std::string& text, int count, bool tail, double limit);
