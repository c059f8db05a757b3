// What the structure library sheet asks of the document window it opens
// over: the window itself, and the import of the chosen structures' files
// into its document. The document window implements it and lives as long as
// its window.
#pragma once

#include <string>
#include <vector>

class QWidget;

class LibraryHost {
public:
    virtual ~LibraryHost() = default;
    // The window the sheet opens over and is kept in.
    virtual QWidget* libraryWindow() = 0;
    // The pattern list's import of the files at the end of the document's list.
    virtual void importFiles(const std::vector<std::string>& paths) = 0;
};
