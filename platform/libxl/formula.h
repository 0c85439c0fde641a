// Formula texts and the parsed token form (rgce) of BIFF8 FORMULA records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace xl {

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
