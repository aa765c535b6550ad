/*
 * Implements the progress surface on a modeless dialog. showDialog titles and raises it. The two
 * bar setters scale any 32-bit range into a bar's int range. pumpEvents runs the waiting events,
 * so the dialog repaints while the caller's work goes on.
 */
#include "shell/progress_dialog.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "shell/qt_text.h"

namespace tovrik::shell {
namespace {

constexpr int kDialogWidth = 320;

// A bar's range is an int; larger transfers are shown in proportion.
void setBar(QProgressBar& bar, uint32_t range, uint32_t position) {
  constexpr uint32_t most = static_cast<uint32_t>(std::numeric_limits<int>::max());
  if (range > most) {
    // The product is taken in 64 bits so it cannot overflow; for example a range of 4294967295
    // with position 2147483648 becomes a position of about 1073741823 on a range of 2147483647.
    position = static_cast<uint32_t>(uint64_t{position} * most / range);
    range = most;
  }
  // A zero range gets a maximum of 1 while its value stays 0, so the bar shows empty rather than
  // Qt's busy indicator; a position past the range is cut to a full bar.
  bar.setRange(0, static_cast<int>(std::max<uint32_t>(range, 1)));
  bar.setValue(static_cast<int>(std::min(position, range)));
}

}  // namespace

ProgressDialog::ProgressDialog() : QDialog(nullptr) {
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Total")));
  layout->addWidget(&total_);
  status_.setWordWrap(true);
  status_.setMinimumHeight(status_.fontMetrics().height() * 2);
  layout->addWidget(&status_);
  layout->addWidget(&transfer_);
  total_.setTextVisible(false);
  setFixedWidth(kDialogWidth);
}

void ProgressDialog::showDialog(std::string_view caption) {
  setWindowTitle(toQt(caption));
  show();
  raise();
  // Runs the waiting events once, so the dialog is drawn before the caller's work begins.
  pumpEvents();
}

void ProgressDialog::hideDialog() { hide(); }

void ProgressDialog::setStatus(std::string_view text) { status_.setText(toQt(text)); }

void ProgressDialog::setTotalBar(uint32_t range, uint32_t position) { setBar(total_, range, position); }

void ProgressDialog::setTransferBar(uint32_t range, uint32_t position) { setBar(transfer_, range, position); }

void ProgressDialog::pumpEvents() { QCoreApplication::processEvents(); }

}  // namespace tovrik::shell
