// Temporary files that only this user can reach: made with an unguessable name (mkstemp) in a
// folder of the user's own, never in a shared folder under a predictable name.
#pragma once

#include <filesystem>
#include <string>

// The user's private folder for temporary files: $XDG_RUNTIME_DIR/plinder, else plinder in the
// user's cache folder; made mode 0700 when missing. Empty when no such folder can be had.
std::filesystem::path IEPrivateTempFolder();
// Creates an empty file named prefix + six random characters + suffix in that folder and
// returns its path; empty on failure.
std::filesystem::path IEMakePrivateTempFile(const std::string& prefix, const std::string& suffix);
