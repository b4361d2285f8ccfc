#pragma once
// One page of the popover (the figures, or the settings): a vertically
// scrolling column of sections, 14 pixels apart with 14 pixels of padding,
// and an overlay scroll indicator that takes no width from the cards. The
// content widget stays for the page's life; sections are added once.

#include <QScrollArea>

class QScrollBar;
class QVBoxLayout;

namespace brimvale {

class PopoverPage : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kPadding = 14;

  explicit PopoverPage(QWidget* parent = nullptr);

  QVBoxLayout* sections() const { return sections_; }
  QWidget* content() const { return content_; }
  // The height the content needs at `width`.
  int contentHeight(int width) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeBar();

  QWidget* content_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  QScrollBar* overlay_ = nullptr;
};

}  // namespace brimvale
