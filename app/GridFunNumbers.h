// How the sheets read the numbers typed into their cells. One reader, ReadCellNumbers, both
// decides whether a cell takes a text and gives every command the numbers it reads, so that
// a cell never shows one number while a command uses another. It skips a label ("Ns=",
// "x,y,z="), reads numbers with '.' as the decimal point and a list's numbers separated by
// commas.
#pragma once
#include <string>
#include <vector>

// The number at the start of `text` (a '+' allowed before it, but not before another sign):
// where it ends, or `text` when none starts there. A number beyond a double's range is read
// as +-HUGE_VAL; one too small for a double to hold as anything but 0 sets *tiny (may be null).
const char* NumberAt(const char* text, const char* end, double* v, bool* tiny = nullptr);

// The numbers a cell's text holds: those after its label (a '=' after '+' or '*' belongs
// to a step), separated by commas or blanks, then whatever follows them apart by a blank (a
// unit, "log") or a comma (a step "*=10"). A number with letters glued to it ("0x10", "5mm")
// is no number: `bad` names it.
struct CellNumbers {
  std::vector<double> values;
  std::string bad;   // a field among the numbers that is no number
  std::string tail;  // what follows the numbers
  std::string tiny;  // a number too small for a double, read as 0
};
CellNumbers ReadCellNumbers(const std::string& text);

// The first number of a cell's text as the commands use it: as ReadCellNumbers reads it
// (0 when it reads none), times the factor of the unit after it when `unit`.
double CellValue(const std::string& text, bool unit);

// The whole number a count's cell holds, as the commands use it and the cell's check reads
// it: exactly one number (after a label, if any), no unit or other text after it, a whole
// number from `low` to `high`. False, with *v untouched, for any other text: a cell refuses
// what this cannot read whole, and a command never truncates 2.5 into 2.
bool CellWholeNumber(const std::string& text, long long low, long long high, long long* v);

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
// takes exactly one number per name, separated by commas, no field empty, each one a float
// holds; after the last one a unit only where the cell was laid out with `unit` (empty:
// none), standing apart by a blank, and only one that reads as that unit. The reason starts
// with " takes", for the caller to put the cell's name before it.
// With `step`, a step field ("*=1.02" or "+=5", a finite number after it) follows the
// numbers, itself after a comma.
std::string WhyListNotTaken(const std::string& text, const std::vector<std::string>& names,
                            const std::string& unit, std::string* taken, bool step = false);

// Why `text` (without the blanks around it) is not taken by a cell that holds `count`
// numbers, each within +-`limit` (FLT_MAX: a float, which also cannot hold a number too
// small to be anything but 0; DBL_MAX: a double); empty when it is. After the numbers a unit
// only where the cell was laid out with `unit` (empty: none), and only one that reads as that
// unit. A one-number cell refuses a second number, and names a decimal comma. The reason
// starts with " takes".
std::string WhyNumbersNotTaken(const std::string& text, int count, const std::string& unit,
                               double limit);
