// The online panel's results: the rows of a save search's answer, the results list and the
// details list of the selected save, and the image entries of an update check's answer.
//
// Row order: for each game entry ("response!game"), for each of its titles, one title row
// followed by one row for every save of the game ("response!game!saves!save"). Rows are counted
// from 0 in this order.

#include "online/result_nodes.h"
#include "online/rollout.h"
#include "platform/list_view.h"
#include "platform/ui.h"

namespace tovrik::online {
namespace {

constexpr std::string_view kSearchBadData = "Internet Search\tReturned Bad Data";

bool isResponse(const markup::XmlNode* root) { return root && root->name() == "response"; }

// No description shows no line at all.
std::vector<std::string> descriptionLines(const std::string& description) {
  std::vector<std::string> lines;
  if (description.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = description.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(description.substr(start));
      return lines;
    }
    lines.push_back(description.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

SearchAnswer::SearchAnswer(std::unique_ptr<markup::XmlNode> parsed) : document(std::move(parsed)) {
  if (!isResponse(document.get())) return;
  forEachChild(document.get(), "game", [&](const markup::XmlNode* game) {
    forEachChild(game, "title", [&](const markup::XmlNode* title) {
      rows.push_back({true, true, nullptr, title});
      forEachChild(game, "saves", [&](const markup::XmlNode* saves) {
        forEachChild(saves, "save", [&](const markup::XmlNode* save) {
          rows.push_back({true, false, save, nullptr});
          return true;
        });
        return true;
      });
      return true;
    });
    return true;
  });
}

ResultRow SearchAnswer::row(int n) const {
  return n >= 0 && static_cast<size_t>(n) < rows.size() ? rows[static_cast<size_t>(n)] : ResultRow{};
}

void CRollout::fillResults() {
  ctx_.results.clear();
  if (!result_ || !result_->document) {
    ctx_.ui.messageBox(kSearchBadData, "", platform::MessageIcon::None, platform::MessageButtons::Ok);
    return;
  }
  ctx_.results.setShown(false);
  for (const ResultRow& row : result_->rows) {
    if (row.titleRow) {
      ctx_.results.append(textOf(row.title), kTitleRowStyle);
    } else {
      ctx_.results.append(textOf(childNamed(row.save, "name")), kSaveRowStyle);
    }
  }
  ctx_.results.setShown(true);
}

ResultRow CRollout::findResultRow(int row) const { return result_ ? result_->row(row) : ResultRow{}; }

const markup::XmlNode* CRollout::findRomEntry(int n) const {
  if (!result_ || n < 1 || !isResponse(result_->document.get())) return nullptr;
  const markup::XmlNode* answer = nullptr;
  int names = 0;
  forEachChild(result_->document.get(), "rom", [&](const markup::XmlNode* rom) {
    forEachChild(rom, "name", [&](const markup::XmlNode*) {
      if (++names == n) answer = rom;
      return !answer;
    });
    return !answer;
  });
  return answer;
}

void CRollout::showSaveDetails(std::optional<int> row) {
  if (!row || expectedResultKind_ != 1) return;
  ctx_.details.clear();
  const ResultRow found = findResultRow(*row);
  if (!found.found || found.titleRow) return;
  // The whole description is shown, however many lines it has.
  for (const std::string& line : descriptionLines(textOf(childNamed(found.save, "description")))) {
    ctx_.details.append(line, 0);
  }
}

}  // namespace tovrik::online
