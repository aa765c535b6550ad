/*
 * Carries out the platform Ui with Qt widgets. Message boxes are built from a button table for
 * each MessageButtons value, whose first button is the default and which names an Escape answer.
 * The edit, logon and search dialogs share FormDialog, which puts fields in a form above OK and
 * Cancel and can refuse OK through its acceptable check. Every box and dialog method first checks
 * stopping_, set by stop(), so after a stop nothing opens and each returns its cancelled or Escape
 * answer. Results come back as the program's 8-bit text through fromQt.
 */
#include "shell/qt_ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QValidator>
#include <iostream>

#include "cheats/cheat_text_rules.h"
#include "online/search_criteria.h"
#include "shell/qt_text.h"
#include "window/search_regions.h"

namespace tovrik::shell {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// None and any value outside the listed ones give no icon.
QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Stop:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// The buttons of a box, the first being the default, and the answer for Escape.
struct BoxButtons {
  std::vector<std::pair<QMessageBox::StandardButton, MessageAnswer>> buttons;
  MessageAnswer escape;
  // The buttons' texts, where the program names them itself.
  std::vector<QString> texts = {};
};

// Ok and any value outside the listed ones give a single OK button, whose answer is also the
// Escape answer.
BoxButtons boxButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return {{{QMessageBox::Ok, MessageAnswer::Ok}, {QMessageBox::Cancel, MessageAnswer::Cancel}}, MessageAnswer::Cancel};
    case MessageButtons::YesNo:
      return {{{QMessageBox::Yes, MessageAnswer::Yes}, {QMessageBox::No, MessageAnswer::No}}, MessageAnswer::No};
    case MessageButtons::YesNoCancel:
      return {{{QMessageBox::Yes, MessageAnswer::Yes}, {QMessageBox::No, MessageAnswer::No},
               {QMessageBox::Cancel, MessageAnswer::Cancel}},
              MessageAnswer::Cancel};
    case MessageButtons::RetryCancel:
      return {{{QMessageBox::Retry, MessageAnswer::Retry}, {QMessageBox::Cancel, MessageAnswer::Cancel}},
              MessageAnswer::Cancel};
    case MessageButtons::SaveDiscardCancel:
      // Named by the program, not the desktop theme (which may call Discard "Close without Saving").
      return {{{QMessageBox::Save, MessageAnswer::Save}, {QMessageBox::Discard, MessageAnswer::Discard},
               {QMessageBox::Cancel, MessageAnswer::Cancel}},
              MessageAnswer::Cancel,
              {QStringLiteral("&Save"), QStringLiteral("&Discard"), QStringLiteral("Cancel")}};
    case MessageButtons::Ok:
      break;
  }
  return {{{QMessageBox::Ok, MessageAnswer::Ok}}, MessageAnswer::Ok};
}

// An empty caption is replaced by the program's name, both in the box's title and in the trace
// line.
std::string_view captionOrProgramName(std::string_view caption) {
  return caption.empty() ? platform::kProgramName : caption;
}

// Title bars draw their text in a font that may be larger than the dialog's, beside an icon and
// three buttons.
constexpr int kTitleWidthPercent = 130;
constexpr int kTitleBarButtonsWidth = 140;

// A dialog with its fields in a form and OK (the default button) and Cancel below.
class FormDialog : public QDialog {
 public:
  FormDialog(QWidget* parent, std::string_view title) : QDialog(parent) {
    setWindowTitle(toQt(title));
    setModal(true);
    form_ = new QFormLayout;
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
      // With no acceptable check set OK always closes the dialog; otherwise the check decides.
      if (!acceptable || acceptable()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(box);
    // Wide enough that the window manager's title bar shows the whole title beside its buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle());
    // For example a bold title 200 pixels wide asks for at least 200 * 130 / 100 + 140 = 400
    // pixels.
    setMinimumWidth(titleWidth * kTitleWidthPercent / 100 + kTitleBarButtonsWidth);
  }
  QFormLayout* form() { return form_; }
  // Asked on OK; the dialog stays open when it answers false.
  std::function<bool()> acceptable;

 protected:
  // Typing goes to the first field, never to the buttons.
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // itemAt(0, FieldRole) is the first row's field; when that row holds no widget, focus stays
    // where Qt put it.
    if (QLayoutItem* first = form_->itemAt(0, QFormLayout::FieldRole); first && first->widget()) {
      first->widget()->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  QFormLayout* form_;
};

QLineEdit* lineEdit(FormDialog& dialog, const QString& label, std::string_view text, size_t limit) {
  auto* edit = new QLineEdit(toQt(text));
  // A limit of 0 leaves Qt's own maximum length in place, as the logon and search fields ask.
  if (limit > 0) edit->setMaxLength(static_cast<int>(limit));
  dialog.form()->addRow(label, edit);
  return edit;
}

// The Edit Code field holds only hexadecimal digits in upper case, however text arrives
// (typing, pasting, an input method).
class CodeValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    // The text is first rewritten in place by the code-field rules; any character still outside
    // 0-9 and A-F makes the edit Invalid, and Qt refuses that change.
    input = toQt(cheats::codeFieldText(fromQt(input)));
    for (QChar ch : input) {
      const bool hex = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F');
      if (!hex) return Invalid;
    }
    return Acceptable;
  }
};

// Lets through only the keys the Edit Code dialog passes on.
class CodeKeyFilter final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only key presses are judged; every other event gets QObject's default handling.
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A key that matches none of the cases below keeps the default CodeKey, and codeKeyPassed
    // decides on it like any other.
    cheats::CodeKey code;
    const int k = key->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      code.kind = cheats::CodeKey::Kind::Enter;
    } else if (k == Qt::Key_Backspace) {
      code.kind = cheats::CodeKey::Kind::Backspace;
    } else if (k >= Qt::Key_0 && k <= Qt::Key_9) {
      // Digits from the number pad are told apart by the keypad modifier.
      code.kind = (key->modifiers() & Qt::KeypadModifier) ? cheats::CodeKey::Kind::NumberPadDigit
                                                           : cheats::CodeKey::Kind::Digit;
      code.character = static_cast<char>('0' + (k - Qt::Key_0));
    } else if (k >= Qt::Key_A && k <= Qt::Key_Z && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      code.kind = cheats::CodeKey::Kind::Letter;
      code.character = static_cast<char>('A' + (k - Qt::Key_A));
    }
    // Returning true swallows the key: the filter eats each key that codeKeyPassed rejects and
    // lets the rest reach the line edit.
    return !cheats::codeKeyPassed(code);
  }
};

}  // namespace

std::string messageTraceLine(std::string_view caption, std::string_view text) {
  std::string line = "message: " + text::toUtf8(captionOrProgramName(caption)) + ": ";
  // The text is converted to UTF-8 and its newlines are written as a backslash and n, so a
  // message's text never breaks the trace line.
  for (char ch : text::toUtf8(text)) {
    if (ch == '\n') {
      line += "\\n";
    } else {
      line += ch;
    }
  }
  return line + "\n";
}

MessageAnswer QtUi::messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons) {
  // The trace line is written and flushed before the box opens, even when a stop then answers the
  // box at once.
  if (trace_) {
    std::cerr << messageTraceLine(caption, text);
    std::cerr.flush();
  }
  const BoxButtons layout = boxButtons(buttons);
  // After stop() no box is shown, and the Escape answer stands in for the choice, for example
  // Cancel for YesNoCancel.
  if (stopping_) return layout.escape;
  QMessageBox box(parent_);
  box.setWindowTitle(toQt(captionOrProgramName(caption)));
  box.setTextFormat(Qt::PlainText);
  box.setText(toQt(text));
  box.setIcon(qtIcon(icon));
  std::vector<std::pair<QAbstractButton*, MessageAnswer>> made;
  // Buttons are added in table order and kept paired with their answers, so the clicked button can
  // be mapped back.
  for (const auto& [standard, answer] : layout.buttons) made.emplace_back(box.addButton(standard), answer);
  // Only SaveDiscardCancel carries texts; they replace the theme's labels in the same order.
  for (size_t i = 0; i < layout.texts.size() && i < made.size(); ++i) made[i].first->setText(layout.texts[i]);
  // made is never empty, because every table boxButtons returns holds at least one button.
  box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
  box.exec();
  for (const auto& [button, answer] : made) {
    if (box.clickedButton() == button) return answer;
  }
  // When none of the made buttons is reported as clicked, the Escape answer is returned.
  return layout.escape;
}

void QtUi::stop() {
  stopping_ = true;
  // The progress dialog refuses a reject: a transfer under way runs to its end.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Rejecting each visible top-level dialog ends its exec(), so a pending message box falls
    // through to its Escape answer and a form dialog returns its cancelled result.
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
  }
}

void QtUi::post(std::function<void()> task) {
  // The queued call on the application object runs the task later from the event loop of that
  // object's thread, never inside the caller.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [task = std::move(task)] { task(); },
                            Qt::QueuedConnection);
}

platform::EditResult QtUi::editName(std::string_view title, std::string_view initialName) {
  // On OK cancelled is set false, so the default result returned here and on Cancel stands for a
  // cancel.
  if (stopping_) return {};
  FormDialog dialog(parent_, title);
  QLineEdit* name = lineEdit(dialog, QString(), initialName, cheats::kNameTypingLimit);
  platform::EditResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.cancelled = false;
  // The typed name is cleaned by the cheat name rules before it is handed back.
  result.text = cheats::cleanGameOrCheatName(fromQt(name->text()));
  return result;
}

platform::EditResult QtUi::editGameName(std::string_view initialName) {
  return editName(cheats::kEditGameNameTitle, initialName);
}

platform::EditResult QtUi::editCheatName(std::string_view initialName) {
  return editName(cheats::kEditCheatNameTitle, initialName);
}

platform::EditResult QtUi::editCode(std::string_view initialCode) {
  if (stopping_) return {};
  FormDialog dialog(parent_, cheats::kEditCodeTitle);
  // The starting code passes through the same field rules as typed text, and the limit caps how
  // much may be typed.
  QLineEdit* code = lineEdit(dialog, QString(), cheats::codeFieldText(initialCode), cheats::kCodeTypingLimit);
  code->setValidator(new CodeValidator(code));
  code->installEventFilter(new CodeKeyFilter(code));
  // OK keeps the dialog open until acceptCode agrees; it is given this Ui so it can show its own
  // message boxes. The references it captures stay valid while exec() runs.
  dialog.acceptable = [&] { return cheats::acceptCode(fromQt(code->text()), *this); };
  platform::EditResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.cancelled = false;
  // The text is returned as the field holds it; the validator has already kept it to upper-case
  // hexadecimal digits.
  result.text = fromQt(code->text());
  return result;
}

platform::EditSaveGameResult QtUi::editSaveGame(std::string_view initialName, std::string_view initialComment) {
  if (stopping_) return {};
  FormDialog dialog(parent_, cheats::kEditSaveGameTitle);
  QLineEdit* name = lineEdit(dialog, QStringLiteral("Save Name"), initialName, cheats::kSaveNameTypingLimit);
  auto* comment = new QPlainTextEdit(toQt(initialComment));
  // Tab moves the focus on instead of typing a tab into the comment.
  comment->setTabChangesFocus(true);
  dialog.form()->addRow(QStringLiteral("Comments"), comment);
  platform::EditSaveGameResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.cancelled = false;
  result.name = cheats::cleanSaveName(fromQt(name->text()));
  // The comment's line ends are rewritten by commentWithCrLf before it is returned.
  result.comment = cheats::commentWithCrLf(fromQt(comment->toPlainText()));
  return result;
}

platform::LogonDialogResult QtUi::configureNetworkLogon(std::string_view userName, std::string_view password) {
  if (stopping_) return {};
  FormDialog dialog(parent_, "Configure Network Logon");
  QLineEdit* user = lineEdit(dialog, QStringLiteral("Username"), userName, 0);
  QLineEdit* secret = lineEdit(dialog, QStringLiteral("Password"), password, 0);
  // The password is shown masked but returned in full on OK.
  secret->setEchoMode(QLineEdit::Password);
  platform::LogonDialogResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.cancelled = false;
  result.userName = fromQt(user->text());
  result.password = fromQt(secret->text());
  return result;
}

platform::SearchDialogResult QtUi::searchNetDatabase(int region) {
  if (stopping_) return {};
  FormDialog dialog(parent_, "Search Net Database");
  auto* regions = new QComboBox;
  for (std::string_view item : window::kSearchRegionItems) regions->addItem(toQt(item));
  // Region values are mapped to combo rows and back by the search-region helpers, so the list
  // order need not follow the region values.
  regions->setCurrentIndex(window::searchRegionItem(region));
  dialog.form()->addRow(QStringLiteral("Region"), regions);
  // The game name always starts empty.
  QLineEdit* game = lineEdit(dialog, QStringLiteral("Game Name"), "", 0);
  platform::SearchDialogResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.cancelled = false;
  result.region = window::searchRegionValue(regions->currentIndex());
  result.gameName = fromQt(game->text());
  return result;
}

}  // namespace tovrik::shell
