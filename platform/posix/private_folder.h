#pragma once
// Where the program keeps its local sockets: a folder only this user can enter, and sockets only
// this user can use. $XDG_RUNTIME_DIR when it is such a folder; otherwise a folder of our own in
// the temporary folder, "tovrik-UID", made with mode 0700 and checked on every use (another user
// could have made it first).

#include <filesystem>
#include <string>

namespace tovrik::platform {

// The folder for the program's sockets; false with `error` when there is none to trust.
bool privateRuntimeFolder(std::filesystem::path& folder, std::string& error);

// Whether `folder` is a real folder (no symbolic link) of this user that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path& folder, std::string& error);

// Whether `socket` is a socket of this user that nobody else may write to. A path that does not
// exist is no socket (false, `error` empty).
bool isOwnPrivateSocket(const std::filesystem::path& socket, std::string& error);

}  // namespace tovrik::platform
