// The result of a catalog query: texts in row-major order. When a query
// returns rows, row 1 holds the column names and rows = data rows + 1; an
// empty result has rows 1 and cols 0; a failed query has rows 0.
#pragma once
#include <string>
#include <vector>

struct QueryTable {
  int rows = 0;
  int cols = 0;
  std::vector<std::string> cells;

  // Row and column count from 1, as the program counts them.
  const std::string& At(int row, int col) const {
    static const std::string empty;
    if (row < 1 || col < 1 || row > rows || col > cols) return empty;
    size_t index = static_cast<size_t>(row - 1) * static_cast<size_t>(cols) + static_cast<size_t>(col - 1);
    return index < cells.size() ? cells[index] : empty;
  }
  void Clear() {
    rows = cols = 0;
    cells.clear();
  }
};
