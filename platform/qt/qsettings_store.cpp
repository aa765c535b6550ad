/*
 * Stores named 8-bit text settings under one QSettings section, passing each value through the
 * program's 8-bit text conversion so that every byte survives. An explicit file is read in INI
 * format; otherwise QSettings uses its own locations for the vendor and program. filesRead lists
 * the paths those locations stand for, so checkFiles can refuse an unreadable or oversized one.
 * Each put and remove is written at once and reports QSettings' status.
 */
#include "platform/qt/qsettings_store.h"

#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <system_error>

#include "app/atomic_file.h"
#include "platform/com/windows1252.h"

namespace tovrik::platform {
namespace {

// Settings values are 8-bit program text; QSettings holds them as Unicode so that the file
// stays readable and every byte survives the round trip.
QString toQString(std::string_view bytes) {
  const std::u16string wide = text::widen(bytes);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string fromQString(const QString& value) {
  std::string bytes;
  text::narrow(std::u16string_view(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<size_t>(value.size())),
               bytes);
  return bytes;
}

QString key(std::string_view name) {
  // A name such as "width" becomes the key kSettingsSection followed by "/width".
  return toQString(kSettingsSection) + QLatin1Char('/') + toQString(name);
}

}  // namespace

std::vector<std::filesystem::path> QSettingsStore::filesRead(const std::optional<std::filesystem::path>& file) {
  if (file) return {*file};
  // Qt's own order: the user's folder first, then the system's; the program's file, then the
  // vendor's.
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  folders.append(QLibraryInfo::path(QLibraryInfo::SettingsPath));
  std::vector<std::filesystem::path> files;
  const std::string vendor(kSettingsVendor);
  for (const QString& folder : folders) {
    const std::filesystem::path base = folder.toStdString();
    files.push_back(base / vendor / (std::string(kSettingsProgram) + ".conf"));
    // There are two paths per folder: the program's file in the vendor's subfolder, then the
    // vendor-wide file.
    files.push_back(base / (vendor + ".conf"));
  }
  return files;
}

bool QSettingsStore::checkFiles(const std::optional<std::filesystem::path>& file, std::string& error) {
  for (const std::filesystem::path& path : filesRead(file)) {
    std::error_code ec;
    // A path known not to exist is skipped; when exists itself fails, regularFileSize is left to
    // report the reason.
    if (!std::filesystem::exists(path, ec) && !ec) continue;
    uint64_t size = 0;
    if (!app::regularFileSize(path, size, &error)) return false;
    if (size > kSettingsFileLimit) {
      error = path.string() + " is larger than " + std::to_string(kSettingsFileLimit) + " bytes";
      return false;
    }
  }
  return true;
}

struct QSettingsStore::Impl {
  std::unique_ptr<QSettings> settings;
};

QSettingsStore::QSettingsStore(std::optional<std::filesystem::path> file) : impl_(std::make_unique<Impl>()) {
  if (file) {
    impl_->settings = std::make_unique<QSettings>(QString::fromStdString(file->string()), QSettings::IniFormat);
  } else {
    impl_->settings = std::make_unique<QSettings>(toQString(kSettingsVendor), toQString(kSettingsProgram));
  }
}

QSettingsStore::~QSettingsStore() = default;

std::string QSettingsStore::get(std::string_view name, std::string_view fallback) const {
  const QVariant value = impl_->settings->value(key(name));
  // An absent key gives the fallback, while a stored empty string stays empty.
  if (!value.isValid()) return std::string(fallback);
  return fromQString(value.toString());
}

bool QSettingsStore::contains(std::string_view name) const { return impl_->settings->contains(key(name)); }

bool QSettingsStore::put(std::string_view name, std::string_view value) {
  impl_->settings->setValue(key(name), toQString(value));
  // sync writes at once, so a failed write shows in status now rather than later.
  impl_->settings->sync();
  return impl_->settings->status() == QSettings::NoError;
}

bool QSettingsStore::remove(std::string_view name) {
  impl_->settings->remove(key(name));
  impl_->settings->sync();
  return impl_->settings->status() == QSettings::NoError;
}

}  // namespace tovrik::platform
