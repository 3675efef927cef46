#pragma once
// A caller's own folder in the inbox: forms saved online land there, so two
// callers never touch each other's files, and nothing from the caller names a path
// but the one made-safe handle.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace door {

// The handle as a file-name part: letters, digits, '-' and '_' kept, every other run
// of bytes one '_', at most 24 characters, "caller" when nothing is left. No path
// separator, dot, control character or overlong name survives.
std::string SafeHandle(std::string_view handle);

// "YYYYMMDD-HHMMSS-HANDLE-nNODE" in UTC.
std::string SessionFolderName(std::time_t when, std::string_view handle, int node);

struct Session {
  std::string inbox;   // as given
  std::string folder;  // the folder's name inside the inbox
  int folder_fd = -1;
};

// Makes a new folder for the session inside the inbox (a suffix "-2", "-3"... when the
// name is taken) and makes it the current directory. False with the reason in error.
bool OpenSession(const std::string& inbox, std::string_view name, Session& session, std::string& error);

struct Application {
  std::string handle, bbs;
  int node = 0;
  std::time_t started = 0;
  std::vector<std::string> files;  // the forms saved, as named in the folder
};

// The form files (*.ANS) in the session's folder, sorted.
std::vector<std::string> SavedForms(const Session& session);

// application.txt in the folder: the caller's handle, BBS, node, time and forms,
// written as the forms are (temporary file, fsync, rename). False on failure.
bool WriteApplicationText(const Session& session, const Application& application);

// The handle as the inbox's database keeps it: the drop file's code page 437 bytes as
// UTF-8, with control characters and slashes as '_', no leading dot or blank, at most
// 30 characters; "caller" when nothing is left.
std::string InboxHandle(std::string_view handle);

// Stores the session's forms in the inbox's database in one transaction. "" when
// stored, otherwise why not.
std::string StoreApplication(const std::string& db_path, const Session& session, const Application& application,
                             const std::string& channel);

}  // namespace door
