// What the imaging core asks of the system: physical memory (behind the pixel container's storage
// threshold), folders and files, the processor, and GUIDs as text.
#pragma once

#include <cstdint>
#include <string>

// Total physical memory (available = false) or the memory now available (true), in bytes.
// The total is capped at 4,000,000,000 bytes and cached once the same value came back four times
// in a row; the available size is neither cached nor capped. 0 when the system does not say.
int64_t IEGetMemorySize(bool available);
// Forgets the cached total, so that the next queries ask the system again.
void IEResetMemorySizeCache();
bool IEDirectoryExists(const std::string& path);
// Creates the folder and its missing parents. Throws EPlinderError "Cannot Create Directory" for
// an empty path; one trailing '/' is ignored; a path of two characters or fewer and an existing
// folder are left alone; a folder that cannot be created is not reported.
void IEForceDirectories(const std::string& path);
bool IEIsMMXSupported();
// The system questions the imaging dialogs ask: this system always counts as a current one, and a
// session is never treated as remote (drawing is never cut down for a slow display link).
bool IEIsWindows2000OrLater();
bool IEIsRemoteSession();
bool IEFileExists(const std::string& name);

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
};
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::string IEGUIDToString(const TGUID& guid);
