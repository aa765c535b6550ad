/*
 * Lets a second start hand its files to a running program over a local socket named after a hash
 * of a key. handOver first checks the socket file, then writes the encoded list and waits for a
 * single answer byte. listen removes a stale socket, serves new connections and collects each
 * connection's bytes until decodeHandOver reports them complete.
 */
#include "platform/qt/qlocal_single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstdint>
#include <sys/stat.h>

#include "platform/posix/private_folder.h"

namespace tovrik::platform {
namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromLocal8Bit(path.c_str()); }

}  // namespace

std::string instanceSocketName(std::string_view key) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "tovrik-";
  // Sixteen hex digits, most significant first: shift 60 takes bits 63 to 60, and shift 0 takes
  // bits 3 to 0.
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return name + ".socket";
}

QLocalSingleInstance::QLocalSingleInstance(const std::filesystem::path& folder, std::string_view key)
    : socket_(folder / instanceSocketName(key)) {}

QLocalSingleInstance::~QLocalSingleInstance() = default;

HandOver QLocalSingleInstance::handOver(const std::vector<std::filesystem::path>& files, std::string& error) {
  // No socket at all (an empty error) means no program runs; a socket that fails the ownership
  // checks is an error.
  if (!isOwnPrivateSocket(socket_, error)) return error.empty() ? HandOver::NoneRuns : HandOver::Failed;
  const std::string bytes = encodeHandOver(files);
  // The list is encoded before the limits are checked, so both the file count and the encoded size
  // can refuse it.
  if (files.size() > kMostHandedFiles || bytes.size() > kMostHandedBytes) {
    error = "too many files to hand to the running program (at most " + std::to_string(kMostHandedFiles) + ")";
    return HandOver::Failed;
  }
  QLocalSocket socket;
  socket.connectToServer(qtPath(socket_));
  // A socket nobody listens on is left over from a program that ended without removing it.
  if (!socket.waitForConnected(kHandOverTimeoutMs)) return HandOver::NoneRuns;
  socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
  char answer = 0;
  // The answer may already be buffered by the time waitForBytesWritten returns, so
  // waitForReadyRead is used only when no byte has arrived yet.
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs) ||
      (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kHandOverTimeoutMs)) ||
      socket.read(&answer, 1) != 1 || answer != kHandOverTaken) {
    error = "the running program did not take the files";
    return HandOver::Failed;
  }
  return HandOver::Taken;
}

bool QLocalSingleInstance::listen(std::function<void(std::vector<std::filesystem::path>)> receive,
                                  std::string& error) {
  // A socket of ours that nobody answers on is stale; anything else in its place is not ours
  // to remove.
  if (!isOwnPrivateSocket(socket_, error) && !error.empty()) return false;
  // Reached with no socket or with one of our own; removeServer clears a leftover socket so that
  // listen can bind the name.
  QLocalServer::removeServer(qtPath(socket_));
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(qtPath(socket_))) {
    error = socket_.string() + ": " + server_->errorString().toStdString();
    server_.reset();
    return false;
  }
  chmod(socket_.c_str(), S_IRUSR | S_IWUSR);
  QLocalServer* server = server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, receive = std::move(receive)] {
    while (QLocalSocket* connection = server->nextPendingConnection()) {
      // Shared by every readyRead call of this connection, so a hand-over split over several reads
      // is decoded from all of its bytes so far.
      auto received = std::make_shared<std::string>();
      // A hand-over that does not arrive whole in time is dropped.
      QTimer::singleShot(kHandOverTimeoutMs, connection, [connection] { connection->abort(); });
      QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
      QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, received, receive] {
        const QByteArray chunk = connection->readAll();
        received->append(chunk.constData(), static_cast<size_t>(chunk.size()));
        std::vector<std::filesystem::path> files;
        bool complete = false;
        if (!decodeHandOver(*received, files, complete)) {
          connection->abort();
          return;
        }
        if (!complete) return;
        // The answer goes out before receive runs, so the sender's wait does not include the work
        // done by receive.
        connection->write(&kHandOverTaken, 1);
        connection->flush();
        connection->disconnectFromServer();
        receive(std::move(files));
      });
    }
  });
  return true;
}

}  // namespace tovrik::platform
