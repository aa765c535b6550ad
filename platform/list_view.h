#pragma once
// A list control that the logic fills: rows of 8-bit text, each with a style byte (image index
// in the high nibble, indent in the low nibble) that is also the row's data value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::platform {

class ListView {
 public:
  virtual ~ListView() = default;
  virtual void clear() = 0;
  // Appends a row and returns its index.
  virtual int append(std::string_view text, uint8_t style) = 0;
  virtual int count() const = 0;
  virtual std::string text(int row) const = 0;
  virtual uint8_t style(int row) const = 0;
  virtual void setText(int row, std::string_view text) = 0;

  virtual std::vector<int> selectedRows() const = 0;
  virtual void setSelected(int row, bool selected) = 0;
  virtual void clearSelection() = 0;

  // The first row shown, and scrolling so that `row` is the first row shown (as far as the
  // list allows) or merely visible.
  virtual int topRow() const = 0;
  virtual void setTopRow(int row) = 0;
  virtual void ensureVisible(int row) = 0;

  virtual void setShown(bool shown) = 0;
  virtual bool shown() const = 0;
};

}  // namespace tovrik::platform
