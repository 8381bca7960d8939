// The watch on the shown folder: what to watch and when to read it again. Implemented by
// FolderRefresh.h.
#pragma once

#include <QString>

class TFolderWatch {
public:
    virtual void RefreshFolder() = 0;
    virtual void RequestRefresh() = 0;
    virtual void Watch(const QString& folder) = 0;

protected:
    ~TFolderWatch() = default;
};
