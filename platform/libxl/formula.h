// Formula texts and the parsed token form (rgce) of BIFF8 FORMULA records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace xl {

// The error values of cells and formulas: their text and the code that
// BIFF records and formula tokens store.
struct ErrorValue {
  const char* text;
  uint8_t code;
};
inline constexpr ErrorValue kErrorValues[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F},
                                              {"#REF!", 0x17},  {"#NAME?", 0x1D},  {"#NUM!", 0x24},
                                              {"#N/A", 0x2A}};

// Text of an error code; a code that is none of them reads as #N/A.
inline const char* ErrorValueText(int code) {
  for (const ErrorValue& e : kErrorValues)
    if (e.code == code) return e.text;
  return "#N/A";
}

struct FormulaContext {
  int row = 0, col = 0;                   // the cell the formula belongs to (relative tokens)
  const std::vector<std::string>* sheetNames = nullptr;  // for 3-D references through EXTERNSHEET
  const std::vector<int>* externSheets = nullptr;        // XTI index -> sheet index (-1 unknown)
  bool biff5 = false;
};

// Text of a token array, without "="; false when a token is not understood.
bool DecompileFormula(const uint8_t* rgce, size_t size, const FormulaContext& ctx, std::string& text);

// Tokens of a formula text (A1 notation, without "="); false when the text
// uses something the writer cannot express. With the book's sheet names,
// references to other sheets become 3-D references whose EXTERNSHEET entry
// is the sheet's index.
bool CompileFormula(const std::string& text, std::vector<uint8_t>& rgce,
                    const std::vector<std::string>* sheetNames = nullptr);

}  // namespace xl
