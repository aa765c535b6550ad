#pragma once
// The progress dialog: a small modeless window with the total bar, the status text and the
// transfer bar, drawn as the progress model says; it runs the waiting events at every step.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

#include "window/progress_model.h"

namespace tovrik::shell {

class ProgressDialog final : public QDialog, public window::ProgressSurface {
 public:
  ProgressDialog();

  void showDialog(std::string_view caption) override;
  void hideDialog() override;
  void setStatus(std::string_view text) override;
  void setTotalBar(uint32_t range, uint32_t position) override;
  void setTransferBar(uint32_t range, uint32_t position) override;
  void pumpEvents() override;

 protected:
  // Escape and the window's close do not end a transfer.
  void reject() override {}

 private:
  QProgressBar total_;
  QLabel status_;
  QProgressBar transfer_;
};

}  // namespace tovrik::shell
